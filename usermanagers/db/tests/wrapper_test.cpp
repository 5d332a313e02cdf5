/*
 * Checks against the test cluster that a connection wrapper replaces a lost session without
 * leaving the old one behind, that its factory passes on a refused logon, and that passwords are
 * masked.
 */
#include "Eventually.h"
#include "KxOtlConnectionWrapper.h"
#include "PgCluster.h"

#include <gtest/gtest.h>

namespace {

const std::string Logon = "ombrel_app/app-pw/with@signs@ombrel_test";
constexpr TOmPoolDeadline Never = TOmPoolDeadline::max();

TEST(ConnectionWrapper, ARepairLogsTheReplacedSessionOff)
{
    PgCluster& pg = TestCluster();
    KxOtlConnectionWrapper wrapper(Logon, 0, Never);
    const std::vector<int> before = pg.AppSessions();
    ASSERT_EQ(before.size(), 1u);
    otl_connect* old = &wrapper.GetConnection(Never);
    EXPECT_EQ(&wrapper.GetConnection(Never), old); // connected: no repair
    // Only the client's flag is cleared; the server still holds the session, so a repair that
    // merely reconnected would leave two.
    old->connected = 0;                         // while its session lives
    EXPECT_EQ(wrapper.GetConnection(Never).connected, 1);
    std::vector<int> after;
    EXPECT_TRUE(Eventually([&] {
        after = pg.AppSessions();
        // One session alone would also fit no repair at all; the list must differ from the earlier
        // one too.
        return after.size() == 1 && after != before;
    })) << after.size() << " sessions";
}

TEST(ConnectionWrapper, TheFactoryRaisesARefusedLogon)
{
    TOmDbConnectionFactory factory("ombrel_app/wrong@ombrel_test", 0);
    EXPECT_THROW(factory.Create(Never), otl_exception);
    factory.Destroy(nullptr);
    TOmDbConnectionFactory good(Logon, 0);
    void* item = good.Create(Never);
    EXPECT_EQ(static_cast<KxOtlConnectionWrapper*>(item)->GetConnection(Never).connected, 1);
    good.Destroy(item);
}

TEST(ConnectionWrapper, MasksThePasswordOfAConnectionString)
{
    // The password runs from the first slash to the last @, so "app-pw/with@signs" is masked
    // whole; with no slash or an empty password the text stays unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"ombrel_app/app-pw/with@signs@ombrel_test", "ombrel_app/***@ombrel_test"},
        {"u/p", "u/***"},
        {"u/p@", "u/***@"},
        {"u@s", "u@s"},
        {"u/@s", "u/@s"},
        {"", ""},
    };
    for (const auto& [logon, masked] : cases)
        EXPECT_EQ(OmMaskConnectString(logon), masked) << logon;
}

} // namespace
