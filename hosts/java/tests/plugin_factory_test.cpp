// The plug-in's application list and its questions about applications, as the
// server asks them.
#include "plugin_fixture.h"

#include "om/AttributeMap.h"

#include <thread>

using namespace oj_test;

namespace {

using TIntOfApp = int(const char*);
using TVersionSetter = int(void*, const char*);

// Appends instead of assigning, so that a second call would show as doubled text. The 7 is a value
// the plug-in would not give by itself, and it must come back as the plug-in's own answer.
int AppendVersion(void* target, const char* text)
{
    *static_cast<std::string*>(target) += text;
    return 7;
}

}  // namespace

TEST_F(TPluginTest, ListsTheFactoriesThatCanServeAndReportsTheOthers)
{
    Load(WithApps({kFull, kNoDefaultConstructor, "apps.Missing", kSecondFull, kNameless, kNullName, kMinimal}));
    // Seven classes are configured and three are left out: one without a default constructor, one
    // that is missing and one without getApplicationName(). A null name does not exclude a
    // factory: it is listed as "".
    ASSERT_EQ(Fn<int()>("OmAppGetNumAppNames")(), 4);
    const int longest = Fn<int()>("OmAppGetMaxAppNamesSize")();
    // The length of "Minimal", without its terminator.
    EXPECT_EQ(longest, 7);
    std::vector<std::string> names;
    // Index 4 is one past the end and -1 lies before the start. Both must give an empty name.
    for (int index : {0, 1, 2, 3, 4, -1}) {
        // The server's buffer holds the longest name: nothing is written past it.
        std::string buffer(static_cast<size_t>(longest) + 8, 'x');
        Fn<void(int, char*)>("OmAppGetAppName")(index, buffer.data());
        // The buffer has 15 bytes. A name of 7 and its terminator may use the first 8, so the
        // other 7 must still be 'x'.
        EXPECT_EQ(buffer.substr(static_cast<size_t>(longest) + 1), "xxxxxxx");
        names.push_back(buffer.c_str());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Full", "Full", "", "Minimal", "", ""}));

    const auto warned = [&](const std::string& context) {
        return CountLog("TUtJNIUtils", "WARNING", "Java exception while " + context + ": ");
    };
    EXPECT_EQ(warned("TOjAppFactory locating default constructor for class apps/OddFactories$NoDefaultConstructor"), 1);
    // The class is the third in the list, so the log names the value "server3" that a maintainer
    // has to correct, along with the jars searched.
    EXPECT_EQ(CountLog("TOjAppFactory", "ERROR",
                       "Factory class apps.Missing, named by value \"server3\" of "
                       "HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\JavaApps, is in none of the jars "
                       "searched: " OJ_GLOBALS_JAR ";" OJ_APPS_JAR ";" OJ_API_JAR),
              1);
    EXPECT_EQ(warned("TOjAppFactory locating getApplicationName() on class apps/OddFactories$Nameless"), 1);
    EXPECT_EQ(CountLog("TOjAppFactory", "WARNING",
                       "Could not find getApplicationName() method in class apps/OddFactories$Nameless"),
              1);
    // The second "Full" is listed but never served: the log says which class serves the name.
    EXPECT_EQ(CountLog("TOjAppFactory", "WARNING",
                       "Application Full of class apps/SecondFullFactory is already served by class "
                       "apps/FullFactory, which keeps the name"),
              1);
    // The whole list and the questions above were served by one factory object.
    EXPECT_EQ(Counter.Created("TOjAppFactory"), 1);
}

TEST_F(TPluginTest, AnEmptyListHasNoLongestName)
{
    Load(WithApps({}));
    EXPECT_EQ(Fn<int()>("OmAppGetNumAppNames")(), 0);
    EXPECT_EQ(Fn<int()>("OmAppGetMaxAppNamesSize")(), 0);
}

TEST_F(TPluginTest, QuestionsAnswerFromTheFirstFactoryOfANameOrTheirDefaults)
{
    Load(WithApps({kFull, kSecondFull, kMinimal, kThrowing}));
    // What one application name is expected to answer. "Thrower" fails in its methods and "Nope"
    // is not listed, and both must get the same defaults as a factory without the optional
    // methods.
    struct TCase {
        const char* App;
        int Immediate;
        int Minimum;
        int Preferred;
        int Secure;
        std::string Version;  // "" when the callback is not called (-1)
    };
    const TCase cases[] = {
        {"Full", 1, 0x10013, 0x10016, 0, "Full 1.0"},
        {"Minimal", 0, 0, 0, 0, ""},
        {"Thrower", 0, 0, 0, 0, ""},
        {"Nope", 0, 0, 0, 0, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.App);
        EXPECT_EQ(Fn<TIntOfApp>("OmAppDoesAppRequireImmediateAuthentication")(c.App), c.Immediate);
        // A value that no case expects, so a result left unwritten is noticed even where the
        // default is 0.
        int minimum = -5;
        int preferred = -5;
        Fn<void(const char*, int*, int*)>("OmAppGetSupportedProtocols")(c.App, &minimum, &preferred);
        EXPECT_EQ(minimum, c.Minimum);
        EXPECT_EQ(preferred, c.Preferred);
        EXPECT_EQ(Fn<TIntOfApp>("OmAppDoesAppRequireSecureConnection")(c.App), c.Secure);
        std::string version;
        const int answer =
            Fn<int(const char*, TVersionSetter*, void*)>("OmAppGetVersionText")(c.App, &AppendVersion, &version);
        // Two factories are named "Full". The text is there once, so a single one of them was
        // asked.
        EXPECT_EQ(version, c.Version);
        EXPECT_EQ(answer, c.Version.empty() ? -1 : 7);
        // The form questions have the same answer for any name, listed or not: one form, five
        // characters long, "UTF-8". Even index 3 gets it.
        EXPECT_EQ(Fn<TIntOfApp>("OmAppGetNumSupportedForms")(c.App), 1);
        EXPECT_EQ(Fn<TIntOfApp>("OmAppGetMaxSupportedFormsSize")(c.App), 5);
        char form[8] = "xxxxxxx";
        Fn<void(const char*, int, char*)>("OmAppGetSupportedForm")(c.App, 3, form);
        EXPECT_STREQ(form, "UTF-8");
    }
    // Missing optional methods are quiet, except the two that are not.
    const auto warned = [&](const std::string& what, const char* factory) {
        return CountLog("TUtJNIUtils", "WARNING",
                        "Java exception while TOjAppFactoryBase invoking " + what + " on class " + factory);
    };
    // A missing getRequiresImmediateAuthentication() is logged, while a missing
    // getMinSupportedProtocol() is not. The same method throwing is logged in any case.
    EXPECT_EQ(warned("getRequiresImmediateAuthentication()", "apps/MinimalFactory"), 1);
    EXPECT_EQ(warned("getMinSupportedProtocol()", "apps/MinimalFactory"), 0);
    EXPECT_EQ(warned("getMinSupportedProtocol()", "apps/ThrowingFactory"), 1);
    EXPECT_EQ(warned("getPreferredProtocol()", "apps/ThrowingFactory"), 1);
    EXPECT_EQ(CountLog("TUtJNIUtils", "WARNING", "Java exception while fish: java.lang.IllegalStateException"), 2);
    EXPECT_EQ(CountLog("java_host", "ERROR", "GetMinSupportedProtocol was called for an unknown app:  Nope"), 1);
    EXPECT_EQ(CountLog("TUtJNIUtils", "WARNING", "Java exception while fish: java.lang.NoSuchMethodError"), 0);
}

TEST_F(TPluginTest, WorkingDialogTextsAreCutAndTerminated)
{
    Load(WithApps({kFull, kNullTitle, kNullName, kThrowing}));
    using TDialog = int(const char*, char*, char*);
    struct TCase {
        const char* App;
        int Required;
        std::string Title;
        std::string Message;
    };
    const TCase cases[] = {
        {"Full", 1, std::string(149, 'T'), ""},
        {"NullTitle", 1, "", "message"},
        {"", 0, "untouched", "untouched"},
        {"Thrower", 0, "untouched", "untouched"},
        {"Nope", 0, "untouched", "untouched"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.App);
        // Far larger than the 150 bytes the plug-in may use, so that writing too much would hit
        // the mark below and not other memory.
        std::string title(501, '\0');
        std::string message(501, '\0');
        // Where no dialog is required, this text must survive, which shows that the plug-in leaves
        // the buffers alone.
        std::strcpy(title.data(), "untouched");
        std::strcpy(message.data(), "untouched");
        title[200] = message[200] = 'x';  // past the 150 bytes of the dialog's buffers
        EXPECT_EQ(Fn<TDialog>("OmAppDoesAppRequireWorkingDialogAtStartup")(c.App, title.data(), message.data()),
                  c.Required);
        EXPECT_EQ(title.c_str(), c.Title);
        EXPECT_EQ(message.c_str(), c.Message);
        EXPECT_EQ(title[200], 'x');
    }
    EXPECT_EQ(CountLog("java_host", "ERROR", "getStartupWorkingDialog() return null"), 1);
    EXPECT_EQ(CountLog("java_host", "ERROR",
                       "GetDoesAppRequireWorkingDialogAtStartup was called for an unknown app:  Nope"),
              1);
}

TEST_F(TPluginTest, CreationRefusesUnknownNamesAndALackOfMemory)
{
    TJvmSettings settings = WithApps({kFull, kThrowing});
    Load(settings);
    using TCreate2 = void*(const char*, void*, void*, char*, int);
    char error[20];
    std::memset(error, 'x', sizeof error);
    EXPECT_EQ(Fn<TCreate2>("OmAppCreateApp2")("Nope", nullptr, nullptr, error, sizeof error), nullptr);
    // All 20 bytes are compared: for an unknown name, not even a terminator is written.
    EXPECT_EQ(std::string(error, sizeof error), std::string(sizeof error, 'x'));
    // createApplication throwing: no application, and the text for the client.
    char failed[100] = {};
    EXPECT_EQ(Fn<TCreate2>("OmAppCreateApp2")("Thrower", nullptr, nullptr, failed, sizeof failed), nullptr);
    EXPECT_STREQ(failed, "The application Thrower failed to start.");
    // This older call has no buffer for the text, so the text goes to the log instead.
    EXPECT_EQ(Fn<void*(const char*, void*, void*)>("OmAppCreateApp")("Thrower", nullptr, nullptr), nullptr);
    // Two creations failed but one is logged here, since OmAppCreateApp2 hands its text to the
    // caller.
    EXPECT_EQ(CountLog("OmAppCreateApp", "ERROR", "The application Thrower failed to start."), 1);
}

TEST_F(TPluginTest, CreationWithoutMemoryTellsTheServer)
{
    TJvmSettings settings = WithApps({kFull});
    // A system property, read on the Java side, makes the creation fail for lack of memory.
    settings.Options = "-Dfixture.nomemory=1";
    Load(settings);
    using TCreate2 = void*(const char*, void*, void*, char*, int);
    char error[20];
    std::memset(error, 'x', sizeof error);
    // The size passed is 10, half of the array, so the plug-in may touch the first ten bytes only.
    EXPECT_EQ(Fn<TCreate2>("OmAppCreateApp2")("Full", nullptr, nullptr, error, 10), nullptr);
    // The ten characters "There is n" fill the part it was given, and the other ten bytes keep
    // their 'x'. The array is therefore compared by length and not as a C string.
    EXPECT_EQ(std::string(error, sizeof error), "There is nxxxxxxxxxx");
    EXPECT_EQ(Fn<void*(const char*, void*, void*)>("OmAppCreateApp")("Full", nullptr, nullptr), nullptr);
    EXPECT_EQ(CountLog("OmAppCreateApp", "ERROR", "There is not enough memory on the host to start the application."),
              1);
}

TEST_F(TPluginTest, LoginContextQuestionsReadTheSessionThroughAMapValidForTheQuestion)
{
    Load(WithApps({kFull, kLongContext}));
    TOmAttributeMap attributes;
    using THas = int(const char*, IOmAttributes*, char*);
    using TSize = int(const char*, IOmAttributes*);
    using TList = void(const char*, IOmAttributes*, char*);
    char name[501] = {};
    // A null default reads "": no user, no context.
    EXPECT_EQ(Fn<THas>("OmAppDoesAppHaveLoginContext")("Full", &attributes, name), 0);
    attributes.SetText("User", "alice");
    attributes.SetText("Context", "ctx-list");
    EXPECT_EQ(Fn<THas>("OmAppDoesAppHaveLoginContext")("Full", &attributes, name), 1);
    EXPECT_STREQ(name, "ctx-alice");
    const int size = Fn<TSize>("OmAppGetLoginContextListSize")("Full", &attributes);
    // The size counts the terminator: "ctx-list" has 8 characters.
    EXPECT_EQ(size, 9);
    std::string list(static_cast<size_t>(size) + 1, 'x');
    Fn<TList>("OmAppGetLoginContextList")("Full", &attributes, list.data());
    EXPECT_STREQ(list.c_str(), "ctx-list");

    // The map kept beyond its question is refused.
    JNIEnv* env = Env();
    ASSERT_NE(env, nullptr);
    const jclass factory = env->FindClass("apps/FullFactory");
    // The factory kept the map of its last question in this static field, which lets the test use
    // it after the question has ended.
    const jfieldID field = env->GetStaticFieldID(factory, "keptMap", "Lcom/ombrels/api/VariableMap;");
    const jobject kept = env->GetStaticObjectField(factory, field);
    ASSERT_NE(kept, nullptr);
    TUtJNIUtils::CallMethod(env, kept, "get", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;", 'L',
                            TUtJNIUtils::NewString(env, "User"), nullptr);
    // The exception is expected here. It must be cleared before FindClass may be called, and the
    // local reference to it outlives the clearing.
    const jthrowable thrown = env->ExceptionOccurred();
    env->ExceptionClear();
    ASSERT_NE(thrown, nullptr);
    EXPECT_TRUE(env->IsInstanceOf(thrown, env->FindClass("java/lang/IllegalStateException")));

    // Long answers are cut to the server's buffers.
    char longName[501];
    std::memset(longName, 'x', sizeof longName);
    EXPECT_EQ(Fn<THas>("OmAppDoesAppHaveLoginContext")("LongContext", &attributes, longName), 1);
    // The name's buffer counts as 500 bytes: 499 characters and the terminator.
    EXPECT_EQ(std::string(longName, 500), std::string(499, 'N') + '\0');
    // Ten characters and the terminator. The server makes its buffer from this answer, so the list
    // that follows has to keep to it.
    EXPECT_EQ(Fn<TSize>("OmAppGetLoginContextListSize")("LongContext", &attributes), 11);
    std::string longList(12, 'x');
    Fn<TList>("OmAppGetLoginContextList")("LongContext", &attributes, longList.data());  // now 20 characters
    // The list has grown to 20 characters since its size was asked. It is cut to the ten promised,
    // and the twelfth byte stays 'x'.
    EXPECT_EQ(longList, std::string(10, 'C') + '\0' + 'x');
}

// A handle is bound to the map that the host made for it, once: another map
// made with it is refused, and the question's end invalidates the first.
TEST_F(TPluginTest, ASecondMapBoundToAHandleIsRefused)
{
    Load(WithApps({kRebinder}));
    TOmAttributeMap attributes;
    char name[501] = {};
    // The factory tries, during this question, to bind a second map to the handle. The Java fields
    // read below hold what came of it.
    EXPECT_EQ(Fn<int(const char*, IOmAttributes*, char*)>("OmAppDoesAppHaveLoginContext")("Rebinder", &attributes,
                                                                                        name),
              0);
    JNIEnv* env = Env();
    const jclass rebinder = env->FindClass("apps/OddFactories$Rebinder");
    const auto field = [&](const char* name, const char* type) {
        return env->GetStaticObjectField(rebinder, env->GetStaticFieldID(rebinder, name, type));
    };
    const jobject first = field("first", "Lcom/ombrels/api/VariableMap;");
    const jint handle = env->CallStaticIntMethod(
        rebinder, env->GetStaticMethodID(rebinder, "handleOf", "(Lcom/ombrels/api/VariableMap;)I"), first);
    ExpectNoJavaException(env);
    // The question has ended, so the map no longer has a handle to call with.
    EXPECT_EQ(handle, 0);
    // The second map's construction failed, so there is nothing in the field but null.
    EXPECT_EQ(field("second", "Lcom/ombrels/api/VariableMap;"), nullptr);
    EXPECT_EQ(TUtJNIUtils::ToString(env, static_cast<jstring>(field("refused", "Ljava/lang/String;"))),
              "A variable map binds itself once, as the host makes it");
}

TEST_F(TPluginTest, InitialisingTwiceReplacesTheConfigurationOnly)
{
    Load(WithApps({kFull}));
    // One reference is the test's own and the other is held by the plug-in since Load initialised
    // it.
    EXPECT_EQ(Config.References(), 2);
    TTestConfiguration second;
    Fn<void(IOmConfiguration*)>("OmAppInitialize2")(&second);
    // The plug-in gave the first configuration back when it took the second.
    EXPECT_EQ(Config.References(), 1);
    EXPECT_EQ(second.References(), 2);
    // The factory object was not made anew, so the applications listed at the first initialisation
    // stay.
    EXPECT_EQ(Counter.Created("TOjAppFactory"), 1);
    EXPECT_EQ(Fn<int()>("OmAppGetNumAppNames")(), 1);
    Fn<void()>("OmAppFinalize")();
    // Finalising gives back the configuration and destroys the factory object.
    EXPECT_EQ(second.References(), 1);
    EXPECT_EQ(Counter.Live("TOjAppFactory"), 0);
}

TEST_F(TPluginTest, AFailedInitialisationLeavesNoApplicationsAndIsNotRetried)
{
    TJvmSettings settings = WithApps({kFull});
    settings.ClassPath = {OJ_GLOBALS_JAR, OJ_APPS_JAR};  // no classes with natives
    Load(settings);
    // Load has already initialised and failed. This second attempt must change nothing, so the
    // error below is logged once.
    Fn<void(IOmConfiguration*)>("OmAppInitialize2")(&Config);
    EXPECT_EQ(Fn<int()>("OmAppGetNumAppNames")(), 0);
    EXPECT_EQ(CountLog("TOjAppFactory::Get()->NotifyInitialize()", "ERROR",
                       "Exception while registering native methods for class "),
              1);
    EXPECT_EQ(Counter.Created("TOjAppFactory"), 1);
}

TEST_F(TPluginTest, ASecureConnectionIsRequiredWhenTheQueryFails)
{
    TJvmSettings settings = WithApps({kFull});
    settings.Jvm = "/nonexistent/libjvm.so";
    // With false, Load leaves the initialisation to the first question asked.
    Load(settings, false);
    // The first call initialises, and gets the failure.
    EXPECT_EQ(Fn<TIntOfApp>("OmAppDoesAppRequireSecureConnection")("Full"), 1);
    EXPECT_EQ(Log("OmAppDoesAppRequireSecureConnection").size(), 0u);
    EXPECT_EQ(Fn<int()>("OmAppGetNumAppNames")(), 0);
}

TEST_F(TPluginTest, TwoThreadsCallingFirstShareOneInitialisation)
{
    Load(WithApps({kFull, kMinimal}), false);
    using TCount = int();
    // Looked up before the threads start, so the race is between the two calls alone.
    auto* count = Fn<TCount>("OmAppGetNumAppNames");
    int first = -1;
    int second = -1;
    std::thread a([&] { first = count(); });
    std::thread b([&] { second = count(); });
    a.join();
    b.join();
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 2);
    // Both threads got the full count, and one factory object served them: the later caller waited
    // for the initialisation instead of making its own.
    EXPECT_EQ(Counter.Created("TOjAppFactory"), 1);
}

TEST_F(TPluginTest, AppSettingsReadTheServerConfiguration)
{
    Load(WithApps({kFull}), false);
    Fn<int()>("OmAppGetNumAppNames")();  // the machine, without a configuration
    JNIEnv* env = Env();
    ASSERT_NE(env, nullptr);
    // A null fallback is passed on as a Java null, which is not the same question as an empty
    // text.
    const auto get = [&](const char* key, bool expand, const char* fallback) {
        return CallStaticText(env, "com/ombrels/api/AppSettings", "get",
                              "(Ljava/lang/String;Ljava/lang/String;ZLjava/lang/String;)Ljava/lang/String;",
                              TUtJNIUtils::NewString(env, "Full"), TUtJNIUtils::NewString(env, key),
                              expand ? JNI_TRUE : JNI_FALSE, fallback ? TUtJNIUtils::NewString(env, fallback) : nullptr);
    };
    Config.Set("Full", "Short", std::string(31, 's'));
    // The value is there, but the plug-in has no configuration yet, so the caller's fallback is
    // answered.
    EXPECT_EQ(get("Short", false, "before"), "before");
    EXPECT_EQ(get("Short", false, nullptr), "");
    // The configuration records the buffer sizes it is asked with. An empty list proves that it
    // was not asked at all.
    EXPECT_TRUE(Config.TakeSizes().empty());

    Fn<void(IOmConfiguration*)>("OmAppInitialize2")(&Config);
    EXPECT_EQ(get("Short", false, nullptr), std::string(31, 's'));
    // 31 characters and the terminator just fit the first buffer of 32, so there is one request.
    EXPECT_EQ(Config.TakeSizes(), std::vector<int>{32});
    // Stored under "<default>" and not under "Full": an application without a value of its own
    // reads this one.
    Config.Set("<default>", "Long", std::string(45, 'l'));
    EXPECT_EQ(get("Long", false, nullptr), std::string(45, 'l'));
    // 45 characters do not fit 32 bytes, so a second request follows with exactly 46, the text and
    // its terminator.
    EXPECT_EQ(Config.TakeSizes(), (std::vector<int>{32, 46}));
    ::setenv("OJ_FIXTURE_VARIABLE", "expanded", 1);
    Config.Set("Full", "Path", "a%OJ_FIXTURE_VARIABLE%b");
    // Names between percent signs are replaced from the environment only when the caller asks for
    // it. Without that, the text comes back as stored.
    EXPECT_EQ(get("Path", true, nullptr), "aexpandedb");
    EXPECT_EQ(get("Path", false, nullptr), "a%OJ_FIXTURE_VARIABLE%b");
    EXPECT_EQ(get("Absent", false, "fallback"), "fallback");
}
