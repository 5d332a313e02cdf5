// The plug-in exports exactly the functions that the server binds by name.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

TEST(JavaHostPlugin, ExportsExactlyTheHostAndUserManagerFunctions)
{
    // Lists the dynamic symbols that the built library itself defines; the path is a string
    // literal joined in by the preprocessor.
    FILE* nm = ::popen("nm -D --defined-only " OJ_PLUGIN_PATH, "r");
    ASSERT_NE(nm, nullptr);
    std::set<std::string> exported;
    char line[512];
    while (std::fgets(line, sizeof line, nm)) {
        std::string text(line);
        // For a line of nothing but a newline the search gives npos, and adding 1 wraps to 0, so
        // the whole text is erased.
        text.erase(text.find_last_not_of("\n") + 1);
        // A line such as "0000000000001139 T OmAppFinalize" yields the part after its last space.
        exported.insert(text.substr(text.rfind(' ') + 1));
    }
    EXPECT_EQ(::pclose(nm), 0);
    const std::set<std::string> expected = {
        "OmAppPokeObjectCounter", "OmAppInitialize2", "OmAppFinalize", "OmAppWorkerThreadInit",
        "OmAppWorkerThreadFini", "OmAppGetMaxAppNamesSize", "OmAppGetNumAppNames", "OmAppGetAppName",
        "OmAppCreateApp2", "OmAppCreateApp", "OmAppDoesAppRequireImmediateAuthentication",
        "OmAppGetSupportedProtocols", "OmAppGetNumSupportedForms", "OmAppGetMaxSupportedFormsSize",
        "OmAppGetSupportedForm", "OmAppDoesAppRequireWorkingDialogAtStartup", "OmAppDoesAppHaveLoginContext",
        "OmAppGetLoginContextListSize", "OmAppGetLoginContextList", "OmAppGetVersionText",
        "OmAppDoesAppRequireSecureConnection", "OmUmCreateUserManager2", "OmUmCreateUserManagerAuthenticator",
        "OmUmDestroyUserManager", "OmUmGetPassword", "OmUmGetPassword2", "OmUmAuthenticate",
    };
    // Sets are compared whole, so an extra visible symbol fails the test just as a missing one
    // does.
    EXPECT_EQ(exported, expected);
}
