// The plug-in exports over the COBOL application factory, driven as a host
// drives them, from a program linked against libcobol_app_api.so. Each test
// runs in a process of its own, so each records its own factory class.
#include "host_support.h"

#include <omtest/RecordingSession.h>
#include <om/Exceptions.h>
#include <om/IOmConfiguration.h>
#include <om/IOmHostApp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

using bridge_test::Error;
using bridge_test::RecordFactoryClass;
using bridge_test::THostSandbox;
using bridge_test::TRecordingCounter;
using cobrt::Field;
using cobrt::Ref;

namespace {

// How the test factories behave, set by each test before it asks.
struct TKnobs {
    // The defaults describe a factory that works. Tests change them in place, and some put a value
    // back before the next step.
    std::string Name = "Orders";
    int32_t WorkingDialog = 1;
    int32_t Specs = 1;
    std::string Version = "Orders 1.0";
    // 0 nothing thrown, 1 EExLogic("boom"), 2 an int.
    int Throw = 0;
    // With Throw set, true fails the first question about the dialog; false lets that pass so that
    // the specifications fail instead.
    bool WorkingDialogThrows = true;
    int32_t CreatedWith = 0;
};
TKnobs gKnobs;

// Two kinds, because an EExLogic carries a text that can be logged while an int has none.
void MaybeThrow()
{
    if (gKnobs.Throw == 1)
        throw EExLogic("boom");
    if (gKnobs.Throw == 2)
        throw 7;
}

// An application's factory as application code writes one.
class OrdersAppfactory : public OmbrelsAppfactory {
public:
    using Super = OmbrelsAppfactory;
    static constexpr std::string_view cobol_name = "orders-appfactory";

    // A name as long as the field is moved without its NUL.
    void getappname(Field name)
    {
        // With a field of 100, a name of 99 characters still has room for its NUL; one of 100
        // fails the size test and fills the field without one.
        gKnobs.Name.size() < name.size() ? name.set_z(gKnobs.Name) : name.set_padded(gKnobs.Name);
    }
    std::int32_t getdoesapprequireworkingdialogatstartup() override { return gKnobs.WorkingDialog; }
    std::int32_t getstartupworkingdialogspecs(Field title, Field message) override
    {
        // The base class fills title and message first, so both are already written when Specs
        // then refuses the dialog with 0.
        Super::getstartupworkingdialogspecs(title, message);
        return gKnobs.Specs;
    }
    void getversiontext(Field text) override { text.set_z(gKnobs.Version); }
    Ref createapp(std::int32_t application) override
    {
        // Keeps the token so that a test can compare two creations. The empty reference returned
        // does not stop the host from getting its application object.
        gKnobs.CreatedWith = application;
        return {};
    }
    // Only getappname is registered here; the other methods override virtual ones of the base
    // class.
    static void define(cobrt::ClassDef<OrdersAppfactory>& c) { c.method("getappname", &OrdersAppfactory::getappname); }
};

// A factory whose answers throw (overridden by method name).
class ThrowingAppfactory : public OmbrelsAppfactory {
public:
    using Super = OmbrelsAppfactory;
    static constexpr std::string_view cobol_name = "throwing-appfactory";

    void getappname(Field name) { name.set_z("Thrower"); }
    // The comma runs MaybeThrow first, so 1 is answered only when nothing is thrown. Three method
    // names share this function.
    std::int32_t answer() { return MaybeThrow(), 1; }
    // Never throws, so the protocol question gets its first answer, 5, before the second one
    // fails.
    std::int32_t min_protocol() { return 5; }
    std::int32_t working_dialog()
    {
        if (gKnobs.WorkingDialogThrows)
            MaybeThrow();
        return 1;
    }
    std::int32_t specs(Field, Field) { return MaybeThrow(), 1; }
    void version(Field) { MaybeThrow(); }
    Ref create_app(std::int32_t) { return MaybeThrow(), Ref(); }
    static void define(cobrt::ClassDef<ThrowingAppfactory>& c)
    {
        c.method("getappname", &ThrowingAppfactory::getappname)
            .method("getminsupportedprotocol", &ThrowingAppfactory::min_protocol)
            .method("getpreferredprotocol", &ThrowingAppfactory::answer)
            .method("doesapprequireimmediateauthentication", &ThrowingAppfactory::answer)
            .method("doesapprequiresecureconnection", &ThrowingAppfactory::answer)
            .method("getdoesapprequireworkingdialogatstartup", &ThrowingAppfactory::working_dialog)
            .method("getstartupworkingdialogspecs", &ThrowingAppfactory::specs)
            .method("getversiontext", &ThrowingAppfactory::version)
            .method("createapp", &ThrowingAppfactory::create_app);
    }
};

// A factory that forgot to name its application.
class NamelessAppfactory : public OmbrelsAppfactory {
public:
    using Super = OmbrelsAppfactory;
    static constexpr std::string_view cobol_name = "nameless-appfactory";
    // Registers no getappname, so the library's request for it finds no method; the last but one
    // test reads the log entries this leaves.
    static void define(cobrt::ClassDef<NamelessAppfactory>&) {}
};

// RecordFactoryClass finds the classes by these registrations and asserts that the id is not 0.
const cobrt::Registrar<OrdersAppfactory> gOrders;
const cobrt::Registrar<ThrowingAppfactory> gThrowing;
const cobrt::Registrar<NamelessAppfactory> gNameless;

// A configuration that no single-application host may read.
class TUntouchedConfiguration : public IOmConfiguration {
public:
    // Every method counts its call, so Calls staying 0 proves the object was not used at all. The
    // reference count is a constant 1 because the object lives on the test's stack and is never
    // freed here.
    int32_t AddRef() override { return ++Calls, 1; }
    int32_t Release() override { return ++Calls, 1; }
    int GetAppValueText(const char*, const char*, const char*, uint8_t, char*, int) override { return ++Calls, 0; }
    void OnStart() override { ++Calls; }
    int Calls = 0;
};

struct TAppended {
    int Calls = 0;
    std::string Text;
};
// Returns 42, a value found nowhere else, so a test can tell that the export hands on the
// callback's own result. The count shows whether it was called at all.
int32_t Append(void* target, const char* text)
{
    auto* appended = static_cast<TAppended*>(target);
    ++appended->Calls;
    appended->Text = text;
    return 42;
}

// Longer than the 500 passed as the size of the error buffer. The repeated character shows which
// bytes an export wrote and which it left alone.
std::string Filled(char c) { return std::string(600, c); }

TEST(CobolHostExports, LibraryFactoryAnswersTheDefaultsForAnyName)
{
    // The sandbox comes before the first export: it sets OMBREL_REGISTRY, and the library reads
    // its registry file only once.
    THostSandbox box;
    RecordFactoryClass("cobol_app_api-appfactory");
    TUntouchedConfiguration configuration;
    OmAppInitialize2(&configuration);
    EXPECT_EQ(configuration.Calls, 0);
    EXPECT_EQ(om_test::ReadFile(box.Box().RegFile()).find("Cobol"), std::string::npos);

    // An empty name, an unknown one and the application's own get the same answers, so the name
    // does not select anything here.
    for (const char* name : {"", "Nope", "cobol_app_host"}) {
        SCOPED_TRACE(name);
        int32_t minimum = -1, preferred = -1;
        OmAppGetSupportedProtocols(name, &minimum, &preferred);
        EXPECT_EQ(minimum, 0x22000);
        EXPECT_EQ(preferred, 0x22000);
        EXPECT_EQ(OmAppGetNumSupportedForms(name), 1);
        EXPECT_EQ(OmAppGetMaxSupportedFormsSize(name), 5);
        // Index 9 lies beyond the single supported form and is still answered with that form.
        for (int32_t index : {0, 9}) {
            std::string form = Filled('x');
            OmAppGetSupportedForm(name, index, form.data());
            // Five letters, the NUL and one untouched x: nothing is written past the terminator.
            // The explicit length 7 is needed because the text holds a NUL.
            EXPECT_EQ(form.substr(0, 7), std::string("UTF-8\0x", 7));
        }
        EXPECT_EQ(OmAppDoesAppRequireImmediateAuthentication(name), 0);
        EXPECT_EQ(OmAppDoesAppRequireSecureConnection(name), 0);
        std::string title = Filled('t'), message = Filled('m'), context = Filled('c'), list = Filled('l');
        // Answering 0 must leave both buffers as they were, which the two comparisons below check;
        // the login context exports are held to the same rule.
        EXPECT_EQ(OmAppDoesAppRequireWorkingDialogAtStartup(name, title.data(), message.data()), 0);
        EXPECT_EQ(title, Filled('t'));
        EXPECT_EQ(message, Filled('m'));
        EXPECT_EQ(OmAppDoesAppHaveLoginContext(name, nullptr, context.data()), 0);
        EXPECT_EQ(OmAppGetLoginContextListSize(name, nullptr), 0);
        OmAppGetLoginContextList(name, nullptr, list.data());
        EXPECT_EQ(context, Filled('c'));
        EXPECT_EQ(list, Filled('l'));
        TAppended appended;
        EXPECT_EQ(OmAppGetVersionText(name, &Append, &appended), 42);
        EXPECT_EQ(appended.Calls, 1);
        EXPECT_EQ(appended.Text, "Ombrels SDK for Micro Focus COBOL");
    }

    // The factory's own texts, as its entries give them.
    uint32_t factory = 0;
    // From here the factory is called through its C entries, which show the raw fixed-size fields
    // instead of the texts the exports make of them.
    CobCreateOmbrelsAppFactory(&factory);
    ASSERT_NE(factory, 0u);
    char field[200] = {};
    CobAppFactoryGetAppName(factory, field);
    // Fourteen letters and the NUL make 15, and 85 blanks fill the field to 100. Byte 101 is still
    // the zero from the initialiser, so the entry stopped at the field's end.
    EXPECT_EQ(std::string(field, 101), std::string("cobol_app_host\0", 15) + std::string(85, ' ') + '\0');
    int32_t answer = 7;
    char context[200] = {};
    // The 7 has to be overwritten with 0. The context becomes a blank, a NUL and 98 more blanks,
    // 100 bytes in all.
    CobAppFactoryGetDoesAppHaveLoginContext(factory, &answer, context);
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(std::string(context, 100), std::string(" \0", 2) + std::string(98, ' '));
    CobAppFactoryFinalize(factory);

    OmAppFinalize();
    // Entries are read without a level, so this single line is all that the library logged in the
    // whole run; the unknown names above left no warning.
    EXPECT_EQ(box.Entries(), (std::vector<om_test::TLogEntry>{
                                 {"cobol_app_host", "AppFactory", "INFO",
                                  "Loaded cobol app [executable]@CreateOmbrelsAppFactory"}}));
}

TEST(CobolHostExports, WorkingDialogNamesAndVersionTextOfAnApplicationFactory)
{
    THostSandbox box;
    RecordFactoryClass("orders-appfactory");
    OmAppInitialize2(nullptr);

    std::string title = Filled('t'), message = Filled('m');
    // The title is the application's name and the message the base class's own text, since the
    // factory adds neither.
    EXPECT_EQ(OmAppDoesAppRequireWorkingDialogAtStartup("x", title.data(), message.data()), 1);
    EXPECT_STREQ(title.c_str(), "Orders");
    EXPECT_STREQ(message.c_str(), "Please wait.");

    // Specifications refused: no dialog, the buffers emptied all the same.
    gKnobs.Specs = 0;
    title = Filled('t');
    EXPECT_EQ(OmAppDoesAppRequireWorkingDialogAtStartup("x", title.data(), message.data()), 0);
    gKnobs.Specs = 1;

    // Not asked for: the buffers are left alone.
    gKnobs.WorkingDialog = 0;
    title = Filled('t');
    EXPECT_EQ(OmAppDoesAppRequireWorkingDialogAtStartup("x", title.data(), message.data()), 0);
    EXPECT_EQ(title, Filled('t'));

    TAppended appended;
    EXPECT_EQ(OmAppGetVersionText("x", &Append, &appended), 42);
    EXPECT_EQ(appended.Text, "Orders 1.0");
    gKnobs.Version = "";
    // An empty version text answers -1 without using the callback: Calls is still 1 from the
    // request before.
    EXPECT_EQ(OmAppGetVersionText("x", &Append, &appended), -1);
    EXPECT_EQ(appended.Calls, 1);
    OmAppFinalize();

    // A name of 100 characters without a NUL is registered whole.
    gKnobs.Name = std::string(100, 'N');
    gKnobs.WorkingDialog = 1;
    OmAppInitialize2(nullptr);
    title = Filled('t');
    EXPECT_EQ(OmAppDoesAppRequireWorkingDialogAtStartup("x", title.data(), message.data()), 1);
    // The 100 letters are followed by a NUL at position 100, so the host's buffer receives 101
    // bytes, one more than the field holds.
    EXPECT_EQ(title.substr(0, 101), std::string(100, 'N') + '\0');
    OmAppFinalize();
    EXPECT_TRUE(box.Entries("ERROR").empty());
}

TEST(CobolHostExports, CreationHandsTheTokenToTheFactoryAndTheCountersSeeTheObjects)
{
    THostSandbox box;
    TRecordingCounter counter;
    // Set before initialisation, because the factory object is counted as it is created there.
    OmAppPokeObjectCounter(&counter);
    RecordFactoryClass("orders-appfactory");
    OmAppInitialize2(nullptr);
    EXPECT_EQ(counter.Calls(), std::vector<std::string>{"+TMfAppFactory"});

    omtest::TRecordingSession session;
    std::string error = Filled('x');
    IOmHostApp* app = OmAppCreateApp2("any", &session, nullptr, error.data(), 500);
    ASSERT_NE(app, nullptr);
    // Each creation passes a token that is not 0, and the second differs from the first, so a
    // token stands for one application.
    EXPECT_NE(gKnobs.CreatedWith, 0);
    // A successful creation leaves the error buffer alone.
    EXPECT_EQ(error, Filled('x'));
    const int32_t first = gKnobs.CreatedWith;
    IOmHostApp* second = OmAppCreateApp("any", &session, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(gKnobs.CreatedWith, first);
    // An answer of 0 means the last reference is gone. Both applications are released before the
    // library is finalised, and the counter sees the factory destroyed last.
    EXPECT_EQ(app->Release(), 0);
    EXPECT_EQ(second->Release(), 0);
    OmAppFinalize();
    EXPECT_EQ(counter.Calls(), (std::vector<std::string>{"+TMfAppFactory", "+TMfApplication", "+TMfApplication",
                                                         "-TMfApplication", "-TMfApplication", "-TMfAppFactory"}));
    // The counter is a local object, so it is taken out of the library before it goes out of
    // scope.
    OmAppPokeObjectCounter(nullptr);
}

TEST(CobolHostExports, NothingIsCountedWithoutACounter)
{
    THostSandbox box;
    RecordFactoryClass("orders-appfactory");
    // The same life cycle as in the test before, with no counter set: creation and destruction
    // must work without one.
    OmAppInitialize2(nullptr);
    omtest::TRecordingSession session;
    IOmHostApp* app = OmAppCreateApp("any", &session, nullptr);
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->Release(), 0);
    OmAppFinalize();
    EXPECT_TRUE(box.Entries("ERROR").empty());
}

TEST(CobolHostExports, FailuresAreLoggedAndAnswerTheirFailureValues)
{
    const int kinds[] = {1, 2};  // EExLogic("boom"), an int
    // One folder: the library reads its registry file once.
    THostSandbox box;
    // The log grows across both rounds, so this remembers how many error entries the earlier round
    // left. The first round logs five, and the second is compared from the sixth on.
    size_t logged = 0;
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind);
        TRecordingCounter counter;
        OmAppPokeObjectCounter(&counter);
        RecordFactoryClass("throwing-appfactory");
        // Nothing throws while the library initialises; the failure is switched on only once the
        // factory is in place.
        gKnobs.Throw = 0;
        OmAppInitialize2(nullptr);
        gKnobs.Throw = kind;
        const bool eex = kind == 1;

        EXPECT_EQ(OmAppDoesAppRequireImmediateAuthentication("x"), 0);
        int32_t minimum = -1, preferred = -2;
        OmAppGetSupportedProtocols("x", &minimum, &preferred);
        // The minimum was stored before the preferred protocol threw, so it stays 5 while the
        // other keeps its -2.
        EXPECT_EQ(minimum, 5);
        EXPECT_EQ(preferred, -2);
        std::string title = Filled('t'), message = Filled('m');
        // The first call fails on whether a dialog is wanted, the second on its specifications.
        // Both answer 0, but each logs a message of its own.
        gKnobs.WorkingDialogThrows = true;
        EXPECT_EQ(OmAppDoesAppRequireWorkingDialogAtStartup("x", title.data(), message.data()), 0);
        gKnobs.WorkingDialogThrows = false;
        EXPECT_EQ(OmAppDoesAppRequireWorkingDialogAtStartup("x", title.data(), message.data()), 0);
        // A failure here answers 1, so a connection is taken to need security when the factory
        // cannot say. No log entry is expected for it.
        EXPECT_EQ(OmAppDoesAppRequireSecureConnection("x"), 1);
        std::string error = Filled('x');
        omtest::TRecordingSession session;
        EXPECT_EQ(OmAppCreateApp2("x", &session, nullptr, error.data(), 500), nullptr);
        EXPECT_EQ(error, Filled('x'));
        TAppended appended;
        // This export lets the exception through to the caller and logs nothing. Any type is
        // accepted because one round throws an int.
        EXPECT_ANY_THROW(OmAppGetVersionText("x", &Append, &appended));
        EXPECT_EQ(appended.Calls, 0);
        OmAppFinalize();

        // The entries stand in the order of the calls. Creation is logged under OmAppCreateApp
        // although OmAppCreateApp2 was called.
        const std::vector<om_test::TLogEntry> expected = {
            Error("OmAppDoesAppRequireImmediateAuthentication", "Unknown exception"),
            Error("OmAppGetSupportedProtocols", "Unknown exception"),
            Error("OmAppDoesAppRequireWorkingDialogAtStartup",
                  eex ? "Exception calling DoesAppRequireWorkingDialogAtStartup:  boom"
                      : "Unknown Exception calling DoesAppRequireWorkingDialogAtStartup."),
            Error("OmAppDoesAppRequireWorkingDialogAtStartup",
                  eex ? "Exception getting working dialog:  boom" : "Unknown Exception getting working dialog."),
            Error("OmAppCreateApp", eex ? "boom" : "Unknown exception"),
        };
        const std::vector<om_test::TLogEntry> entries = box.Entries("ERROR");
        // The minimum keeps the start inside the vector if fewer entries are there than expected,
        // so the comparison fails cleanly.
        EXPECT_EQ(std::vector<om_test::TLogEntry>(entries.begin() + std::min(logged, entries.size()), entries.end()),
                  expected);
        logged = entries.size();
        // The application object already exists when createapp throws, and it is destroyed again
        // before the export returns null.
        EXPECT_EQ(counter.Calls(), (std::vector<std::string>{"+TMfAppFactory", "+TMfApplication", "-TMfApplication",
                                                             "-TMfAppFactory"}));
        OmAppPokeObjectCounter(nullptr);
    }
}

TEST(CobolHostExports, WithoutARecordedClassEveryExportFails)
{
    THostSandbox box;
    // Initialisation itself logs the failed load and returns; the exports after it then fail one
    // by one.
    OmAppInitialize2(nullptr);
    const std::string none = "No COBOL application is registered";
    int32_t minimum = -1, preferred = -2;
    OmAppGetSupportedProtocols("x", &minimum, &preferred);
    // Unlike with the throwing factory, not even the minimum is written, as there is no factory to
    // ask.
    EXPECT_EQ(minimum, -1);
    EXPECT_EQ(preferred, -2);
    std::string title = Filled('t'), message = Filled('m'), context = Filled('c');
    EXPECT_EQ(OmAppDoesAppRequireWorkingDialogAtStartup("x", title.data(), message.data()), 0);
    EXPECT_EQ(title, Filled('t'));
    EXPECT_EQ(OmAppDoesAppRequireImmediateAuthentication("x"), 0);
    EXPECT_EQ(OmAppDoesAppRequireSecureConnection("x"), 1);
    EXPECT_EQ(OmAppDoesAppHaveLoginContext("x", nullptr, context.data()), 0);
    EXPECT_EQ(OmAppGetLoginContextListSize("x", nullptr), 0);
    omtest::TRecordingSession session;
    EXPECT_EQ(OmAppCreateApp("x", &session, nullptr), nullptr);
    TAppended appended;
    // Without a factory this answers -1 and does not throw, and the callback is not used.
    EXPECT_EQ(OmAppGetVersionText("x", &Append, &appended), -1);
    EXPECT_EQ(appended.Calls, 0);
    OmAppFinalize();

    // One entry comes from initialisation and six from the exports. The secure connection and
    // version text calls fail without an entry.
    const std::vector<om_test::TLogEntry> expected = {
        Error("TMfAppFactory::Initialize()",
              "cobol_app_host: DLL Load (\"[executable]\") failed: Failed to create COBOL App Factory"),
        Error("OmAppGetSupportedProtocols", "Unknown exception"),
        Error("OmAppDoesAppRequireWorkingDialogAtStartup",
              "Exception calling DoesAppRequireWorkingDialogAtStartup:  " + none),
        Error("OmAppDoesAppRequireImmediateAuthentication", "Unknown exception"),
        Error("OmAppDoesAppHaveLoginContext", "Unknown exception"),
        Error("OmAppGetLoginContextListSize", "Unknown exception"),
        Error("OmAppCreateApp", none),
    };
    EXPECT_EQ(box.Entries("ERROR"), expected);
}

TEST(CobolHostExports, AnUnknownGetappnameReachesTheLibraryHandlerAndTheAppIsStillFound)
{
    THostSandbox box;
    RecordFactoryClass("nameless-appfactory");
    OmAppInitialize2(nullptr);
    int32_t minimum = 0, preferred = 0;
    OmAppGetSupportedProtocols("whatever", &minimum, &preferred);
    // The missing name is logged but does not stop the load: the factory still answers, for a name
    // nobody registered.
    EXPECT_EQ(minimum, 0x22000);
    OmAppFinalize();
    const std::vector<om_test::TLogEntry> expected = {
        Error("COBOL-Ombrel", "Exception raised in Ombrels Cobol API class:"),
        Error("COBOL-Ombrel", "nameless-appfactory"),
        Error("COBOL-Ombrel", "getappname"),
    };
    EXPECT_EQ(box.Entries("ERROR"), expected);
}

TEST(CobolHostExports, LibraryEntriesMakeNewFactoriesEachTime)
{
    uint32_t first = 0, second = 0;
    CobApiCreateOmbrelsAppFactory(&first);
    // Read after the first creation; the second must leave the same handler in place and not
    // install another.
    const Ref handler = cobrt::ExceptionManager::system_handler();
    CobApiCreateOmbrelsAppFactory(&second);
    EXPECT_NE(first, 0u);
    EXPECT_NE(second, 0u);
    EXPECT_NE(first, second);
    EXPECT_TRUE(handler);
    EXPECT_EQ(cobrt::ExceptionManager::system_handler(), handler);

    // The second recording replaces the first, so both factories created below are of the class
    // recorded last, yet are separate objects.
    RecordFactoryClass("throwing-appfactory");
    RecordFactoryClass("orders-appfactory");
    uint32_t a = 0, b = 0;
    CobCreateOmbrelsAppFactory(&a);
    CobCreateOmbrelsAppFactory(&b);
    EXPECT_NE(a, b);
    EXPECT_EQ(cobrt::class_name_of(Ref(a)), "orders-appfactory");
    EXPECT_EQ(cobrt::class_name_of(Ref(b)), "orders-appfactory");
}

} // namespace
