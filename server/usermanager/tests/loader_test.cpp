#include "om/UserManagerLoader.h"

#include "om/Configuration.h"
#include "om/Exceptions.h"

#include "fixtures/services/log_sandbox.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

namespace {

std::string Fixture(const std::string& name)
{
    return std::string(UM_FIXTURE_DIR) + "/" + name + ".so";
}

// Whether the file, or a private copy of it (".<name>.ombrel-<pid>-<n>"), is
// mapped in this process.
bool IsLoaded(const std::string& path)
{
    const std::string name = std::filesystem::path(path).filename().string();
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find("/." + name + ".ombrel-") != std::string::npos)
            return true;
    }
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        ::dlclose(handle);
    return handle != nullptr;
}

void CreateConfiguration(uint8_t)
{
    TOmServerConfiguration* configuration = OmCreateServerConfiguration();
    TOmSingletonManager::Instance()->Register(OmServerConfigurationName, OmMakeSingletonEntry(configuration));
    configuration->Start();
}

char Attributes[] = "attrs";

// A registry naming the plug-in, the system log, the configuration, and the
// fixture's call record. Each test case runs in a process of its own.
class LoaderTest : public testing::Test {
protected:
    ~LoaderTest() override { Reset(); }

    // `userManager` empty: no setting at all.
    void Configure(const std::string& userManager, const std::string& flags = "")
    {
        Reset();
        const std::string apps = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\Apps\\<default>]\n" +
                                 (userManager.empty() ? "" : "\"UserManager\"=\"" + userManager + "\"\n") +
                                 "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\Apps\\Demo]\n"
                                 "\"AuthExpr\"=\"group=admins\"\n\n";
        FSandbox = std::make_unique<TLogSandbox>(apps);
        ::setenv("OMUM_FIXTURE", flags.c_str(), 1);
        ::setenv("OMUM_FIXTURE_LOG", (FSandbox->Dir() + "/calls.log").c_str(), 1);
        TOmSingletonManager::Create(TOmDelegate{}, OmMakeDelegate(&CreateConfiguration), TOmDelegate{},
                                    TOmDelegate{}, 0);
    }
    void Reset()
    {
        TOmUserManagerLoader::Stop();
        if (FSandbox) {
            OmPlatformStop();
            FSandbox.reset();
        }
        ::unsetenv("OMUM_FIXTURE");
        ::unsetenv("OMUM_FIXTURE_LOG");
    }
    TOmUserManagerLoader& Start()
    {
        TOmUserManagerLoader::Start();
        EXPECT_NE(TOmUserManagerLoader::Instance(), nullptr);
        return *TOmUserManagerLoader::Instance();
    }
    // The fixture's create and destroy lines.
    std::vector<std::string> Calls() const
    {
        std::vector<std::string> lines;
        std::ifstream in(FSandbox->Dir() + "/calls.log");
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // Whether the fixture has written the line, waiting up to 30 s for it.
    bool Called(const std::string& line) const
    {
        for (int i = 0; i < 6000; ++i) {
            const std::vector<std::string> calls = Calls();
            if (std::find(calls.begin(), calls.end(), line) != calls.end())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // Lets the fixture's waiting lookups (user "wait") and check go on.
    void Go() const { om_test::WriteFile(FSandbox->Dir() + "/calls.log.go", ""); }
    // Stops the loader, letting the fixture's waiting lookups and check go
    // on once the stop has begun: they return while the stop waits for them.
    void StopLettingGo() const
    {
        std::thread answer([this] {
            while (TOmUserManagerLoader::Instance() != nullptr)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            Go();
        });
        TOmUserManagerLoader::Stop();
        answer.join();
    }
    std::vector<TLogEntry> Logged() const
    {
        std::vector<TLogEntry> entries;
        for (const TLogEntry& e : FSandbox->Entries()) {
            if (e.Category == "UM")
                entries.push_back(e);
        }
        return entries;
    }
    static std::string StartError()
    {
        try {
            TOmUserManagerLoader::Start();
        } catch (const EExException& e) {
            EXPECT_EQ(TOmUserManagerLoader::Instance(), nullptr);
            return e.Message();
        }
        return "started";
    }

    std::unique_ptr<TLogSandbox> FSandbox;
};

std::string LoaderErrorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const EOmUserManagerError& e) {
        return e.Message();
    }
    return "no error";
}

}  // namespace

TEST_F(LoaderTest, AcceptsEveryCompleteSet)
{
    struct TCase {
        const char* Fixture;
        const char* Flags;
        int Kind;
        const char* Name;
    } const cases[] = {
        {"um_plain", "", 1, "UserManager"},
        {"um_two", "", 2, "UserManager2"},
        {"um_two_pw1", "", 2, "UserManager2"},
        {"um_auth", "", 3, "UserManagerAuthenticator"},
        {"um_typed", "type=2", 2, "UserManager2"},
        {"um_typed", "type=3", 3, "UserManagerAuthenticator"},
        {"um_typed", "type=7", 7, "UserManagerTyped"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Fixture) + " " + c.Flags);
        Configure(Fixture(c.Fixture), c.Flags);
        TOmUserManagerLoader& loader = Start();
        EXPECT_EQ(loader.GetInterfaceKind("Demo"), c.Kind);
        EXPECT_EQ(loader.GetInterfaceKind("Other"), c.Kind);
        EXPECT_EQ(Logged(), (std::vector<TLogEntry>{{"OmbrelServer", "UM", "INFO",
                                                      std::string("User manager for Demo implements the ") +
                                                          c.Name + " interface."}}));
        if (c.Kind == 3) {
            EXPECT_EQ(loader.Authenticate("Demo", "bob", "pw", "ctx", Attributes), 1);
        } else {
            const bool second = std::string(c.Fixture) != "um_plain" && std::string(c.Fixture) != "um_two_pw1";
            EXPECT_EQ(loader.GetPassword("Demo", "bob", "ctx", Attributes), second ? "secret2" : "secret1");
        }
        EXPECT_EQ(Calls().size(), 1u);
    }
}

TEST_F(LoaderTest, RefusesIncompleteSetsAndReleasesThem)
{
    for (const char* fixture :
         {"um_plain_no_destroy", "um_create_only", "um_typed_no_pw2", "um_typed_no_type", "um_none"}) {
        Configure(Fixture(fixture));
        EXPECT_EQ(StartError(), "UserManager DLL missing entrypoint (" + Fixture(fixture) + ")");
        EXPECT_FALSE(IsLoaded(Fixture(fixture))) << fixture;
    }
}

TEST_F(LoaderTest, MissingSettingAndUnloadableLibraries)
{
    Configure("");
    try {
        TOmUserManagerLoader::Start();
        ADD_FAILURE();
    } catch (const EExResource& e) {
        EXPECT_STREQ(e.Message(), "UserManager unspecified in Registry.");
    }
    EXPECT_EQ(TOmUserManagerLoader::Instance(), nullptr);

    // A folder of its own: each Configure makes a new sandbox. The reason is
    // the private copy's loader's, of the file as named.
    const om_test::TRegistrySandbox files;
    const std::string text = files.Dir() + "/text.so";
    om_test::WriteFile(text, "not a library\n");
    const struct {
        std::string Name;
        std::string Reason;
    } rows[] = {{text, text + ": not an ELF file (invalid ELF header)"},
                {files.Dir() + "/missing.so", files.Dir() + "/missing.so: No such file or directory"},
                {"ombrels_java_host", "./ombrels_java_host: No such file or directory"}};
    for (const auto& [name, reason] : rows) {
        Configure(name);
        try {
            TOmUserManagerLoader::Start();
            ADD_FAILURE() << name;
        } catch (const EExFile& e) {
            EXPECT_EQ(e.Message(), "UserManager: DLL Load (\"" + name + "\") failed: " + reason);
        }
        EXPECT_EQ(TOmUserManagerLoader::Instance(), nullptr);
    }
}

TEST_F(LoaderTest, NamesAreReadRelativeToTheWorkingDirectory)
{
    Configure("Ombrels_java_host");
    const std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(FSandbox->Dir());
    std::filesystem::create_directory("Apps");
    std::filesystem::copy_file(Fixture("um_plain"), "Apps/java_host.so");
    std::filesystem::copy_file(Fixture("um_auth"), "bare_um.so");
    EXPECT_EQ(Start().GetInterfaceKind("Demo"), 1);
    TOmUserManagerLoader::Stop();

    ::setenv("OMUM_FIXTURE_LOG", (FSandbox->Dir() + "/calls.log").c_str(), 1);
    TOmRegistryKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Ombrel\\OmbrelServer\\Apps\\<default>")
        .SetValue("UserManager", "bare_um.so");
    EXPECT_EQ(Start().GetInterfaceKind("Demo"), 3);
    EXPECT_TRUE(IsLoaded("./bare_um.so"));
    std::filesystem::current_path(saved);
}

TEST_F(LoaderTest, CreatesInOrderAndLogsThrowingCreates)
{
    Configure(Fixture("um_all"), "typed-throws");
    EXPECT_EQ(Start().GetInterfaceKind("Demo"), 3);
    EXPECT_EQ(Logged(), (std::vector<TLogEntry>{
                            {"OmbrelServer", "UM", "ERROR",
                             "Exception caught during UserManagerTyped creation for application Demo."},
                            {"OmbrelServer", "UM", "INFO",
                             "User manager for Demo implements the UserManagerAuthenticator interface."}}));
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].rfind("create auth Demo ", 0), 0u) << Calls()[0];

    Configure(Fixture("um_all"), "typed-null,auth-null,two-throws");
    EXPECT_EQ(Start().GetInterfaceKind("Demo"), 1);
    EXPECT_EQ(Logged().front().Message, "Exception caught during UserManager2 creation for application Demo.");
    EXPECT_EQ(Calls()[0].rfind("create plain - ", 0), 0u);

    // No handle from any create: raised to the caller, and the next call tries again.
    Configure(Fixture("um_all"), "typed-null,auth-null,two-null,plain-throws");
    TOmUserManagerLoader& loader = Start();
    EXPECT_EQ(LoaderErrorOf([&] { loader.GetInterfaceKind("Demo"); }), "Cannot create user manager");
    EXPECT_EQ(LoaderErrorOf([&] { loader.GetPassword("Demo", "bob", "ctx", Attributes); }),
              "Cannot create user manager");
    ::setenv("OMUM_FIXTURE", "typed-null", 1);
    EXPECT_EQ(loader.GetInterfaceKind("Demo"), 3);
}

TEST_F(LoaderTest, ConcurrentFirstUseCreatesOnceAndStopDestroysIt)
{
    Configure(Fixture("um_all"), "slow-create");
    TOmUserManagerLoader& loader = Start();
    int kinds[2] = {};
    std::thread first([&] { kinds[0] = loader.GetInterfaceKind("Demo"); });
    std::thread second([&] { kinds[1] = loader.GetInterfaceKind("Other"); });
    first.join();
    second.join();
    EXPECT_EQ(kinds[0], 2);
    EXPECT_EQ(kinds[1], 2);
    std::vector<std::string> calls = Calls();
    ASSERT_EQ(calls.size(), 1u);
    const std::string handle = calls[0].substr(calls[0].rfind(' ') + 1);

    TOmUserManagerLoader::Stop();
    EXPECT_EQ(TOmUserManagerLoader::Instance(), nullptr);
    calls = Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1], "destroy " + handle);
    TOmUserManagerLoader::Stop();
    EXPECT_EQ(Calls().size(), 2u);
    EXPECT_TRUE(IsLoaded(Fixture("um_all")));
}

TEST_F(LoaderTest, GetPasswordResults)
{
    Configure(Fixture("um_all"));
    TOmUserManagerLoader& loader = Start();
    const std::pair<const char*, std::string> answers[] = {
        {"bob", "secret2"},                    // OmUmGetPassword2 first
        {"fallback", "secret1"},               // 0 from it: OmUmGetPassword
        {"zero", ""},                          // both 0
        {"len1023", std::string(1023, 'p')},   // result 1024 fits
        {"noterm", "xxxx"},                    // no terminator: the announced length
        {"echo", "ctx|attrs"},                 // context and attributes passed on
    };
    for (const auto& [user, password] : answers)
        EXPECT_EQ(loader.GetPassword("Demo", user, "ctx", Attributes), password) << user;
    EXPECT_TRUE(Logged().size() == 1);  // the creation line only

    EXPECT_EQ(LoaderErrorOf([&] { loader.GetPassword("Demo", "len1024", "ctx", Attributes); }), "Password too long");
    const std::string error = "Error inside user manager (app: Demo, user: error, context: ctx )";
    EXPECT_EQ(LoaderErrorOf([&] { loader.GetPassword("Demo", "error", "ctx", Attributes); }), error);
    // The refused login's line tells it, with the cause; the loader logs nothing.
    EXPECT_EQ(FSandbox->Count(error), 0u);
}

TEST_F(LoaderTest, ThrowingGetPasswordCountsAsError)
{
    Configure(Fixture("um_two"));
    TOmUserManagerLoader& loader = Start();
    const std::string error = "Error inside user manager (app: Demo, user: throw, context: c )";
    EXPECT_EQ(LoaderErrorOf([&] { loader.GetPassword("Demo", "throw", "c", Attributes); }), error);
    const std::vector<TLogEntry> logged = Logged();
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[1].Message, "Exception caught calling UserManager2.getPassword2() for Demo");

    Configure(Fixture("um_plain"));
    EXPECT_EQ(LoaderErrorOf([&] { Start().GetPassword("Demo", "throw", "c", Attributes); }), error);
    EXPECT_EQ(FSandbox->Count("Exception caught calling UserManager.getPassword() for Demo"), 1u);
}

TEST_F(LoaderTest, AuthenticatePassesItsArgumentsThrough)
{
    Configure(Fixture("um_auth"));
    TOmUserManagerLoader& loader = Start();
    EXPECT_EQ(loader.Authenticate("Demo", "bob", "pw", "ctx", Attributes), 1);
    EXPECT_EQ(loader.Authenticate("Demo", "bob", "wrong", "ctx", Attributes), -2);
    EXPECT_EQ(loader.Authenticate("Demo", "bob", "pw", "other", Attributes), -2);
    EXPECT_EQ(loader.Authenticate("Demo", "nobody", "pw", "ctx", Attributes), -1);
    EXPECT_EQ(loader.Authenticate("Demo", "throw", "pw", "ctx", Attributes), 0);
    EXPECT_EQ(FSandbox->Count("Exception caught calling UserManagerAuthenticator.authenticate() for Demo"), 1u);
    EXPECT_EQ(loader.GetAuthExpr("Demo"), "group=admins");
    EXPECT_EQ(loader.GetAuthExpr("Other"), "");

    // Without OmUmAuthenticate: 0, and nothing is created for it.
    Configure(Fixture("um_plain"));
    EXPECT_EQ(Start().Authenticate("Demo", "bob", "pw", "ctx", Attributes), 0);
    EXPECT_TRUE(Calls().empty());
}

// A plug-in's check of its settings runs on a thread of its own: each report
// is logged naming the user manager, ERROR for settings that failed, INFO
// else. A stop while the check still runs does not wait for it, and what it
// reports after is not logged. A plug-in without the export is not checked.
TEST_F(LoaderTest, ChecksSettingsOnAThreadThatAStopLeavesAlone)
{
    // Read once, by the first wait: long enough for any machine's load.
    ::setenv("OMBREL_TEST_STOP_GRACE_MS", "60000", 1);
    const auto called = [this](const std::string& line) { return Called(line); };
    Configure(Fixture("um_check"), "check-waits");
    Start().StartCheckingSettings();  // returns while the check waits for its go-ahead
    ASSERT_TRUE(called("check reported"));
    const std::string named = "User manager " + Fixture("um_check") + ", application ";
    const std::vector<TLogEntry> reports{{"OmbrelServer", "UM", "ERROR", named + "Demo: cannot log on"},
                                         {"OmbrelServer", "UM", "INFO", named + "<default>: logged on"}};
    EXPECT_EQ(Logged(), reports);

    // The stop waits for the check to leave the plug-in, within its grace;
    // what the check reports meanwhile is not logged.
    StopLettingGo();
    EXPECT_TRUE(called("check done"));
    EXPECT_EQ(Logged(), reports);
    EXPECT_FALSE(TOmSingletonManager::Instance()->KeptToTheEnd());

    Configure(Fixture("um_plain"));
    Start().StartCheckingSettings();
    EXPECT_EQ(Logged(), std::vector<TLogEntry>{});
}

// A stop waits, within its grace, for a lookup still in the plug-in, and
// destroys the handle only once the lookup has its answer.
TEST_F(LoaderTest, AStopWaitsForALookupThatAnswersWithinItsGrace)
{
    // Read once, by the first wait: long enough for any machine's load.
    ::setenv("OMBREL_TEST_STOP_GRACE_MS", "60000", 1);
    Configure(Fixture("um_two"));
    TOmUserManagerLoader& loader = Start();
    std::string password;
    std::thread lookup([&] { password = loader.GetPassword("Demo", "wait", "ctx", Attributes); });
    ASSERT_TRUE(Called("password waits"));
    StopLettingGo();
    lookup.join();
    EXPECT_EQ(password, "secret2");
    const std::vector<std::string> calls = Calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[2], "password answered");
    EXPECT_EQ(calls[3], "destroy " + calls[0].substr(calls[0].rfind(' ') + 1));
}

// A lookup still in the plug-in when the stop's grace is over keeps its
// handle and the loader to the end of the process: it answers afterwards as
// it would have. A call begun after the stop is refused as by a user manager
// that is not available.
TEST_F(LoaderTest, ALookupLeftRunningByAStopKeepsItsHandle)
{
    Configure(Fixture("um_two"));
    TOmUserManagerLoader& loader = Start();
    std::string password;
    std::thread lookup([&] { password = loader.GetPassword("Demo", "wait", "ctx", Attributes); });
    ASSERT_TRUE(Called("password waits"));
    TOmUserManagerLoader::Stop();
    EXPECT_EQ(TOmUserManagerLoader::Instance(), nullptr);

    // Through a reference taken before the stop, as a login thread may hold.
    const std::function<void()> calls[] = {
        [&] { loader.GetPassword("Demo", "bob", "ctx", Attributes); },
        [&] { loader.GetInterfaceKind("Demo"); },
        [&] { loader.Authenticate("Demo", "bob", "pw", "ctx", Attributes); },
    };
    for (const auto& call : calls) {
        try {
            call();
            ADD_FAILURE() << "not refused";
        } catch (const EOmUserManagerError& e) {
            EXPECT_STREQ(e.Message(), "The user manager has stopped");
            EXPECT_STREQ(e.ClientText(), OmUserDatabaseUnavailable);
        }
    }

    Go();
    lookup.join();
    EXPECT_EQ(password, "secret2");
    EXPECT_EQ(Calls().size(), 3u);  // created, waited and answered: never destroyed
}

// A check still in the plug-in after the stop's grace (a database that
// answers nothing) keeps the platform to the end of the process, which then
// ends without its exit handlers, as with a login left running: before, the
// handlers took down what the check was using. It leaves the platform kept,
// so it runs last.
TEST_F(LoaderTest, ZzACheckOutlastingTheStopsGraceKeepsThePlatformToTheEnd)
{
    ::setenv("OMBREL_TEST_STOP_GRACE_MS", "100", 1);
    Configure(Fixture("um_check"), "check-waits");
    Start().StartCheckingSettings();
    ASSERT_TRUE(Called("check reported"));
    TOmUserManagerLoader::Stop();
    EXPECT_TRUE(TOmSingletonManager::Instance()->KeptToTheEnd());
    const std::vector<TLogEntry> logged = Logged();
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.back(), (TLogEntry{"OmbrelServer", "UM", "WARNING",
                                        "User manager " + Fixture("um_check") +
                                            ": its check of the settings is still running; the process ends "
                                            "without its exit handlers."}));
    Go();
    ASSERT_TRUE(Called("check done"));
}
