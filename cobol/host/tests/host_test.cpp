// cobol_app_host.so as a file and as the host of several applications: what
// it exports, the applications it loads from the libraries its registry
// names, the answers by application name, and one lifetime group per
// application.
#include "host_support.h"

#include <omtest/RecordingSession.h>
#include <cobapi/cobhost.h>
#include <om/Configuration.h>
#include <om/IOmHostApp.h>
#include <test_sandbox.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

using bridge_test::Error;
using bridge_test::THostSandbox;
using bridge_test::TRecordingCounter;

namespace {

// Left open at the end: each use adds the rest of the key and the closing bracket, as in kRoot +
// "CobolApps]".
const std::string kRoot = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\";

using om_test::CommandLines;

// With a start position of 0, rfind can match at the beginning only, so the rest of the text is
// not searched.
bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// Reads the built files with nm and readelf instead of loading them, so it checks what the loader
// and other libraries will see.
TEST(CobolAppHostLibrary, ExportsTheHostContractAndBindsToNoOtherRunTime)
{
    std::set<std::string> omApp, omUm, base;
    for (const std::string& line : CommandLines(std::string("nm -D --defined-only ") + COBOL_APP_HOST_PATH)) {
        // The symbol name is what follows the last space of a line of nm, so the address and type
        // columns before it are dropped.
        const std::string name = line.substr(line.rfind(' ') + 1);
        if (StartsWith(name, "OmApp"))
            omApp.insert(name);
        else if (StartsWith(name, "OmUm"))
            omUm.insert(name);
        else if (StartsWith(name, "Base"))
            base.insert(name);
        // Names outside the three prefixes are otherwise let through; these three must not appear
        // at all.
        EXPECT_FALSE(name == "OmbrelsMain" || name == "DllEnsureInit" || name == "DllForceTerm") << name;
    }
    // The sets are compared whole, so adding or removing an export with one of these prefixes
    // fails here until the list is changed with it.
    EXPECT_EQ(omApp,
              (std::set<std::string>{
                  "OmAppPokeObjectCounter", "OmAppInitialize2", "OmAppFinalize", "OmAppGetNumAppNames",
                  "OmAppGetMaxAppNamesSize", "OmAppGetAppName", "OmAppCreateApp2", "OmAppCreateApp",
                  "OmAppDoesAppRequireImmediateAuthentication", "OmAppGetSupportedProtocols",
                  "OmAppGetNumSupportedForms", "OmAppGetMaxSupportedFormsSize", "OmAppGetSupportedForm",
                  "OmAppDoesAppRequireWorkingDialogAtStartup", "OmAppDoesAppHaveLoginContext",
                  "OmAppGetLoginContextListSize", "OmAppGetLoginContextList", "OmAppGetVersionText",
                  "OmAppDoesAppRequireSecureConnection"}));
    EXPECT_EQ(omUm, (std::set<std::string>{"OmUmCreateUserManagerTyped", "OmUmGetUserManagerType", "OmUmGetPassword2",
                                            "OmUmAuthenticate", "OmUmDestroyUserManager"}));
    // Just two Base functions are exported by the host. The ones that base_test.cpp calls are not
    // among them, as that test links the static libraries.
    EXPECT_EQ(base, (std::set<std::string>{"BaseSetAsciiToUnicodeMap", "BaseSetTextMap"}));

    // Applications name it by its soname; it needs no second run time.
    std::vector<std::string> dynamic;
    for (const std::string& line : CommandLines(std::string("readelf -d ") + COBOL_APP_HOST_PATH))
        if (line.find("(SONAME)") != std::string::npos || line.find("(NEEDED)") != std::string::npos)
            dynamic.push_back(line);
    bool soname = false;
    for (const std::string& line : dynamic) {
        soname = soname ||
                 (line.find("(SONAME)") != std::string::npos && line.find("[cobol_app_host.so]") != std::string::npos);
        // Applies to the library's own soname as well as to each library it needs.
        EXPECT_EQ(line.find("cobol_app_api"), std::string::npos) << line;
    }
    EXPECT_TRUE(soname);
    bool linksHost = false;
    // The application library must name the host by the same soname that was found above, or the
    // loader would not take the two for one library.
    for (const std::string& line : CommandLines(std::string("readelf -d ") + ALPHA_APP_PATH))
        linksHost = linksHost ||
                    (line.find("(NEEDED)") != std::string::npos && line.find("[cobol_app_host.so]") != std::string::npos);
    EXPECT_TRUE(linksHost);
}

// The host initialised over the registry's applications, read through the
// server's own configuration; finalised at the end.
class CobolAppHost : public testing::Test {
protected:
    // The order matters: the trace path comes from the sandbox, and the trace variable, the
    // started configuration and the counter must all be in place before OmAppInitialize2 loads the
    // application libraries.
    void Initialize(const std::string& keys)
    {
        FBox = std::make_unique<THostSandbox>(keys);
        ::setenv("COBOL_HOST_TRACE", Trace().c_str(), 1);
        FConfiguration.Start();
        OmAppPokeObjectCounter(&FCounter);
        OmAppInitialize2(&FConfiguration);
    }
    // A test may call this early to look at the trace, and the framework then calls it again, so
    // each step has to bear a second run. The counter is taken back here because it is a member
    // and dies with the fixture.
    void TearDown() override
    {
        OmAppFinalize();
        OmAppPokeObjectCounter(nullptr);
        ::unsetenv("COBOL_HOST_TRACE");
    }
    // Lies in the sandbox's directory, so it can be asked for only after Initialize has made the
    // sandbox.
    std::string Trace() const { return FBox->Box().Dir() + "/trace"; }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        // One byte more than the longest name, for the terminator: 11 bytes when "AlphaQuiet" is
        // the longest. The 'x' filling would show up in a name if the host left the terminator
        // out.
        std::string buffer(static_cast<size_t>(OmAppGetMaxAppNamesSize()) + 1, 'x');
        for (int32_t i = 0; i < OmAppGetNumAppNames(); ++i) {
            OmAppGetAppName(i, buffer.data());
            names.push_back(buffer.c_str());
        }
        return names;
    }
    // Writes one application's key. An empty library or entry leaves its value out altogether,
    // which is how the tests reach the host's defaults: with no entry point given, the
    // application's configured name is used as the entry point.
    static std::string App(const std::string& name, const std::string& library, const std::string& entry)
    {
        std::string text = kRoot + "Apps\\" + name + "]\n";
        if (!library.empty())
            text += "\"SharedLib\"=\"" + library + "\"\n";
        if (!entry.empty())
            text += "\"EntryPoint\"=\"" + entry + "\"\n";
        return text + "\n";
    }

    // Declared first and so destroyed last, after the configuration and the counter.
    std::unique_ptr<THostSandbox> FBox;
    // The host is handed this object's address, so it has to last until OmAppFinalize in TearDown.
    TOmServerConfiguration FConfiguration;
    TRecordingCounter FCounter;
};

// Seven configured applications, of which three load and four fail in different ways: a library
// that does not exist, no key at all, an entry point that leaves a null factory and an entry point
// that is not there. A failure is logged and the loading goes on with the next one.
TEST_F(CobolAppHost, LoadsTheConfiguredLibrariesListsThemByTheirOwnNamesAndFinalisesInNameOrder)
{
    Initialize(kRoot + "CobolApps]\n\"App1\"=\"Beta\"\n\"App2\"=\"Gone\"\n\"App3\"=\"First\"\n\"App4\"=\"Blank\"\n"
                       "\"App5\"=\"Null\"\n\"App6\"=\"NoEntry\"\n\"App7\"=\"CreateQuietFactory\"\n\n" +
               App("Beta", BETA_APP_PATH, "CreateFactory") + App("Gone", "/nonexistent/gone_app.so", "CreateFactory") +
               App("First", ALPHA_APP_PATH, "CreateFactory") + App("Null", ALPHA_APP_PATH, "LeaveNull") +
               App("NoEntry", ALPHA_APP_PATH, "Missing") + App("CreateQuietFactory", ALPHA_APP_PATH, ""));

    // The list keeps the configured order and shows the names the factories report: the entry
    // configured as "First" appears as "Alpha".
    EXPECT_EQ(Names(), (std::vector<std::string>{"Beta", "Alpha", "AlphaQuiet"}));
    // The length of "AlphaQuiet", with no room counted for a terminator.
    EXPECT_EQ(OmAppGetMaxAppNamesSize(), 10);
    const std::vector<om_test::TLogEntry> errors = FBox->Entries("ERROR");
    ASSERT_EQ(errors.size(), 4u);
    EXPECT_EQ(errors[0].Category, "TMfAppFactory::Initialize()");
    // The text after the prefix comes from the loader and may differ between systems, so it is
    // only required to be there.
    EXPECT_TRUE(StartsWith(errors[0].Message, "cobol_app_host: DLL Load (\"/nonexistent/gone_app.so\") failed: "))
        << errors[0].Message;
    EXPECT_GT(errors[0].Message.size(), std::strlen("cobol_app_host: DLL Load (\"/nonexistent/gone_app.so\") failed: "));
    // "Blank" has no key under Apps. The library before the @ is therefore empty, while the entry
    // point after it has fallen back to the application's name.
    EXPECT_EQ(errors[1],
              Error("TMfAppFactory::Initialize()", "Library name or entrypoint is blank for app \"Blank\" (@Blank)"));
    const std::string alpha = std::string("cobol_app_host: DLL Load (\"") + ALPHA_APP_PATH + "\") failed: ";
    EXPECT_EQ(errors[2], Error("TMfAppFactory::Initialize()", alpha + "Failed to create COBOL App Factory"));
    EXPECT_EQ(errors[3], Error("TMfAppFactory::Initialize()", alpha + "Could not find entrypoint \"Missing\""));
    // Other categories may log at the same level, so only the messages of the factory category are
    // compared.
    std::vector<std::string> loaded;
    for (const om_test::TLogEntry& info : FBox->Entries("INFO"))
        if (info.Category == "AppFactory")
            loaded.push_back(info.Message);
    EXPECT_EQ(loaded, (std::vector<std::string>{"Loaded cobol app " BETA_APP_PATH "@CreateFactory",
                                                "Loaded cobol app " ALPHA_APP_PATH "@CreateFactory",
                                                "Loaded cobol app " ALPHA_APP_PATH "@CreateQuietFactory"}));

    // Found by the reported name only, exactly; a lookup adds nothing.
    int32_t minimum = -1, preferred = -1;
    // The configured name, another case, a trailing space and an empty name must all miss. A miss
    // leaves both outputs at -1.
    for (const char* name : {"First", "alpha", "Alpha ", ""})
        OmAppGetSupportedProtocols(name, &minimum, &preferred);
    EXPECT_EQ(minimum, -1);
    OmAppGetSupportedProtocols("Alpha", &minimum, &preferred);
    EXPECT_EQ(minimum, 0x21000);
    EXPECT_EQ(preferred, 0x22001);
    EXPECT_EQ(OmAppGetNumAppNames(), 3);

    // Ends the host early, since the trace is complete only after the factories and libraries have
    // been let go.
    TearDown();
    // Name order, each factory finalised before its library goes; one
    // creation and one destruction per entry.
    // A library may stay mapped after its last close (the loader's choice),
    // but never goes before its factories' finalize.
    const std::string trace = om_test::ReadFile(Trace());
    std::string finalized;
    // Gathers the lines that start at "finalize ", each with its line break, in the order they
    // were written. Joined together they can be compared as one text.
    for (size_t at = trace.find("finalize "); at != std::string::npos; at = trace.find("finalize ", at + 1))
        finalized += trace.substr(at, trace.find('\n', at) - at + 1);
    EXPECT_EQ(finalized, "finalize Alpha\nfinalize AlphaQuiet\nfinalize Beta\n") << trace;
    // Pairs each library with the last of its factories to be finalised. The Alpha library serves
    // two entries, so it must outlast AlphaQuiet and not only Alpha. A library with no unload line
    // is passed over.
    for (const auto& [library, last] : {std::pair<std::string, std::string>{"Alpha", "AlphaQuiet"}, {"Beta", "Beta"}})
        if (trace.find("unload " + library) != std::string::npos) {
            EXPECT_GT(trace.find("unload " + library), trace.find("finalize " + last + "\n")) << trace;
        }
    // One for each entry that loaded; the four failed ones are not counted.
    EXPECT_EQ(FCounter.Count("+TMfAppFactory"), 3u);
    EXPECT_EQ(FCounter.Count("-TMfAppFactory"), 3u);
}

// Shows which registry values count as applications and what happens when two entries report the
// same name.
TEST_F(CobolAppHost, ReadsWholeValueTextsStopsAtALongNameAndReplacesATakenName)
{
    // The third value's name is "app" and 600 letters, 603 characters in all. Reading stops there,
    // so neither "Hidden" nor the "Never" behind it is loaded, although both have complete keys.
    // "two words" must reach its key with the space kept.
    Initialize(kRoot + "CobolApps]\n\"applications\"=\"two words\"\n\"App2\"=\"Again\"\n\"app" + std::string(600, 'n') +
               "\"=\"Hidden\"\n\"App3\"=\"Never\"\n\n" + App("two words", ALPHA_APP_PATH, "CreateFactory") +
               App("Again", ALPHA_APP_PATH, "CreateFactory") + App("Never", ALPHA_APP_PATH, "CreateQuietFactory") +
               App("Hidden", ALPHA_APP_PATH, "CreateQuietFactory"));
    // The second "Alpha" is found under the name; the first is finalised at once.
    EXPECT_EQ(Names(), (std::vector<std::string>{"Alpha", "Alpha"}));
    // The second entry is made before the first is destroyed. The counter is read while the host
    // is still running, so the destruction comes from the replacement and not from the end of the
    // host.
    EXPECT_EQ(FCounter.Calls(), (std::vector<std::string>{"+TMfAppFactory", "+TMfAppFactory", "-TMfAppFactory"}));
    EXPECT_EQ(om_test::ReadFile(Trace()), "finalize Alpha\n");
    EXPECT_TRUE(FBox->Entries("ERROR").empty());
    const std::vector<om_test::TLogEntry> infos = FBox->Entries("INFO");
    ASSERT_FALSE(infos.empty());
    EXPECT_EQ(infos[0].Category, "ReadConfiguration");
    // The text looked for holds a backslash and an n, not a line break. The values read are put
    // one after another, each followed by a space: "two words " and then "Again ".
    EXPECT_NE(infos[0].Message.find("\\napplications=two words Again \\n"), std::string::npos) << infos[0].Message;
}

// Alpha and AlphaQuiet from one library, through the default key's library.
class CobolAppHostServing : public CobolAppHost {
protected:
    // Neither application has a key of its own. The library comes from the "<default>" key, and
    // each configured name serves as the entry point. The assertion keeps the tests from running
    // on a host that loaded anything else.
    void SetUp() override
    {
        Initialize(kRoot + "CobolApps]\n\"App1\"=\"CreateFactory\"\n\"App2\"=\"CreateQuietFactory\"\n\n" +
                   App("<default>", ALPHA_APP_PATH, ""));
        ASSERT_EQ(Names(), (std::vector<std::string>{"Alpha", "AlphaQuiet"}));
    }
    std::vector<om_test::TLogEntry> Errors() const { return FBox->Entries("ERROR"); }
};

// The callback for version texts: target must point to a std::string. The returned 7 has no other
// use than to show that the host passes the callback's result on.
int32_t Append(void* target, const char* text)
{
    *static_cast<std::string*>(target) += text;
    return 7;
}

// Puts the same questions to two known applications and an unknown one. For the unknown one each
// call must come back with a fixed answer, leave the caller's buffers alone and log only what its
// row lists.
TEST_F(CobolAppHostServing, AnswersByNameAndFailsSafelyForAnUnknownOne)
{
    // Logged holds the errors that one row's calls add, in the order of the calls.
    struct TCase {
        const char* Name;
        int32_t Authentication, Secure, Dialog;
        std::vector<om_test::TLogEntry> Logged;
    };
    const std::vector<TCase> cases = {
        {"Alpha", 0, 0, 1, {}},
        {"AlphaQuiet", 1, 1, 0, {}},
        {"Nobody", 0, 1, 0,
         {Error("OmAppDoesAppRequireImmediateAuthentication", "Unknown exception"),
          Error("OmAppDoesAppRequireWorkingDialogAtStartup",
                "Unknown Exception calling DoesAppRequireWorkingDialogAtStartup."),
          Error("OmAppCreateApp", "Unknown exception")}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The log grows from row to row, so the count taken here marks where this row's own
        // entries begin.
        const size_t before = Errors().size();
        EXPECT_EQ(OmAppDoesAppRequireImmediateAuthentication(c.Name), c.Authentication);
        EXPECT_EQ(OmAppDoesAppRequireSecureConnection(c.Name), c.Secure);
        // A filling of '#' shows whether a call wrote anything; the texts may change only when a
        // dialog is wanted.
        std::string title(500, '#'), message(500, '#');
        EXPECT_EQ(OmAppDoesAppRequireWorkingDialogAtStartup(c.Name, title.data(), message.data()), c.Dialog);
        if (c.Dialog) {
            EXPECT_STREQ(title.c_str(), "Alpha starts");
            EXPECT_STREQ(message.c_str(), "One moment");
        } else {
            EXPECT_EQ(title, std::string(500, '#'));
            EXPECT_EQ(message, std::string(500, '#'));
        }
        // The login context calls answer 0 and leave the buffer as it was for each of the three
        // names, known or not.
        char context[8] = "ctx";
        EXPECT_EQ(OmAppDoesAppHaveLoginContext(c.Name, nullptr, context), 0);
        EXPECT_EQ(OmAppGetLoginContextListSize(c.Name, nullptr), 0);
        OmAppGetLoginContextList(c.Name, nullptr, context);
        EXPECT_STREQ(context, "ctx");
        char form[8] = {};
        // Form 3 is answered alike for each name, so the lookup of the application plays no part
        // in it.
        OmAppGetSupportedForm(c.Name, 3, form);
        EXPECT_STREQ(form, "UTF-8");

        omtest::TRecordingSession session;
        std::string error(500, '#');
        // A failed creation is told by the null result and the log alone: the error buffer stays
        // untouched in each row, also for the unknown name.
        IOmHostApp* app = OmAppCreateApp2(c.Name, &session, nullptr, error.data(), 500);
        EXPECT_EQ(app != nullptr, std::string(c.Name) != "Nobody");
        EXPECT_EQ(error, std::string(500, '#'));
        if (app)
            app->Release();
        const std::vector<om_test::TLogEntry> errors = Errors();
        EXPECT_EQ(std::vector<om_test::TLogEntry>(errors.begin() + static_cast<long>(before), errors.end()), c.Logged);
    }

    std::string version;
    EXPECT_EQ(OmAppGetVersionText("Alpha", Append, &version), 7);
    EXPECT_EQ(version, "Alpha 1.0");
    // With no version text the answer is -1 and the callback is not run, as the unchanged version
    // below confirms.
    EXPECT_EQ(OmAppGetVersionText("AlphaQuiet", Append, &version), -1);
    EXPECT_EQ(OmAppGetVersionText("Nobody", Append, &version), -1);
    EXPECT_EQ(version, "Alpha 1.0");

    char name[16] = "unchanged";
    // There are two applications, so 2 is the first index out of range. The name is emptied, not
    // left as it was, and an error is logged.
    OmAppGetAppName(2, name);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(Errors().back(), Error("OmAppGetAppName", "Unknown exception"));
    EXPECT_EQ(OmAppGetNumAppNames(), 2);
}

// The label's cell of the window that the application shows.
const char kLabel[] = "0";

// Runs two sessions of one application side by side, ends the first and checks that just its own
// COBOL objects go with it. Objects shared between sessions and those of the second session must
// live on.
TEST_F(CobolAppHostServing, EachApplicationsObjectsEndWithItsSessionAndNoOneElses)
{
    using TLast = uint32_t (*)();
    // RTLD_NOLOAD gives a handle only if the host already has the library loaded, so the functions
    // found below report on the very copy that serves the sessions. The handle still counts as an
    // opening and is closed at the end.
    void* library = ::dlopen(ALPHA_APP_PATH, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    const auto lastWindow = reinterpret_cast<TLast>(::dlsym(library, "LastWindow"));
    const auto lastEvent = reinterpret_cast<TLast>(::dlsym(library, "LastEvent"));
    const auto lastKept = reinterpret_cast<TLast>(::dlsym(library, "LastKept"));

    omtest::TRecordingSession first, second;
    IOmHostApp* one = OmAppCreateApp2("Alpha", &first, nullptr, nullptr, 0);
    IOmHostApp* two = OmAppCreateApp2("Alpha", &second, nullptr, nullptr, 0);
    ASSERT_TRUE(one && two);
    // As the server attaches a new session.
    one->Reset();
    one->Start();
    // LastWindow knows only the newest window, so it is asked right after each start, before the
    // other session's window takes its place.
    const cobrt::Ref firstWindow(lastWindow());
    ASSERT_FALSE(first.Calls("CreateWindow|MainWindow|").empty()) << testing::PrintToString(first.Calls());
    two->Reset();
    two->Start();
    const cobrt::Ref secondWindow(lastWindow());
    EXPECT_NE(firstWindow, secondWindow);
    // The colour constants were made at the first session's start.
    const cobrt::Ref white = cobrt::invoke(cobrt::find_class("ombrels-color"), "get-white").ref();
    // Makes the application create an event and an object that it keeps, and answer with a
    // tooltip. Only the first session may receive that tooltip.
    one->ComponentValueChanged("MainWindow", kLabel, "hello");
    const cobrt::Ref event(lastEvent()), kept(lastKept());
    EXPECT_NE(event.id, 0u);
    EXPECT_TRUE(cobrt::alive(kept));
    EXPECT_FALSE(first.Calls("SetComponentAttribute|MainWindow|0|ttip|Alpha got hello").empty())
        << testing::PrintToString(first.Calls());
    EXPECT_TRUE(second.Calls("SetComponentAttribute|MainWindow|0|ttip").empty());

    // The application is stopped before its last reference is released; the 0 shows that nobody
    // else still holds one.
    one->Stop();
    EXPECT_EQ(one->Release(), 0);
    // Event, kept object and window belong to the first session's group and end with it, while the
    // second window, made by the same library, stays.
    EXPECT_FALSE(cobrt::alive(event));
    EXPECT_FALSE(cobrt::alive(kept));
    EXPECT_FALSE(cobrt::alive(firstWindow));
    EXPECT_TRUE(cobrt::alive(secondWindow));
    EXPECT_TRUE(cobrt::alive(white));
    // The same object must come back. A new one would mean that the end of the first session had
    // taken the shared constant with it.
    EXPECT_EQ(cobrt::invoke(cobrt::find_class("ombrels-color"), "get-white").ref(), white);
    // The second session must still work after the first has gone, not merely have its objects
    // alive.
    two->ComponentValueChanged("MainWindow", kLabel, "again");
    EXPECT_FALSE(second.Calls("SetComponentAttribute|MainWindow|0|ttip|Alpha got again").empty())
        << testing::PrintToString(second.Calls());
    EXPECT_TRUE(cobrt::alive(cobrt::Ref(lastKept())));
    two->Stop();
    EXPECT_EQ(two->Release(), 0);
    EXPECT_FALSE(cobrt::alive(secondWindow));

    // Sessions one after another leave nothing of theirs behind.
    std::vector<cobrt::Ref> made;
    // Twenty sessions give forty handles. Each round's session is declared before its application
    // is used and outlives the release at the end of the round.
    for (int i = 0; i < 20; ++i) {
        omtest::TRecordingSession session;
        IOmHostApp* app = OmAppCreateApp2("Alpha", &session, nullptr, nullptr, 0);
        ASSERT_NE(app, nullptr);
        app->Reset();
        app->Start();
        app->ComponentValueChanged("MainWindow", kLabel, "x");
        // Taken before Stop, while both objects are still there; they are looked at again only
        // after all the rounds.
        made.insert(made.end(), {cobrt::Ref(lastWindow()), cobrt::Ref(lastKept())});
        app->Stop();
        app->Release();
    }
    for (const cobrt::Ref object : made)
        EXPECT_FALSE(cobrt::alive(object));
    EXPECT_TRUE(cobrt::alive(white));
    ::dlclose(library);
}

} // namespace
