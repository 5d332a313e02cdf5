// libcobol_app_api.so as a file: what it exports, and that loading it does
// nothing but load.
#include <test_sandbox.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>

namespace {

// The defined dynamic symbols, raw or demangled.
std::set<std::string> Symbols(bool demangled)
{
    // Only defined symbols are listed, so what the library merely imports does not count as an
    // export. The path comes from the build.
    const std::string command =
        std::string("nm -D --defined-only ") + (demangled ? "-C " : "") + COBOL_APP_API_PATH;
    std::set<std::string> names;
    for (const std::string& text : om_test::CommandLines(command)) {
        // "address type name": the name may hold blanks when demangled.
        const size_t name = text.find(' ', text.find(' ') + 1);
        if (name != std::string::npos)
            names.insert(text.substr(name + 1));
    }
    return names;
}

// Searching backwards from position 0 compares the start only and does not scan the text.
bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

TEST(CobolAppApiLibrary, ExportsExactlyItsContract)
{
    const std::set<std::string> raw = Symbols(false);
    std::set<std::string> omApp, omUm, base, cob, programs;
    // Prefixes are matched with their case: "cobol_app_api0link" and "COBOL_APP_API0LINK" do not
    // begin with "Cob" and "OmbrelsMain" not with "OmApp", so they land among the programs.
    // Mangled names are left for the last loop.
    for (const std::string& name : raw) {
        if (StartsWith(name, "OmApp"))
            omApp.insert(name);
        else if (StartsWith(name, "OmUm"))
            omUm.insert(name);
        else if (StartsWith(name, "Base"))
            base.insert(name);
        else if (StartsWith(name, "Cob"))
            cob.insert(name);
        else if (!StartsWith(name, "_Z") && !StartsWith(name, "CBL_"))
            programs.insert(name);
    }
    // Whole sets are compared, so an added export fails the test just as a missing one does.
    EXPECT_EQ(omApp, (std::set<std::string>{
                         "OmAppPokeObjectCounter", "OmAppInitialize2", "OmAppFinalize", "OmAppCreateApp2",
                         "OmAppCreateApp", "OmAppDoesAppRequireImmediateAuthentication", "OmAppGetSupportedProtocols",
                         "OmAppGetNumSupportedForms", "OmAppGetMaxSupportedFormsSize", "OmAppGetSupportedForm",
                         "OmAppDoesAppRequireWorkingDialogAtStartup", "OmAppDoesAppHaveLoginContext",
                         "OmAppGetLoginContextListSize", "OmAppGetLoginContextList", "OmAppGetVersionText",
                         "OmAppDoesAppRequireSecureConnection"}));
    EXPECT_EQ(omUm, (std::set<std::string>{"OmUmCreateUserManagerTyped", "OmUmGetUserManagerType", "OmUmGetPassword2",
                                            "OmUmAuthenticate", "OmUmDestroyUserManager"}));
    EXPECT_EQ(base, (std::set<std::string>{"BaseSetAsciiToUnicodeMap", "BaseSetTextMap"}));
    for (const char* absent : {"DllEnsureInit", "DllForceTerm"})
        EXPECT_EQ(raw.count(absent), 0u) << absent;
    const auto count = [&](const std::string& prefix) {
        return std::count_if(cob.begin(), cob.end(), [&](const std::string& n) { return StartsWith(n, prefix); });
    };
    EXPECT_EQ(count("CobAppFactory"), 11);
    EXPECT_EQ(count("CobApplication"), 10);
    EXPECT_EQ(count("CobString"), 3);
    EXPECT_EQ(count("CobOrdCol"), 2);
    EXPECT_EQ(count("CobWindow"), 8);
    EXPECT_EQ(count("CobComponent"), 11);
    EXPECT_EQ(count("CobUserManager"), 4);
    for (const char* name : {"CobRunnableRun", "CobApiCreateOmbrelsAppFactory", "CobSetAppFactoryClass",
                             "CobCreateOmbrelsAppFactory", "CobApiCreateOmbrelsUserManager"})
        EXPECT_EQ(cob.count(name), 1u) << name;
    // The groups add up to 49 and the five single names make 54, so an entry outside them would be
    // noticed.
    EXPECT_EQ(cob.size(), 54u);
    // A hyphen in a program name appears as 0 in its symbol: "cobol_app_api-link" is exported as
    // cobol_app_api0link. Upper-case forms are symbols of their own.
    EXPECT_EQ(programs, (std::set<std::string>{"ombrels0appfactory", "ombrels0appfactory0link",
                                               "ombrels0application0link", "cobol_app_api0appfactory",
                                               "cobol_app_api0link", "COBOL_APP_API0LINK", "ombrels0application",
                                               "ombrels0window0link", "ombrels0component0link",
                                               "OMBRELS0COMPONENT0LINK", "ombrels0owd0parser",
                                               "OMBRELS0OWD0PARSER", "ombrels0user0manager",
                                               "ombrels0user0manager0link", "OMBRELS0USER0MANAGER0LINK",
                                               "OmbrelsMain", "ombrels0main"}));

    // Beyond these only the run time and the public classes.
    for (const std::string& name : Symbols(true)) {
        // C names read the same raw and demangled, so this leaves the C++ symbols.
        if (raw.count(name))
            continue;
        std::string type = name;
        // Stripping the prefix leaves the class: "vtable for OmbrelsAppfactory" is judged as
        // "OmbrelsAppfactory".
        for (const char* prefix : {"typeinfo name for ", "typeinfo for ", "vtable for "})
            if (StartsWith(type, prefix))
                type = type.substr(std::string(prefix).size());
        EXPECT_TRUE(StartsWith(type, "cobrt::") || StartsWith(type, "Omb") || StartsWith(type, "CobolAppApi"))
            << name;
    }
}

TEST(CobolAppApiLibrary, TheDefinitionProgramIsOneFunctionUnderBothNames)
{
    // RTLD_NOW resolves every function at once, so an unresolved one fails here and not at a later
    // call.
    void* library = ::dlopen(COBOL_APP_API_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    void* lower = ::dlsym(library, "ombrels0owd0parser");
    EXPECT_NE(lower, nullptr);
    // Equal addresses show one function with two names, not two copies.
    EXPECT_EQ(::dlsym(library, "OMBRELS0OWD0PARSER"), lower);
    EXPECT_EQ(::dlclose(library), 0);
}

TEST(CobolAppApiLibrary, LoadingStartsNoLogAndReadsNoRegistry)
{
    om_test::TRegistrySandbox box;
    box.WriteRegistry(box.LogSettings());
    // Kept for the comparison after loading, which would show a change to the registry file.
    const std::string before = om_test::ReadFile(box.RegFile());
    void* library = ::dlopen(COBOL_APP_API_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    // Looks the export up without calling it, so the library is loaded but never initialised.
    EXPECT_NE(::dlsym(library, "OmAppInitialize2"), nullptr);
    EXPECT_EQ(::dlclose(library), 0);
    // Checked after the library is closed, so unloading must not write a log either.
    EXPECT_EQ(box.LogText(), "");
    EXPECT_EQ(om_test::ReadFile(box.RegFile()), before);
}

} // namespace
