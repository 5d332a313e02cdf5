/*
 * Checks how TOmAppFactory loads host libraries, answers questions about their applications,
 * creates applications and unloads, using fixture libraries placed in a sandbox's Apps folder. A
 * test first makes its TAppSandbox and adds hosts, then calls TOmAppFactory::Instance(), which
 * loads what the folder holds at that moment. A host added later comes in through a rescan, which
 * a lookup of a name not yet known sets off. The outcome is read from three records: the calls the
 * fixtures note down, the server's log and, for refusals, the captured console. Node and
 * ShutdownSandbox are process-wide, because the factory reaches them through plain functions.
 */
#include "app_sandbox.h"

#include "om/AppFactory.h"
#include "om/AttributeMap.h"
#include "om/Exceptions.h"
#include "om/SessionHelper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <set>
#include <string>
#include <vector>

using app_test::TAppSandbox;
using testing::ElementsAre;
using testing::IsSupersetOf;
using testing::UnorderedElementsAreArray;

namespace {

// Mixes hosts that serve with hosts that are refused. The first test expects one "Loading" line
// for each name here, so a host added to this list must also be accounted for in that test's
// expected names or causes.
const std::vector<std::string> AllHosts = {"full.so",     "minimal.so", "nolist.so",   "empty.so",
                                           "negative.so", "ebcdic.so",  "create3.so",  "create2.so",
                                           "throwing.so", "badhooks.so", "bad.so"};

// Collects the names by index, in the order the factory holds them. Tests that load several
// libraries at once compare the result without regard to order.
std::vector<std::string> AppNames(TOmAppFactory& factory)
{
    std::vector<std::string> names;
    for (int32_t i = 0; i < factory.GetAppCount(); ++i)
        names.push_back(factory.GetAppName(i));
    return names;
}

// The text is compared with what a fixture wrote for the same pointer, so callers first cast to
// the interface type the host receives: a base class may sit at another address than the whole
// object. A 64-bit address takes at most 18 characters with its prefix, well within the 32 bytes.
std::string Ptr(const void* pointer)
{
    char text[32];
    std::snprintf(text, sizeof text, "%p", pointer);
    return text;
}

// On Linux, /proc/self/maps names the file behind each mapped region, so a library that is still
// loaded shows up by its path, whatever the factory's own lists say.
bool AnyHostMapped(const std::string& dir)
{
    return app_test::ReadFile("/proc/self/maps").find(dir + "/Apps/") != std::string::npos;
}

// A management node that counts its references.
class TCountingNode final : public IOmMibNode {
public:
    // Child nodes and leaves are refused with null, since the tests look only at how the node
    // itself is handed over and released.
    IOmMibNode* CreateNode(const char*) override { return nullptr; }
    IOmMibIntegerLeaf* CreateIntegerLeaf(IOmMibIntegerLeaf**, const char*, int32_t, TOmDelegate) override
    {
        return nullptr;
    }
    int32_t AddRef() override { return ++Refs; }
    // Reaching zero deletes nothing: the node is a static object, and its count must stay readable
    // after the last release.
    int32_t Release() override { return --Refs; }
    IOmMibTextLeaf* CreateTextLeaf(IOmMibTextLeaf**, const char*, const char*, TOmDelegate) override
    {
        return nullptr;
    }
    // Starts at zero with no reference for the test itself, so any value other than zero after a
    // load is a reference somebody still holds or gave back once too often.
    int32_t Refs = 0;
};

TCountingNode Node;

// Hands out the node with one reference already taken for the receiver, so the count returns to
// zero only when the receiver releases it.
IOmMibNode* MakeNode()
{
    Node.AddRef();
    return &Node;
}

}  // namespace

// Writes a file made of a fixture host's bytes, changed by `change`.
void WriteVariant(const std::string& to, const std::string& host, const std::function<void(std::string&)>& change)
{
    // The whole library is held in memory while `change` edits it, so a change may shorten the
    // bytes as well as overwrite some; the fixture file itself stays as it was.
    std::string bytes = app_test::ReadFile(std::string(OMBREL_FIXTURE_HOSTS_DIR) + "/" + host);
    change(bytes);
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before a factory looks at it.
    std::ofstream(to, std::ios::binary) << bytes;
}

// Every file the loader refuses is refused with its cause, in the log and on
// the console, and the others serve.
TEST(AppFactoryLoad, RefusedLibrariesSayWhyAndTheOthersServe)
{
    TAppSandbox sandbox;
    sandbox.AddHosts(AllHosts);
    sandbox.AddHosts({"mangled.so", "nocreate.so", "undefined.so"});
    const std::string apps = sandbox.Dir() + "/Apps/";
    // Files no build of ours makes: another machine, a 32-bit file, truncated
    // ones (the loader would map the missing pages: SIGBUS at the first touch)
    // and a name that leads nowhere.
    WriteVariant(apps + "arm.so", "minimal.so", [](std::string& b) { b[18] = 183, b[19] = 0; });
    // In an ELF header byte 4 is the file class, and 1 means 32-bit. The line before changes the
    // machine field at bytes 18 and 19 to 183, the number its expected cause repeats.
    WriteVariant(apps + "elf32.so", "minimal.so", [](std::string& b) { b[4] = 1; });
    // Cut after the header, which still describes contents beyond byte 20000; the loader has to
    // compare the two.
    WriteVariant(apps + "truncated.so", "minimal.so", [](std::string& b) { b.resize(20000); });
    // 40 bytes are fewer than the 64 of a 64-bit ELF header, so this file fails before any of its
    // contents can be judged.
    WriteVariant(apps + "short.so", "minimal.so", [](std::string& b) { b.resize(40); });
    // The link's target is never created, so the folder lists the name but opening it fails.
    std::filesystem::create_symlink(apps + "gone", apps + "missing.so");

    // The capture has to surround Instance(), since the libraries are loaded, and the refusals
    // printed, inside that call.
    testing::internal::CaptureStderr();
    TOmAppFactory* factory = TOmAppFactory::Instance();
    const std::string console = testing::internal::GetCapturedStderr();

    // Fourteen names from six hosts: eight come from full.so, two from create2.so and one each
    // from minimal.so, ebcdic.so, create3.so and badhooks.so. "Throwing" is one of full.so's
    // applications and has nothing to do with throwing.so, which is refused.
    EXPECT_THAT(AppNames(*factory),
                UnorderedElementsAreArray({"Alpha", "Beta", "Gamma", "V1", "V2", "V3", "V3Idle", "Throwing",
                                           "Minimal", "EbcdicUtf8", "Create3", "Create2", "Create2Refuse",
                                           "Hooky"}));
    for (const std::string& host : AllHosts)
        EXPECT_EQ(sandbox.CountLogLines("INFO|AppFactory|Loading " + host + " (./Apps/" + host + ")"), 1) << host;
    // The % stands for the file name and is filled in for each row below, so that the rows can
    // share this beginning.
    const std::string loadFailed = "Shared library (.dll or .dll) (./Apps/%) load failed. ";
    const std::string noList = "Failed to load applications from shared library (.dll or .dll): ";
    // A cause may be only the beginning of the logged text. The one for truncated.so stops before
    // the last number, which depends on the size of the built fixture.
    const struct {
        const char* File;
        std::string Cause;
    } rows[] = {
        {"bad.so", loadFailed + "not an ELF file (invalid ELF header)"},
        {"arm.so", loadFailed + "built for another architecture (ELF machine 183, this server's is 62)"},
        {"elf32.so", loadFailed + "wrong ELF class: a 32-bit file, not for this 64-bit server"},
        {"truncated.so", loadFailed + "truncated: 20000 bytes, its contents reach byte "},
        {"short.so", loadFailed + "file too short (40 bytes): truncated"},
        {"missing.so", loadFailed + "No such file or directory"},
        {"undefined.so", loadFailed + "undefined symbol: OmFixtureNowhere"},
        {"nolist.so", noList + "it does not export OmAppGetAppName (exported as extern \"C\" with default "
                               "visibility?)"},
        {"mangled.so", noList + "it does not export OmAppGetAppName (exported as extern \"C\" with default "
                                "visibility?)"},
        {"negative.so", noList + "OmAppGetNumAppNames answered -1"},
        {"nocreate.so", "Shared library makes no applications: it exports none of OmAppCreateApp4, "
                        "OmAppCreateApp3, OmAppCreateApp2, OmAppCreateApp"},
    };
    const std::vector<std::string> log = sandbox.LogLines();
    for (const auto& row : rows) {
        std::string cause = row.Cause;
        // Only rows built on loadFailed hold a %; the other causes pass through unchanged.
        if (const size_t at = cause.find('%'); at != std::string::npos)
            cause.replace(at, 1, row.File);
        const std::string line = "Loading application library \"" + std::string(row.File) + "\": " + cause;
        // rfind with position 0 matches only at the start of the line, so it serves as a prefix
        // test. The count must be exactly 1: a refusal logged twice fails just as a missing one
        // does.
        EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                [&](const std::string& l) { return l.rfind("ERROR|AppFactory|" + line, 0) == 0; }),
                  1)
            << line;
        EXPECT_NE(console.find(line), std::string::npos) << line;
    }
    // An exception out of the host's own code is worded differently, "Unexpected error loading"
    // instead of "Loading", so it cannot be a row of the table above.
    const std::string thrower =
        "Unexpected error loading application library \"throwing.so\": in OmAppInitialize: initialisation failed";
    EXPECT_EQ(sandbox.CountLogLines("ERROR|AppFactory|" + thrower), 1);
    EXPECT_NE(console.find(thrower), std::string::npos);
    // A library without applications draws a warning and is kept, unlike nolist.so, which cannot
    // be asked for its names and is refused.
    EXPECT_EQ(sandbox.CountLogLines("WARNING|<none>|Shared library empty.so defines no applications"), 1);
    // The load line says which build was taken up.
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& l) {
                                // The modification time varies with the build, so only its fixed
                                // ends are compared: the line's beginning up to the century, and
                                // the last five characters. The size check keeps l.size() - 5 from
                                // wrapping around on a short line.
                                return l.rfind("INFO|AppFactory|Loaded full.so (./Apps/full.so, modified 20", 0) == 0 &&
                                       l.size() > 4 && l.compare(l.size() - 5, 5, " UTC)") == 0;
                            }),
              1);

    // The full host's load, in order; a refused host that was initialised is finalised.
    const std::string configuration = Ptr(static_cast<IOmConfiguration*>(OmGetServerConfiguration()));
    EXPECT_THAT(sandbox.CallTexts("D"), IsSupersetOf({"full:DllEnsureInit", "nolist:DllEnsureInit"}));
    std::vector<std::string> full;
    std::vector<std::string> nolist;
    // Splitting the calls by fixture checks the order within one host without depending on the
    // order in which the folder's libraries were loaded.
    for (const app_test::TCall& call : sandbox.Calls()) {
        if (call.Fixture == "full")
            full.push_back(call.What);
        if (call.Fixture == "nolist")
            nolist.push_back(call.What);
    }
    // The management call receives null because this test sets no node source. The host reports
    // eight names, so the indexes 0 to 7 are each asked once.
    EXPECT_THAT(full, ElementsAre("DllEnsureInit", "OmAppInitialize2(" + configuration + ")",
                                  "OmAppManagementInitialize(null)", "OmAppGetMaxAppNamesSize",
                                  "OmAppGetNumAppNames", "OmAppGetAppName(0)", "OmAppGetAppName(1)",
                                  "OmAppGetAppName(2)", "OmAppGetAppName(3)", "OmAppGetAppName(4)",
                                  "OmAppGetAppName(5)", "OmAppGetAppName(6)", "OmAppGetAppName(7)"));
    // nolist.so is initialised before its missing export is noticed, so the refusal has to undo
    // that with both closing calls.
    EXPECT_THAT(nolist, ElementsAre("DllEnsureInit", "OmAppInitialize", "OmAppFinalize", "DllForceTerm"));

    // The empty host counts as loaded: it is finalised at unload.
    sandbox.ClearCalls();
    // With the calls cleared, only those of the unload remain. nolist.so was finalised when it was
    // refused and must not appear a second time, which the exact match enforces.
    factory->Unload();
    EXPECT_THAT(sandbox.CallTexts("OmAppFinalize"), UnorderedElementsAreArray({"full:OmAppFinalize",
                                                                                "empty:OmAppFinalize"}));
}

// What a host defines of its initialisation runs as om/HostExports.h says:
// OmAppInitialize2 when the host exports it, else OmAppInitialize. One that
// throws is refused with one line naming the export, finalised, and the
// others serve.
TEST(AppFactoryLoad, InitialisationRunsAsTheHeaderSays)
{
    TAppSandbox sandbox;
    sandbox.AddHosts({"initboth.so", "init2only.so", "initonly.so", "throwing2.so"});
    testing::internal::CaptureStderr();
    TOmAppFactory* factory = TOmAppFactory::Instance();
    const std::string console = testing::internal::GetCapturedStderr();
    // throwing2.so adds no name: a host whose initialisation fails is never asked for its
    // applications.
    EXPECT_THAT(AppNames(*factory), UnorderedElementsAreArray({"InitBoth", "Init2Only", "InitOnly"}));

    const std::string configuration = Ptr(static_cast<IOmConfiguration*>(OmGetServerConfiguration()));
    // What follows a successful initialisation of a host with one application: the name size, the
    // count, then the name at index 0.
    const std::vector<std::string> listing = {"OmAppGetMaxAppNamesSize", "OmAppGetNumAppNames", "OmAppGetAppName(0)"};
    const struct {
        const char* Fixture;
        std::vector<std::string> Calls;
    } rows[] = {
        {"initboth", {"OmAppInitialize2(" + configuration + ")"}},
        {"init2only", {"OmAppInitialize2(" + configuration + ")"}},
        {"initonly", {"OmAppInitialize"}},
        {"throwing2", {"OmAppInitialize2(" + configuration + ")", "OmAppFinalize"}},
    };
    // Rows for hosts that serve leave out the listing calls, which are appended here. For
    // throwing2 the row is complete as it stands, so a listing call after the failed
    // initialisation would fail the comparison.
    for (const auto& row : rows) {
        std::vector<std::string> calls;
        for (const app_test::TCall& call : sandbox.Calls())
            if (call.Fixture == row.Fixture)
                calls.push_back(call.What);
        std::vector<std::string> expected = row.Calls;
        // Fixture is a plain character pointer, so it is turned into a string to compare the text
        // and not the address.
        if (std::string(row.Fixture) != "throwing2")
            expected.insert(expected.end(), listing.begin(), listing.end());
        EXPECT_EQ(calls, expected) << row.Fixture;
    }
    // This refusal begins with the ordinary "Loading application library", where the one for
    // throwing.so in the test above begins with "Unexpected error".
    const std::string refusal =
        "Loading application library \"throwing2.so\": in OmAppInitialize2: initialisation failed";
    EXPECT_EQ(sandbox.CountLogLines("ERROR|AppFactory|" + refusal), 1);
    EXPECT_NE(console.find(refusal), std::string::npos);
}

// For an application nobody serves, the yes-or-no questions answer false and the output arguments
// keep what the caller put in them.
TEST(AppFactoryLoad, EmptyFolderAnswersTheUnknownValues)
{
    TAppSandbox sandbox;
    TOmAppFactory* factory = TOmAppFactory::Instance();
    EXPECT_EQ(factory->GetAppCount(), 0);
    // An index past the end gives an empty name and not an exception, here index 0 of a list of
    // none.
    EXPECT_EQ(factory->GetAppName(0), "");

    // The starting values are deliberately neither empty nor zero, so that a factory which clears
    // or fills an output argument for an unknown name is caught.
    TOmTextList forms{"kept"};
    int32_t minimum = 7;
    int32_t preferred = 7;
    std::string title = "t";
    std::string message = "m";
    std::string context = "c";
    TOmAttributeMap attributes;
    EXPECT_FALSE(factory->GetSupportedForms("Alpha", forms));
    EXPECT_THAT(forms, ElementsAre("kept"));
    EXPECT_FALSE(factory->GetSupportedProtocols("Alpha", &minimum, &preferred));
    EXPECT_EQ(minimum, 7);
    EXPECT_FALSE(factory->RequiresImmediateAuthentication("Alpha"));
    EXPECT_FALSE(factory->RequiresWorkingDialogAtStartup("Alpha", title, message));
    EXPECT_EQ(title + message, "tm");
    EXPECT_FALSE(factory->HasLoginContext("Alpha", &attributes, context));
    EXPECT_EQ(context, "c");
    EXPECT_EQ(factory->GetLoginContextList("Alpha", &attributes), "");
    EXPECT_FALSE(factory->GetVersionText("Alpha"));
    // An unknown name gives null without an exception, whereas a known application whose host
    // makes nothing ends in EOmApplicationError, as the creation tests show.
    EXPECT_EQ(factory->CreateApp("Alpha", nullptr, nullptr, nullptr), nullptr);
    const TOmConnectionRequirementRef requirement = factory->GetConnectionRequirement("Alpha");
    // Even an unknown application gets a requirement object, one that does not ask for a secure
    // connection, so callers may use the result without a null check. The assertion stops the test
    // before the next line would go through an empty reference.
    ASSERT_TRUE(requirement);
    EXPECT_FALSE(requirement->IsSecureRequired());
}

TEST(AppFactoryLoad, ManagementNodeIsHandedOverAndReleased)
{
    TAppSandbox sandbox;
    sandbox.AddHosts({"full.so", "minimal.so"});
    // The source has to be set before Instance(), because a host receives its node while it is
    // being loaded.
    TOmAppFactory::SetManagementNodeSource(&MakeNode);
    TOmAppFactory::Instance();
    EXPECT_THAT(sandbox.CallTexts("OmAppManagementInitialize"),
                ElementsAre("full:OmAppManagementInitialize(" + Ptr(static_cast<IOmMibNode*>(&Node)) + ")"));
    // One node for the host that takes it, none kept by the server.
    EXPECT_EQ(Node.Refs, 0);
}

// EbcdicOnly has no form the server writes; NegativeForms announces negative
// sizes and counts, which count as none.
TEST(AppFactoryLoad, FormsDecideWhichApplicationsAreRegistered)
{
    TAppSandbox sandbox;
    sandbox.AddHosts({"ebcdic.so"});
    TOmAppFactory* factory = TOmAppFactory::Instance();
    // Of the applications in ebcdic.so only this one is registered; the two others named above are
    // missing from the list.
    EXPECT_THAT(AppNames(*factory), ElementsAre("EbcdicUtf8"));
    EXPECT_EQ(sandbox.CountLogLines("INFO|AppFactory|Loading ebcdic.so (./Apps/ebcdic.so)"), 1);
    // and the lines of what was loaded and of the default it takes for immediate authentication
    EXPECT_EQ(sandbox.CountLogLines("INFO|AppFactory|Application library \"ebcdic.so\" does not export "
                                    "OmAppDoesAppRequireImmediateAuthentication: its applications take a user name "
                                    "and password in the handshake, and a client that sends none is answered "
                                    "\"Authentication required\""),
              1);
    // With the two lines counted above and the "Loaded" line the total is three, so leaving an
    // application out for its forms writes no line of its own.
    EXPECT_EQ(sandbox.LogLines().size(), 3u);
}

TEST(AppFactoryLoad, FirstLibraryKeepsADuplicateName)
{
    TAppSandbox sandbox;
    sandbox.AddHosts({"full.so"});
    // Only full.so is in the folder at this point, which settles that it loads first. Adding
    // dup.so at the same time would leave that order to the folder scan.
    TOmAppFactory* factory = TOmAppFactory::Instance();
    sandbox.AddHosts({"dup.so"});
    EXPECT_FALSE(factory->RequiresImmediateAuthentication("Unknown"));  // the rescan brings dup.so in

    const std::vector<std::string> names = AppNames(*factory);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Alpha"), 1);
    EXPECT_EQ(sandbox.CountLogLines("WARNING|AppFactory|Application \"Alpha\" is served by application library "
                                    "\"full.so\", loaded first; application library \"dup.so\" defines it too and "
                                    "does not serve it"),
              1);
    // Clearing first leaves only the calls of the creation, which must all come from full.so: the
    // name leads to the library that registered it first, not to the latest one.
    sandbox.ClearCalls();
    const std::string user = "u";
    IOmHostApp* app = factory->CreateApp("Alpha", nullptr, nullptr, &user);
    ASSERT_NE(app, nullptr);
    app->Release();
    EXPECT_THAT(sandbox.CallTexts("OmAppCreate"), ElementsAre("full:OmAppCreateApp4.out=null",
                                                              "full:OmAppCreateApp4(Alpha|null|null|clear|500|u)"));
}

TEST(AppFactoryLoad, LateHostsLoadAtTheFirstLookupAndOnlyOnce)
{
    TAppSandbox sandbox;
    // A refused file is present from the start, so the rescans below meet both a library that is
    // already loaded and one that already failed.
    sandbox.AddHosts({"bad.so"});
    TOmAppFactory* factory = TOmAppFactory::Instance();
    EXPECT_EQ(factory->GetAppCount(), 0);

    sandbox.AddHosts({"full.so"});
    EXPECT_FALSE(factory->RequiresImmediateAuthentication("Alpha"));  // found by a rescan
    // Each of these lookups fails and so may rescan the folder, yet full.so must not be
    // initialised again nor bad.so opened again.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(factory->RequiresImmediateAuthentication("Unknown"));
    // Alpha's own answer to the question above is false, the same as for an unknown name, so it is
    // this recorded call that proves the library was loaded.
    EXPECT_THAT(sandbox.CallTexts("DllEnsureInit"), ElementsAre("full:DllEnsureInit"));
    EXPECT_EQ(sandbox.CountLogLines("INFO|AppFactory|Loading full.so (./Apps/full.so)"), 1);
    // The unchanged refused file is not opened again.
    EXPECT_EQ(sandbox.CountLogLines("INFO|AppFactory|Loading bad.so (./Apps/bad.so)"), 1);

    // A refused file that changed is tried again.
    std::ofstream(sandbox.Dir() + "/Apps/bad.so", std::ios::app) << "more text\n";
    // The appended text changes the file, though not into a library. The next failed lookup
    // therefore tries it once more, and its count of "Loading" lines goes from 1 to 2.
    EXPECT_FALSE(factory->RequiresImmediateAuthentication("Unknown"));
    EXPECT_EQ(sandbox.CountLogLines("INFO|AppFactory|Loading bad.so (./Apps/bad.so)"), 2);
}

// A host loaded by a rescan whose start-up takes its time (a virtual machine
// and its applications' classes) holds up neither the questions nor the
// creations of the applications loaded before.
TEST(AppFactoryLoad, AHostStartingInARescanHoldsUpNoLoadedApplication)
{
    TAppSandbox sandbox;
    sandbox.AddHosts({"full.so"});
    TOmAppFactory* factory = TOmAppFactory::Instance();
    // Added only after Instance(), so that empty.so starts up in the rescan caused by the first
    // function below and not in the initial load, when no application would be there to serve.
    sandbox.AddHosts({"empty.so"});
    EXPECT_TRUE(sandbox.ServedWhileHeld(
        "empty.Initialize", [&] { factory->RequiresImmediateAuthentication("Unknown"); },
        [&] {
            TOmTextList forms;
            EXPECT_TRUE(factory->GetSupportedForms("Alpha", forms));
            const std::string user = "u";
            if (IOmHostApp* app = factory->CreateApp("Alpha", nullptr, nullptr, &user))
                app->Release();
        }));
    EXPECT_EQ(sandbox.CountLogLines("INFO|AppFactory|Loading empty.so (./Apps/empty.so)"), 1);
}

// --- Questions ---------------------------------------------------------------

struct TQuestionCase {
    // One row of the table: the library to load alone, the application to ask about, a question
    // known to Ask(), and the whole answer as the text Ask() makes of it.
    const char* Host;
    const char* Application;
    const char* Question;
    std::string Expected;
};

// Flattens an answer and its output arguments into one text, so that a single table can cover
// questions with different signatures. Outputs begin with a marker or zero, which shows in the
// text when the factory leaves them alone.
std::string Ask(TOmAppFactory& factory, const std::string& application, const std::string& question)
{
    TOmAttributeMap attributes;
    // Each form is closed by a semicolon, so "true:UTF-8;ASCII;" checks the number of forms and
    // their order as well as their names.
    if (question == "forms") {
        TOmTextList forms;
        std::string text = factory.GetSupportedForms(application, forms) ? "true:" : "false:";
        for (const std::string& form : forms)
            text += form + ";";
        return text;
    }
    if (question == "protocols") {
        int32_t minimum = 0;
        int32_t preferred = 0;
        char text[64];
        const bool known = factory.GetSupportedProtocols(application, &minimum, &preferred);
        // Printed in hexadecimal, so the table's 10005 means 0x10005. An unknown application
        // leaves both numbers at their starting zero and gives "false:0:0".
        std::snprintf(text, sizeof text, "%s:%x:%x", known ? "true" : "false", minimum, preferred);
        return text;
    }
    if (question == "immediate")
        return factory.RequiresImmediateAuthentication(application) ? "true" : "false";
    // Tells two kinds of "no" apart: "false:untouched:untouched" when the host lacks the function,
    // and "false::" when the host was asked, answered no and left the texts empty.
    if (question == "dialog") {
        std::string title = "untouched";
        std::string message = "untouched";
        const bool required = factory.RequiresWorkingDialogAtStartup(application, title, message);
        return std::string(required ? "true" : "false") + ":" + title + ":" + message;
    }
    // The result is used without a check because the factory gives a requirement object for
    // unknown names too.
    if (question == "secure")
        return factory.GetConnectionRequirement(application)->IsSecureRequired() ? "true" : "false";
    if (question == "context") {
        std::string context = "untouched";
        const bool has = factory.HasLoginContext(application, &attributes, context);
        return std::string(has ? "true" : "false") + ":" + context;
    }
    if (question == "list")
        return factory.GetLoginContextList(application, &attributes);
    // "(null)" means that the application is unknown; an empty text means that it is known but its
    // library offers no version.
    if (question == "version") {
        const TOmNamedObjectRef version = factory.GetVersionText(application);
        return version ? version->GetDescription() : "(null)";
    }
    // A misspelled question in the table ends up here and fails the comparison instead of passing
    // unnoticed.
    return "unknown question " + question;
}

class AppFactoryQuestions : public testing::TestWithParam<TQuestionCase> {};

TEST_P(AppFactoryQuestions, AnswerAsTheHostSaysOrTheDefault)
{
    const TQuestionCase& row = GetParam();
    TAppSandbox sandbox;
    sandbox.AddHosts({row.Host});
    TOmAppFactory* factory = TOmAppFactory::Instance();
    EXPECT_EQ(Ask(*factory, row.Application, row.Question), row.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AppFactoryQuestions,
    testing::Values(
        // Defaults when the host lacks the function.
        TQuestionCase{"minimal.so", "Minimal", "forms", "true:ASCII;"},
        TQuestionCase{"minimal.so", "Minimal", "protocols", "true:10000:10000"},
        TQuestionCase{"minimal.so", "Minimal", "immediate", "true"},
        TQuestionCase{"minimal.so", "Minimal", "dialog", "false:untouched:untouched"},
        TQuestionCase{"minimal.so", "Minimal", "secure", "false"},
        TQuestionCase{"minimal.so", "Minimal", "context", "false:untouched"},
        TQuestionCase{"minimal.so", "Minimal", "list", ""},
        TQuestionCase{"minimal.so", "Minimal", "version", ""},
        // The host's answers.
        TQuestionCase{"full.so", "Alpha", "forms", "true:UTF-8;ASCII;"},
        TQuestionCase{"full.so", "Alpha", "protocols", "true:10005:10007"},
        TQuestionCase{"full.so", "Alpha", "immediate", "false"},
        TQuestionCase{"full.so", "Beta", "immediate", "true"},
        TQuestionCase{"full.so", "Alpha", "dialog", "true:Wait: please:Loading"},
        TQuestionCase{"full.so", "Beta", "dialog", "true:" + std::string(500, 'T') + ":" + std::string(500, 'M')},
        TQuestionCase{"full.so", "Gamma", "dialog", "false::"},
        TQuestionCase{"full.so", "Alpha", "secure", "true"},
        TQuestionCase{"full.so", "Beta", "secure", "false"},
        TQuestionCase{"full.so", "Alpha", "context", "true:ctx-alpha"},
        TQuestionCase{"full.so", "Beta", "context", "true:" + std::string(500, 'C')},
        TQuestionCase{"full.so", "Gamma", "context", "false:"},
        TQuestionCase{"full.so", "Alpha", "list", "ctx1,ctx2"},
        TQuestionCase{"full.so", "Beta", "list", ""},
        TQuestionCase{"full.so", "Alpha", "version", "Demo host 2.1"},
        // An answer of 0 or below, or no such function: the version section, if any.
        TQuestionCase{"full.so", "Beta", "version", "Full fixture host"},
        TQuestionCase{"full.so", "Gamma", "version", "Full fixture host"},
        TQuestionCase{"create2.so", "Create2", "version", "Second-variant fixture host"},
        // Unknown applications.
        TQuestionCase{"full.so", "Nope", "forms", "false:"},
        TQuestionCase{"full.so", "Nope", "protocols", "false:0:0"},
        TQuestionCase{"full.so", "Nope", "context", "false:untouched"},
        TQuestionCase{"full.so", "Nope", "version", "(null)"}),
    [](const testing::TestParamInfo<TQuestionCase>& info) {
        // GoogleTest requires parameter names to be unique and made of letters, digits and
        // underscores. The index guarantees the first and points to the row: the first one is
        // Minimal_forms_0.
        return std::string(info.param.Application) + "_" + info.param.Question + "_" + std::to_string(info.index);
    });

TEST(AppFactoryQuestion, LoginContextBufferIsClearedAndAttributesPassed)
{
    TAppSandbox sandbox;
    sandbox.AddHosts({"full.so"});
    TOmAppFactory* factory = TOmAppFactory::Instance();
    TOmAttributeMap attributes;
    std::string context;
    factory->HasLoginContext("Alpha", &attributes, context);
    factory->GetLoginContextList("Alpha", &attributes);
    // The host is given the attributes through their IOmAttributes interface, so the address of
    // that part of the object is the one to expect.
    const std::string map = Ptr(static_cast<IOmAttributes*>(&attributes));
    EXPECT_THAT(sandbox.CallTexts("OmAppDoesAppHaveLoginContext"),
                ElementsAre("full:OmAppDoesAppHaveLoginContext(Alpha|" + map + "|clear)"));
    // The list question passes no buffer, so its record ends with the attributes, without the
    // "clear" seen above.
    EXPECT_THAT(sandbox.CallTexts("OmAppGetLoginContextList"),
                ElementsAre("full:OmAppGetLoginContextList(Alpha|" + map + ")"));
}

TEST(AppFactoryQuestion, VersionSetterReplacesTheText)
{
    std::string text = "old text";
    // The answer is the length of the new text, 13 characters here. A null text empties the old
    // one and answers 0, and a null target answers -1; for a host's version, 0 or below makes the
    // factory turn to the library's version section.
    EXPECT_EQ(OmSetVersionText(&text, "Demo host 2.1"), 13);
    EXPECT_EQ(text, "Demo host 2.1");
    EXPECT_EQ(OmSetVersionText(&text, nullptr), 0);
    EXPECT_EQ(text, "");
    EXPECT_EQ(OmSetVersionText(nullptr, "x"), -1);
}

// --- Creation ----------------------------------------------------------------

TEST(AppFactoryCreate, OnlyTheFirstVariantIsCalled)
{
    TAppSandbox sandbox;
    sandbox.AddHosts({"full.so", "create3.so", "create2.so", "minimal.so"});
    TOmAppFactory* factory = TOmAppFactory::Instance();
    TOmAttributeMap attributes;
    const TOmAppSessionContextRef context = OmCreateAppSessionContext();
    IOmHostSession* session = reinterpret_cast<IOmHostSession*>(&attributes);  // never called by the hosts
    const std::string bob = "bob";
    const std::string null = "null";
    const std::string s = Ptr(session);
    const std::string c = Ptr(context.Get());

    // User may be null, which the host records as an empty name. Created is false for the row in
    // which the host makes nothing and CreateApp throws.
    struct TRow {
        const char* Application;
        const std::string* User;
        bool Created;
        std::string Call;
    };
    // The recorded arguments shrink with the variant: the fourth and third take an error buffer,
    // its size of 500 and the user name, the second takes the buffer but no user, and the first
    // takes neither.
    const TRow rows[] = {
        {"V1", &bob, true, "full:OmAppCreateApp4(V1|" + s + "|" + c + "|clear|500|bob)"},
        {"V1", nullptr, true, "full:OmAppCreateApp4(V1|" + s + "|" + c + "|clear|500|)"},
        {"V1", &null, false, "full:OmAppCreateApp4(V1|" + s + "|" + c + "|clear|500|null)"},
        {"Create3", &bob, true, "create3:OmAppCreateApp3(Create3|" + s + "|" + c + "|clear|500|bob)"},
        {"Create2", &bob, true, "create2:OmAppCreateApp2(Create2|" + s + "|" + c + "|clear|500)"},
        {"Minimal", &bob, true, "minimal:OmAppCreateApp(Minimal|" + s + "|" + c + ")"},
    };
    for (const TRow& row : rows) {
        sandbox.ClearCalls();
        // Stays null when CreateApp throws, which is how the refused row is told from the created
        // ones.
        IOmHostApp* app = nullptr;
        try {
            app = factory->CreateApp(row.Application, session, context.Get(), row.User);
        } catch (const EOmApplicationError&) {
        }
        EXPECT_EQ(app != nullptr, row.Created) << row.Call;
        if (app)
            app->Release();
        std::vector<std::string> calls = sandbox.CallTexts("OmAppCreate");
        // The fourth variant leaves a second record about its output argument, removed here so
        // that one call remains for each row. Had the factory tried an older variant after the
        // third row's host made nothing, another call would be left over.
        calls.erase(std::remove(calls.begin(), calls.end(), "full:OmAppCreateApp4.out=null"), calls.end());
        EXPECT_THAT(calls, ElementsAre(row.Call));
    }
}

TEST(AppFactoryCreate, ErrorTextBecomesAnApplicationError)
{
    TAppSandbox sandbox;
    sandbox.AddHosts({"full.so", "create3.so", "create2.so"});
    TOmAppFactory* factory = TOmAppFactory::Instance();
    // The fixtures act on the user name: "refuse" makes them write an error text, "fill" makes
    // them write over the whole buffer. The second variant receives no user, so there the
    // application's name, Create2Refuse, asks for the refusal.
    const std::string refuse = "refuse";
    const std::string fill = "fill";
    struct TRow {
        const char* Application;
        const std::string* User;
        std::string Message;
    };
    const TRow rows[] = {
        {"V1", &refuse, "Demo refused"},
        {"Create3", &refuse, "Demo refused"},
        {"Create2Refuse", nullptr, "Demo refused"},
        // A host that fills the whole buffer: the server's own terminator ends it.
        {"V1", &fill, std::string(499, 'E')},
    };
    for (const TRow& row : rows) {
        try {
            factory->CreateApp(row.Application, nullptr, nullptr, row.User);
            ADD_FAILURE() << row.Application << " created";
        } catch (const EOmApplicationError& error) {
            // The message is the host's text alone, with no addition from the server.
            EXPECT_EQ(error.Message(), row.Message) << row.Application;
        }
    }
}

// A creation that makes nothing without saying why is named with its
// application, in the log each time and on the console once.
TEST(AppFactoryCreate, AFactoryThatMakesNothingIsNamed)
{
    TAppSandbox sandbox;
    sandbox.AddHosts({"makesnothing.so"});
    TOmAppFactory* factory = TOmAppFactory::Instance();
    const std::string prefix = "Application \"";
    const std::string null = prefix + "MakesNothing\" of application library \"makesnothing.so\": OmAppCreateApp "
                                      "made no application (answered null)";
    const std::string threw = prefix + "CreateThrows\" of application library \"makesnothing.so\": OmAppCreateApp "
                                       "threw: no memory for the demo";
    // Started only after Instance(), so nothing printed while loading can get into the exact
    // console comparison at the end.
    testing::internal::CaptureStderr();
    // The client is told that the application could not be made.
    for (int i = 0; i < 2; ++i) {
        for (const char* application : {"MakesNothing", "CreateThrows"}) {
            try {
                factory->CreateApp(application, nullptr, nullptr, nullptr);
                ADD_FAILURE() << application;
            } catch (const EOmApplicationError& e) {
                // The caller is told only which application failed and where to look; the cause,
                // such as the exception's text, stays in the log and on the console.
                EXPECT_EQ(e.Message(),
                          "The application " + std::string(application) + " could not be started. See OmbrelServer logs.");
            }
        }
    }
    const std::string console = testing::internal::GetCapturedStderr();
    EXPECT_EQ(sandbox.CountLogLines("ERROR|AppFactory|" + null), 2);
    EXPECT_EQ(sandbox.CountLogLines("ERROR|AppFactory|" + threw), 2);
    // The exact text shows that the second round printed nothing more, and that each of the two
    // applications has its own first time.
    EXPECT_EQ(console, null + "\n" + threw + "\n");
}

// --- Hooks and unload ----------------------------------------------------------

void RecordShutdown();
// The shutdown step is a plain function without arguments, so it finds the sandbox through this
// pointer, which must be set before the factory is destroyed.
const TAppSandbox* ShutdownSandbox = nullptr;
void RecordShutdown()
{
    ShutdownSandbox->Mark("SessionManagerShutdown");
}

TEST(AppFactoryUnload, ShutdownStepThenEachHostInLoadOrder)
{
    TAppSandbox sandbox;
    ShutdownSandbox = &sandbox;
    sandbox.AddHosts({"full.so"});
    TOmAppFactory* factory = TOmAppFactory::Instance();
    // Loading these through a later rescan puts full.so ahead of empty.so, the order the unload is
    // checked against.
    sandbox.AddHosts({"empty.so", "nolist.so"});
    factory->GetAppCount();
    EXPECT_FALSE(factory->RequiresImmediateAuthentication("Unknown"));
    factory->SetShutdownStep(OmMakeDelegate(&RecordShutdown));
    // Drops the calls made so far, among them those of nolist.so's refusal. That library must not
    // show up again below, since a refused host is not part of the unload.
    sandbox.ClearCalls();

    TOmAppFactory::Destroy();
    // The shutdown step runs while the hosts are still initialised. Then each host gets both its
    // closing calls before the next one's turn, the first loaded going first and not last.
    EXPECT_THAT(sandbox.CallTexts(), ElementsAre("test:SessionManagerShutdown", "full:OmAppFinalize",
                                                 "full:DllForceTerm", "empty:OmAppFinalize", "empty:DllForceTerm"));
    // Checks that the libraries have really left the process, which the closing calls alone would
    // not show.
    EXPECT_FALSE(AnyHostMapped(sandbox.Dir()));
}

TEST(AppFactoryHooks, HostExceptionIsLoggedAndTheOthersRun)
{
    TAppSandbox sandbox;
    sandbox.AddHosts({"badhooks.so"});
    // badhooks.so is loaded alone at first so that its hooks come before those of full.so; in the
    // other order, an exception that ended the round would go unseen.
    TOmAppFactory* factory = TOmAppFactory::Instance();
    sandbox.AddHosts({"full.so"});
    EXPECT_FALSE(factory->RequiresImmediateAuthentication("Unknown"));
    sandbox.ClearCalls();

    factory->WorkerThreadInit();
    factory->WorkerThreadFini();
    // Both hooks go through the hosts in load order; the closing one does not reverse it.
    EXPECT_THAT(sandbox.CallTexts(), ElementsAre("badhooks:OmAppWorkerThreadInit", "full:OmAppWorkerThreadInit",
                                                 "badhooks:OmAppWorkerThreadFini", "full:OmAppWorkerThreadFini"));
    // Each failing hook is logged under its own name, once per round, and the exception does not
    // reach the caller.
    EXPECT_EQ(sandbox.CountLogLines("ERROR|AppFactory|Unexpected error in OmAppWorkerThreadInit of application "
                                    "library \"badhooks.so\""),
              1);
    EXPECT_EQ(sandbox.CountLogLines("ERROR|AppFactory|Unexpected error in OmAppWorkerThreadFini of application "
                                    "library \"badhooks.so\""),
              1);
}
