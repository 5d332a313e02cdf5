// Makes the binary's cluster before its first test and removes it after the last.
#include "PgCluster.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>

namespace {

PgCluster* gCluster = nullptr;
std::string gClusterError;

class PgEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        try {
            gCluster = new PgCluster();
        } catch (const std::exception& e) {
            // Every test then fails with this text.
            gClusterError = e.what();
            std::fprintf(stderr, "the test cluster could not be made: %s\n", e.what());
        }
    }
    void TearDown() override
    {
        delete gCluster;
        gCluster = nullptr;
    }
};

[[maybe_unused]] ::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new PgEnvironment);

} // namespace

PgCluster& TestCluster()
{
    if (!gCluster)
        throw std::runtime_error("no test cluster: " + gClusterError);
    return *gCluster;
}
