/*
 * Reads version strings from a library file and compares them with what the build stored in its
 * .omversion section. An external readelf run first confirms that strings are in the file,
 * independently of the reader under test. Files that offer no strings must still give an object,
 * one whose values are empty.
 */
#include "om/VersionInfo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

std::string RunCommand(const std::string& command)
{
    // Stays empty if the pipe cannot be opened; the exit status is not looked at, so callers judge
    // by the text.
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe))
            output += buffer;
        ::pclose(pipe);
    }
    return output;
}

void ExpectEmpty(const TOmFileVersionInfo& info)
{
    // The name is printed on failure, because the caller's loop runs over several files.
    EXPECT_EQ(info.GetTranslation(), "") << info.GetName();
    for (const std::string& value :
         {info.GetProductName(), info.GetProductVersion(), info.GetCompanyName(), info.GetComments(),
          info.GetFileVersion(), info.GetFileDescription(), info.GetInternalName(), info.GetDescription()})
        EXPECT_EQ(value, "") << info.GetName();
}

}  // namespace

TEST(PlatformVersionInfo, ReadsTheStringsTheBuildWrote)
{
    const std::string dump = RunCommand(std::string("readelf -p .omversion ") + OM_VERSION_FIXTURE);
    EXPECT_NE(dump.find("Translation=040904b0"), std::string::npos) << dump;
    EXPECT_NE(dump.find("CompanyName=Fixture Company"), std::string::npos) << dump;

    TOmFileVersionInfoRef info = OmGetFileVersionInfo(OM_VERSION_FIXTURE);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->GetName(), OM_VERSION_FIXTURE);
    EXPECT_EQ(info->GetTranslation(), "040904b0");
    EXPECT_EQ(info->GetProductName(), "Fixture Product");
    EXPECT_EQ(info->GetProductVersion(), "1.2.3");
    EXPECT_EQ(info->GetCompanyName(), "Fixture Company");
    EXPECT_EQ(info->GetComments(), "Built for the tests");
    EXPECT_EQ(info->GetFileVersion(), "4.5");
    EXPECT_EQ(info->GetFileDescription(), "Version fixture library");
    EXPECT_EQ(info->GetInternalName(), "version_fixture");

    // Seen through the named-object reference, the description is the same text as the file
    // description.
    TOmNamedObjectRef named(info.Get());
    EXPECT_EQ(named->GetDescription(), "Version fixture library");
}

TEST(PlatformVersionInfo, FilesWithoutStringsAnswerEmpty)
{
    char pattern[] = "/tmp/platform-version.XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    const std::string text = dir + "/text.so";
    std::ofstream(text) << "not a library\n";
    std::ifstream in(OM_VERSION_FIXTURE, std::ios::binary);
    const std::string fixture{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::string cut = dir + "/cut.so";
    // The section header table usually stands at the end of an ELF file, so losing 100 bytes
    // damages what leads to the strings.
    std::ofstream(cut, std::ios::binary) << fixture.substr(0, fixture.size() - 100);

    for (const std::string& path : {std::string(OM_PLAIN_FIXTURE), text, dir + "/missing.so", cut})
        ExpectEmpty(*OmGetFileVersionInfo(path));
    std::filesystem::remove_all(dir);
}
