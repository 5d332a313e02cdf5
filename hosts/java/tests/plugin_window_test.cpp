// Java windows and components of a Java application, driven as the server
// drives the framework, against the session record.
#include "plugin_fixture.h"

#include "om/AttributeMap.h"
#include "om/BinaryFileStream.h"
#include "om/IOmHostApp.h"
#include "omtest/RecordingSession.h"

#include <algorithm>

using namespace oj_test;

namespace {

using TLines = std::vector<std::string>;

class TWindowTest : public TPluginTest {
protected:
    void SetUp() override
    {
        TPluginTest::SetUp();
        Load(WithApps({"apps.Windows"}));
        Attributes.SetText("AppName", "Windows");
    }

    // The server's attach; a started application has its windows on the client.
    void Attach(bool start = true)
    {
        App = CreateApp("Windows", &Session);
        ASSERT_NE(App, nullptr);
        App->SetSession(&Session);
        App->SetAttributes(&Attributes);
        if (start) {
            App->Reset();
            App->Start();
        }
        // The test's thread calls the natives as the application's own.
        const jint handle = TUtJNIUtils::CallMethod(Env(), JavaApp(), "getHandle", "()I", 'I').i;
        ExpectNoJavaException(Env());
        ActFor(handle);
    }
    void Detach()
    {
        ActFor(0);
        App->Stop();
        App->SetSession(nullptr);
        App->SetAttributes(nullptr);
        EXPECT_EQ(App->Release(), 0);
        App = nullptr;
    }

    std::string JavaCalls() { return CallStaticText(Env(), "apps/Windows", "takeCalls", "()Ljava/lang/String;"); }
    TLines TakeSession()
    {
        TLines calls = Session.Calls();
        Session.Clear();
        return calls;
    }
    void SetThrowing(const char* names)
    {
        JNIEnv* env = Env();
        const jclass type = env->FindClass("apps/Windows");
        env->SetStaticObjectField(type, env->GetStaticFieldID(type, "throwing", "Ljava/lang/String;"),
                                  TUtJNIUtils::NewString(env, names));
    }
    jobject Field(jobject object, const char* name, const char* signature)
    {
        JNIEnv* env = Env();
        const jclass type = env->GetObjectClass(object);
        return env->GetObjectField(object, env->GetFieldID(type, name, signature));
    }
    jobject JavaApp()
    {
        JNIEnv* env = Env();
        const jclass type = env->FindClass("apps/Windows");
        return env->GetStaticObjectField(type, env->GetStaticFieldID(type, "last", "Lapps/Windows$App;"));
    }
    jobject MainWindow() { return Field(JavaApp(), "main", "Lapps/Windows$Probe;"); }
    jobject Item(jobject window, const char* name) { return Field(window, name, "Lapps/Windows$Item;"); }
    jvalue Call(jobject object, const char* method, const char* signature, char type, ...)
    {
        JNIEnv* env = Env();
        va_list arguments;
        va_start(arguments, type);
        const jvalue value = TUtJNIUtils::CallMethodV(env, object, method, signature, type, arguments);
        va_end(arguments);
        ExpectNoJavaException(env);
        return value;
    }
    jstring Text(const std::string& text) { return TUtJNIUtils::NewString(Env(), text); }
    jobject Open(bool frame, const char* name)
    {
        return Call(JavaApp(), "open", "(ZLjava/lang/String;)Lapps/Windows$Probe;", 'L', frame ? JNI_TRUE : JNI_FALSE,
                    Text(name))
            .l;
    }
    jint Handle(jobject object) { return Call(object, "getHandle", "()I", 'I').i; }
    // The class name of what a native raised when called with the handle, "" for nothing.
    std::string Refusal(jobject object, const char* method, jint handle)
    {
        JNIEnv* env = Env();
        const jstring answer = static_cast<jstring>(
            TUtJNIUtils::CallMethod(env, object, method, "(I)Ljava/lang/String;", 'L', handle).l);
        ExpectNoJavaException(env);
        return TUtJNIUtils::ToString(env, answer);
    }

    omtest::TRecordingSession Session{0x10013};
    TOmAttributeMap Attributes;
    IOmHostApp* App = nullptr;
};

bool Has(const TLines& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace

TEST_F(TWindowTest, AWindowIsDescribedStartedDrivenAndDestroyed)
{
    Attach();
    const TLines created = TakeSession();
    ASSERT_GE(created.size(), 4u) << testing::PrintToString(created);
    EXPECT_EQ(created[0],
              "CreateWindowType|Probe|:1:Label:one:1,2:3,4:L\n:second:TextField:two:1,2:3,4:L\n");
    EXPECT_EQ(created[1], "CreateWindow|MainWindow|Probe|-1|-1|0|0|main");
    EXPECT_TRUE(Has(created, "SendPacket"));
    EXPECT_EQ(created.back(), "SetComponentAttribute|MainWindow|MainPanel|f|B");
    EXPECT_EQ(JavaCalls(), "addComponents|main\nstart|main");

    // Client events; values of any bytes reach Java as text.
    // The main panel took tag "0".
    App->ComponentValueChanged("MainWindow", "1", "v\xff");
    App->ComponentAttributeChanged("MainWindow", "second", "color", "red");
    App->ComponentAction("MainWindow", "1", "Click", "x");
    App->ComponentAction("Nowhere", "0", "Click", "x");
    EXPECT_EQ(JavaCalls(), "value|1|v\xef\xbf\xbd\nattribute|second|color|red\naction|1|Click|x");

    // Window natives against the session record.
    const jobject window = MainWindow();
    Call(window, "setTitle", "(Ljava/lang/String;)V", 'V', Text("renamed"));
    Call(window, "locate", "(IIII)V", 'V', 5, 6, 7, 8);
    Call(window, "print", "(Ljava/lang/String;)V", 'V', nullptr);
    Call(window, "flush", "()V", 'V');
    EXPECT_EQ(TakeSession(), (TLines{"Print|MainWindow|", "SendPacket"}));
    EXPECT_EQ(Call(window, "getProtocolVersion", "()I", 'I').i, 0x10013);
    EXPECT_EQ(TUtJNIUtils::ToString(Env(), static_cast<jstring>(
                                               Call(window, "getSpecification", "()Ljava/lang/String;", 'L').l)),
              ":1:Label:one:1,2:3,4:L\n:second:TextField:two:1,2:3,4:L\n");
    JNIEnv* env = Env();
    const jobject second = Call(window, "getComponent", "(Ljava/lang/String;)Lcom/ombrels/api/Component;", 'L',
                                Text("second"))
                               .l;
    EXPECT_TRUE(env->IsSameObject(second, Item(window, "second")));
    EXPECT_EQ(Call(window, "getComponent", "(Ljava/lang/String;)Lcom/ombrels/api/Component;", 'L', Text("none")).l,
              nullptr);
    App->Reset();
    EXPECT_TRUE(Has(TakeSession(), "CreateWindow|MainWindow|Probe|5|6|7|8|renamed"));

    // A component made for the window and never added goes with it.
    CallStaticText(env, "apps/Windows", "unadded", "(Lcom/ombrels/api/Window;)Ljava/lang/String;", window);
    ExpectNoJavaException(env);
    Detach();
    const std::string calls = JavaCalls();
    EXPECT_EQ(calls.rfind("stop|main\ninvalidate|main\n", 0), 0u) << calls;
    // Each added component once (the order is the window's to choose).
    EXPECT_TRUE(calls == "stop|main\ninvalidate|main\ninvalidate|1\ninvalidate|second" ||
                calls == "stop|main\ninvalidate|main\ninvalidate|second\ninvalidate|1")
        << calls;
    EXPECT_EQ(Counter.Created("TOjComponent"), 4);  // two items, the main panel, the unadded label
    EXPECT_EQ(Counter.Live("TOjComponent"), 0);
    EXPECT_EQ(Counter.Live("TOjWindow"), 0);
}

// A value the client reports reaches Java where Java can observe it (a
// listener, or a class that overrides what receives values), whenever the
// component was made; every component keeps it for getValue().
TEST_F(TWindowTest, ReportedValuesReachJavaWhereSomethingHearsThem)
{
    Attach(false);
    JNIEnv* env = Env();
    const jclass windows = env->FindClass("apps/Windows");
    // Made before the window is on the client.
    const jobject quiet = env->CallStaticObjectMethod(
        windows, env->GetStaticMethodID(windows, "hearing", "(Lcom/ombrels/api/Window;)Lapps/Windows$Quiet;"),
        MainWindow());
    ExpectNoJavaException(env);
    App->Reset();
    App->Start();
    JavaCalls();

    for (const char* tag : {"fired", "inherited", "listened", "quiet"})
        App->ComponentValueChanged("MainWindow", tag, "a");
    EXPECT_EQ(JavaCalls(), "fired|fired|a\nvalue|inherited|a\nheard|listened|a");
    const auto value = [&] {
        return TUtJNIUtils::ToString(env,
                                     static_cast<jstring>(Call(quiet, "getValue", "()Ljava/lang/String;", 'L').l));
    };
    EXPECT_EQ(value(), "a");

    // A listener added by a listener hears the values after the one it came with.
    App->ComponentValueChanged("MainWindow", "listened", "add");
    App->ComponentValueChanged("MainWindow", "listened", "b");
    EXPECT_EQ(JavaCalls(), "heard|listened|add\nheard|listened|b\nlater|listened|b");

    // A listener added later hears the values from then on.
    App->ComponentValueChanged("MainWindow", "quiet", "b");
    EXPECT_EQ(JavaCalls(), "");
    EXPECT_EQ(value(), "b");
    Call(quiet, "listen", "()V", 'V');
    App->ComponentValueChanged("MainWindow", "quiet", "c");
    EXPECT_EQ(JavaCalls(), "checked|quiet\nheard|quiet|c");
    EXPECT_EQ(value(), "c");
    Detach();
}

// A modal dialog says so with its definition; ending the modality is sent at once.
TEST_F(TWindowTest, AModalWindowSaysSoWithItsDefinition)
{
    Attach();
    TakeSession();
    const jobject dialog = Call(JavaApp(), "openModal", "(Ljava/lang/String;)Lapps/Windows$Probe;", 'L', Text("d"))
                               .l;
    const TLines types = Session.Calls("CreateWindowType|");
    ASSERT_EQ(types.size(), 1u) << testing::PrintToString(Session.Calls());
    EXPECT_NE(types[0].find(":WC::0,0:0,0:L\n::A:modal:1\n"), std::string::npos) << types[0];
    EXPECT_TRUE(Call(dialog, "isModal", "()Z", 'Z').z);
    TakeSession();
    Call(dialog, "setModal", "(Z)V", 'V', JNI_FALSE);
    const TLines ended = TakeSession();
    ASSERT_EQ(ended.size(), 1u) << testing::PrintToString(ended);
    EXPECT_EQ(ended[0].rfind("SetComponentAttribute|D", 0), 0u) << ended[0];
    EXPECT_NE(ended[0].find("|modal|0"), std::string::npos) << ended[0];
}

TEST_F(TWindowTest, TokensPagesAndFileNotifications)
{
    Attach();
    const jobject f1 = Open(true, "f1");
    const jobject d2 = Open(false, "d2");
    Open(true, "f3");
    const TLines created = Session.Calls("CreateWindow|");
    EXPECT_EQ(created, (TLines{"CreateWindow|MainWindow|Probe|-1|-1|0|0|main", "CreateWindow|F1|Probe|-1|-1|0|0|f1",
                               "CreateWindow|D2|Probe|-1|-1|0|0|d2", "CreateWindow|F3|Probe|-1|-1|0|0|f3"}));
    // Pages: the parent's token and the binder panel's tag; a null token is "".
    const jobject binder = Item(f1, "second");
    for (const jstring token : {Text("P7"), jstring{}})
        Call(JavaApp(), "page", "(Ljava/lang/String;Lcom/ombrels/api/Window;Lcom/ombrels/api/Component;)"
             "Lcom/ombrels/api/Window;", 'L', token, f1, binder);
    EXPECT_EQ(Session.Calls("CreatePage"), (TLines{"CreatePage|F1|second|Page|P7", "CreatePage|F1|second|Page|"}));
    EXPECT_TRUE(Has(Session.Calls(), "SetComponentAttribute|P7|MainPanel|visible|1"));
    JavaCalls();

    // The client names the window of a file dialog; only that window's Java
    // object is told. Closing another window from the notification is safe.
    JNIEnv* env = Env();
    env->SetObjectField(d2, env->GetFieldID(env->GetObjectClass(d2), "closes", "Lcom/ombrels/api/Window;"), f1);
    App->ComponentAction("D2", "OpenDialog", "chosen.txt", "");
    App->ComponentAction("D2", "FileSent", "sent.txt", "");
    App->ComponentAction("F1", "OpenDialog", "gone.txt", "");
    const std::string calls = JavaCalls();
    EXPECT_EQ(calls.rfind("chosen|d2|chosen.txt\n", 0), 0u) << calls;
    EXPECT_NE(calls.find("invalidate|f1"), std::string::npos) << calls;
    EXPECT_NE(calls.find("sent|d2|sent.txt"), std::string::npos) << calls;
    EXPECT_EQ(calls.find("gone.txt"), std::string::npos) << calls;
    EXPECT_TRUE(Has(Session.Calls(), "DestroyWindow|F1"));
    Detach();
    EXPECT_EQ(Counter.Live("TOjWindow"), 0);
    EXPECT_EQ(Counter.Live("TOjComponent"), 0);
}

TEST_F(TWindowTest, HandlesThatNameNoLivePeerOfTheKindAreRefused)
{
    Attach();
    const jobject window = MainWindow();
    const jobject item = Item(window, "second");
    const jint component = Handle(item);
    const int made = Counter.Created("TOjComponent");
    for (const jint handle : {jint{0}, component, Handle(window) ^ (1 << 18)}) {
        EXPECT_EQ(Refusal(window, "flushWith", handle), "java.lang.IllegalStateException") << handle;
        EXPECT_EQ(Refusal(item, "createWith", handle), "java.lang.IllegalStateException") << handle;
    }
    EXPECT_EQ(Counter.Created("TOjComponent"), made);
    EXPECT_EQ(Refusal(window, "flushWith", Handle(window)), "");
    const jint stale = Handle(window);
    Detach();
    EXPECT_EQ(Refusal(window, "flushWith", stale), "java.lang.IllegalStateException");
}

TEST_F(TWindowTest, ComponentNativesReachTheFrameworkAndTheSession)
{
    Attach();
    const jobject window = MainWindow();
    const jobject first = Item(window, "first");
    const jobject second = Item(window, "second");
    JNIEnv* env = Env();
    Session.Clear();

    // A value reset sends nothing; the framework's reset sends a changed one.
    Call(first, "resetValue", "(Ljava/lang/String;)V", 'V', Text(""));
    Call(first, "reset", "()V", 'V');
    EXPECT_EQ(TakeSession(), TLines{});
    Call(first, "resetValue", "(Ljava/lang/String;)V", 'V', Text("new"));
    EXPECT_EQ(TakeSession(), TLines{});
    Call(first, "reset", "()V", 'V');
    EXPECT_EQ(TakeSession(), (TLines{"SetComponentValue|MainWindow|1|new|1|1"}));
    EXPECT_EQ(TUtJNIUtils::ToString(env, static_cast<jstring>(Call(first, "getValue", "()Ljava/lang/String;", 'L').l)),
              "new");

    // Before it is live, an item list waits with the component's stored changes.
    const jclass windows = env->FindClass("apps/Windows");
    const jobject fresh = env->CallStaticObjectMethod(
        windows, env->GetStaticMethodID(windows, "fresh", "(Lcom/ombrels/api/Window;)Lapps/Windows$Item;"), window);
    ExpectNoJavaException(env);
    const jobjectArray one = env->NewObjectArray(1, env->FindClass("java/lang/String"), Text("q"));
    Call(fresh, "setItems", "([Ljava/lang/String;)V", 'V', one);
    Call(window, "add", "(Lcom/ombrels/api/Component;)V", 'V', fresh);
    EXPECT_EQ(TakeSession(), TLines{});
    App->Reset();
    EXPECT_TRUE(Has(TakeSession(), "SetComponentAttribute|MainWindow|fresh|items|q"));

    // One scripting name on two components: both carry "$n".
    for (const jobject item : {first, second})
        Call(item, "setScriptingName", "(Ljava/lang/String;)V", 'V', Text("n"));
    // Item lists go through the session's formatting; a null element is "".
    const jclass text = env->FindClass("java/lang/String");
    const jobjectArray items = env->NewObjectArray(3, text, nullptr);
    env->SetObjectArrayElement(items, 0, Text("a"));
    env->SetObjectArrayElement(items, 2, Text("b,c"));
    Call(second, "setItems", "([Ljava/lang/String;)V", 'V', items);
    Call(second, "setItems", "([Ljava/lang/String;)V", 'V', nullptr);
    EXPECT_EQ(TakeSession(), (TLines{"SetComponentAttribute|MainWindow|1|$n|n",
                                     "SetComponentAttribute|MainWindow|second|$n|n",
                                     "SetComponentAttribute|MainWindow|second|items|a,,b\\,c",
                                     "SetComponentAttribute|MainWindow|second|items|"}));
    // 2,000 items reach the client whole.
    const jobjectArray many = env->NewObjectArray(2000, text, Text("item-nine"));
    Call(second, "setItems", "([Ljava/lang/String;)V", 'V', many);
    const TLines sent = TakeSession();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(std::count(sent[0].begin(), sent[0].end(), ','), 1999);
    EXPECT_GT(sent[0].size(), 20000u);

    // Deleting a component that the window holds: invalidated at once, and the
    // window does not destroy it again.
    JavaCalls();
    Call(first, "delete", "()V", 'V');
    EXPECT_EQ(JavaCalls(), "invalidate|1");
    Call(first, "delete", "()V", 'V');  // its handle is 0 now: nothing
    App->ComponentAction("MainWindow", "1", "Click", "x");
    EXPECT_EQ(JavaCalls(), "");
    Detach();
    const std::string calls = JavaCalls();
    EXPECT_EQ(calls.find("invalidate|1"), std::string::npos) << calls;
    EXPECT_EQ(Counter.Live("TOjComponent"), 0);
}

TEST_F(TWindowTest, JavaExceptionsFailTheFrameworkOperationOrAreLogged)
{
    struct TCase {
        const char* Throwing;
        const char* Context;  // of the WARNINGs
        int Warnings;
        bool Fatal;
    };
    // The first describes the window type, which every later window then shares.
    const TCase cases[] = {
        {"getSpecification,isContainer,action", "TOjComponent invoking getSpecification() on a Component", 2, false},
        {"start", "TOjWindow invoking start() on a window.", 1, true},
        {"addComponents", "TOjWindow invoking addComponents() on a window.", 1, true},
        {"generateTypeString", "TOjWindow invoking generateTypeString() on a window.", 1, true},
        {"stop", "TOjWindow invoking stop() on a window.", 1, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Throwing);
        const std::string warning = std::string("Java exception while ") + c.Context;
        const int before = CountLog("TUtJNIUtils", "WARNING", warning);
        SetThrowing(c.Throwing);
        Session.Clear();
        Attach();
        App->ComponentAction("MainWindow", "1", "Click", "x");
        if (std::string(c.Throwing) == cases[0].Throwing) {
            // "unknownSpec" for each component, and isContainer reads false:
            // both stay in the window's order.
            EXPECT_EQ(Session.Calls("CreateWindowType"), TLines{"CreateWindowType|Probe|unknownSpecunknownSpec"});
            EXPECT_EQ(CountLog("TUtJNIUtils", "WARNING",
                               "Java exception while TOjComponent invoking action() on a Component"),
                      1);
        }
        Detach();
        EXPECT_EQ(CountLog("TUtJNIUtils", "WARNING", warning), before + c.Warnings);
        EXPECT_EQ(Session.Calls("ShowErrorDialog").size(), c.Fatal ? 1u : 0u);
        SetThrowing("");
    }
    EXPECT_EQ(Counter.Live("TOjWindow"), 0);
    EXPECT_EQ(Counter.Live("TOjComponent"), 0);
}

// The Java window's own state in the session's persistence stream: its bytes
// as field 999, an empty array as field 998 with "x", null as field 997.
TEST_F(TWindowTest, TheJavaWindowsStateIsStoredAndRetrieved)
{
    Attach();
    JNIEnv* env = Env();
    const jclass windows = env->FindClass("apps/Windows");
    const jfieldID stored = env->GetStaticFieldID(windows, "stored", "[B");
    const std::string path = Sandbox.Dir() + "/session.ser";
    const auto roundTrip = [&](jbyteArray bytes) {
        env->SetStaticObjectField(windows, stored, bytes);
        {
            TOmBinaryFileWriter writer(path);
            EXPECT_TRUE(App->Store(&writer));
        }
        JavaCalls();
        TOmBinaryFileReader reader(path);
        return App->Retreive(&reader);
    };
    jbyteArray bytes = env->NewByteArray(3);
    env->SetByteArrayRegion(bytes, 0, 3, reinterpret_cast<const jbyte*>("abc"));
    EXPECT_TRUE(roundTrip(bytes));
    EXPECT_EQ(JavaCalls(), "retrieve|3|abc");
    EXPECT_TRUE(roundTrip(env->NewByteArray(0)));
    EXPECT_EQ(JavaCalls(), "retrieve|0|");
    {
        TOmBinaryFileReader reader(path);
        ASSERT_TRUE(reader.FindRecord(998));
        ASSERT_EQ(reader.GetLength(), 1);
        EXPECT_EQ(reader.GetData()[0], 'x');
    }
    // Null keeps nothing: a field of its own says so, and Java is not asked
    // at the read; the session is read back all the same.
    EXPECT_TRUE(roundTrip(nullptr));
    EXPECT_EQ(JavaCalls(), "");
    {
        TOmBinaryFileReader reader(path);
        ASSERT_TRUE(reader.FindRecord(997));
        EXPECT_EQ(reader.GetLength(), 0);
    }
    Detach();
}

// A stored session names its windows; the Java application makes them anew.
TEST_F(TWindowTest, StoredWindowsAreMadeByTheJavaApplication)
{
    JNIEnv* env = Env();
    const jclass windows = env->FindClass("apps/Windows");
    env->SetStaticObjectField(windows, env->GetStaticFieldID(windows, "stored", "[B"), env->NewByteArray(0));
    Attach();
    const std::string path = Sandbox.Dir() + "/session.ser";
    {
        TOmBinaryFileWriter writer(path);
        EXPECT_TRUE(App->Store(&writer));
    }
    Detach();
    env->SetStaticBooleanField(windows, env->GetStaticFieldID(windows, "restoring", "Z"), JNI_TRUE);
    for (const bool tokenZero : {false, true}) {
        SCOPED_TRACE(tokenZero);
        env->SetStaticBooleanField(windows, env->GetStaticFieldID(windows, "tokenZero", "Z"),
                                   tokenZero ? JNI_TRUE : JNI_FALSE);
        JavaCalls();
        Attach(false);
        TOmBinaryFileReader reader(path);
        EXPECT_EQ(App->Retreive(&reader), !tokenZero);
        const std::string calls = JavaCalls();
        EXPECT_EQ(calls.rfind(tokenZero ? "factory|MainWindow|Probe"
                                        : "factory|MainWindow|Probe\naddComponents|restored",
                              0),
                  0u)
            << calls;
        Detach();
    }
    // The window whose handle Java never gave goes with its application; its
    // natives are refused then.
    EXPECT_EQ(Counter.Live("TOjWindow"), 0);
    const jobject orphan = MainWindow();
    EXPECT_EQ(Refusal(orphan, "flushWith", Handle(orphan)), "java.lang.IllegalStateException");
}

// Without a main panel of its own, a window takes the framework's default.
TEST_F(TWindowTest, AWindowWithoutItsMainPanelTakesTheDefault)
{
    JNIEnv* env = Env();
    const jclass windows = env->FindClass("apps/Windows");
    env->SetStaticBooleanField(windows, env->GetStaticFieldID(windows, "noMainPanel", "Z"), JNI_TRUE);
    Attach();
    EXPECT_EQ(CountLog("java_host", "WARNING", "Window MainWindow has no main panel of its own (handle 0x00000000)"),
              1);
    const TLines calls = Session.Calls();
    EXPECT_TRUE(Has(calls, "SetComponentAttribute|MainWindow|MainPanel|f|B")) << testing::PrintToString(calls);
    EXPECT_EQ(JavaCalls(), "addComponents|main\nstart|main");
    Detach();
    EXPECT_EQ(Counter.Live("TOjComponent"), 0);
}
