// JNI helpers and peers against the real machine.
#include "jvm_fixture.h"

#include "oj/Peer.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <thread>

using oj_test::CallStatic;
using oj_test::CallStaticText;
using oj_test::TJvmSettings;
using oj_test::TJvmTest;
using oj_test::Units;

namespace {

// Its table names two methods that fixture/Target has and one, "missing", that it lacks, so that
// both outcomes of a lookup can be tested.
class TTestPeer : public TOjPeer {
public:
    const TOjCallbackRow* GetCallbackTable(int& count) override
    {
        // Static, because the caller receives a pointer to the rows and reads them after this
        // function has returned.
        static const TOjCallbackRow table[] = {{"i", "(I)I"}, {"missing", "()V"}, {"v", "()V"}};
        count = 3;
        return table;
    }
    // What the native `resolve` returns for this peer, seen by the tests as "resolved 7".
    jint Value = 7;
};

// Returns a local reference that belongs to the caller; only the class reference is dropped here.
jobject NewTarget(JNIEnv* env)
{
    const jclass type = env->FindClass("fixture/Target");
    const jobject target = env->NewObject(type, env->GetMethodID(type, "<init>", "()V"));
    oj_test::ExpectNoJavaException(env);
    env->DeleteLocalRef(type);
    return target;
}

// The body of fixture.Probe.resolve. A handle that reaches no live Window peer makes
// TOjRequiredPeer throw, and OjGuardNative turns that into a Java exception, so no C++ exception
// crosses Java frames.
jint JNICALL Resolve(JNIEnv* env, jclass, jint handle)
{
    return OjGuardNative(env, "resolve", [&] {
        const TOjRequiredPeer<TTestPeer> peer(handle, TOjPeerKind::Window);
        return peer->Value;
    });
}

// Throws one kind of C++ exception for each number: the host's own, a standard one, and an int
// that has no message at all. Other numbers return normally.
void JNICALL Guarded(JNIEnv* env, jclass, jint what)
{
    OjGuardNative(env, "guarded", [&] {
        switch (what) {
        case 0: throw EExLogic("from the host");
        case 1: throw std::bad_alloc();
        case 2: throw 42;
        default: break;
        }
    });
}

void RegisterTestNatives(TOjJvm* jvm)
{
    // JNINativeMethod has plain char* fields, hence the casts. The count passed below must match
    // the number of rows.
    JNINativeMethod natives[] = {
        {const_cast<char*>("resolve"), const_cast<char*>("(I)I"), reinterpret_cast<void*>(&Resolve)},
        {const_cast<char*>("guarded"), const_cast<char*>("(I)V"), reinterpret_cast<void*>(&Guarded)},
    };
    jvm->RegisterNatives("fixture/Probe", natives, 2);
}

// The Java side answers "resolved N", or the class name of the exception it caught. The cast keeps
// the handle's bits, so one above 0x7FFFFFFF travels as a negative int.
std::string CallResolve(JNIEnv* env, uint32_t handle)
{
    return CallStaticText(env, "fixture/Probe", "callResolve", "(I)Ljava/lang/String;", static_cast<jint>(handle));
}

}  // namespace

TEST_F(TJvmTest, CheckJavaExceptionReportsClearsAndPrintsTheStackTrace)
{
    TJvmSettings settings;
    settings.ClassPath = {OJ_FIXTURE_JAR, OJ_API_JAR};  // the project's JavaGlobals
    settings.JavaValues = "\"stderr-file\"=\"" + Sandbox.Dir() + "/stderr.txt\"\n\"stdout-file\"=\"" +
                          Sandbox.Dir() + "/stdout.txt\"\n";
    om_test::WriteFile(Sandbox.Dir() + "/stderr.txt", "kept\n");  // appended to
    TOjJvm* jvm = Start(settings);
    const TOjEnv scope(jvm, nullptr);
    JNIEnv* env = scope.GetEnv();
    // With nothing pending the answer is false and nothing is logged.
    EXPECT_FALSE(TUtJNIUtils::CheckJavaException(env, "idle"));

    // Throw only makes the exception pending; it stays so until the check below reports and clears
    // it.
    env->Throw(static_cast<jthrowable>(
        CallStatic(env, "fixture/Probe", "failure", "(Ljava/lang/String;)Ljava/lang/RuntimeException;",
                   TUtJNIUtils::NewString(env, "boom"))));
    EXPECT_TRUE(TUtJNIUtils::CheckJavaException(env, "testing"));
    EXPECT_FALSE(env->ExceptionCheck());

    const jclass probe = env->FindClass("fixture/Probe");
    // A failed lookup returns null and leaves a NoSuchMethodError pending, which serves as an
    // exception raised by the machine itself.
    EXPECT_EQ(env->GetMethodID(probe, "nothing", "()V"), nullptr);
    // The last argument keeps the report quiet: the exception is still cleared and the answer is
    // still true, but no warning is written. The same lookup is then repeated with a normal
    // report.
    EXPECT_TRUE(TUtJNIUtils::CheckJavaException(env, "quiet", true));
    EXPECT_EQ(env->GetMethodID(probe, "nothing", "()V"), nullptr);
    EXPECT_TRUE(TUtJNIUtils::CheckJavaException(env, "looking up"));

    // An exception that yields no text when it is described. It must still be cleared, and its
    // entry has nothing between "broken: " and the note about the stack trace.
    env->Throw(static_cast<jthrowable>(
        CallStatic(env, "fixture/Probe", "brokenFailure", "()Ljava/lang/RuntimeException;")));
    EXPECT_TRUE(TUtJNIUtils::CheckJavaException(env, "broken"));
    EXPECT_FALSE(env->ExceptionCheck());

    CallStatic(env, "fixture/Probe", "print", "(Ljava/lang/String;)V", TUtJNIUtils::NewString(env, "to stdout"));

    const auto warnings = Log("TUtJNIUtils");
    // Four exceptions were handled but only three are logged, since the one named "quiet" leaves
    // no entry.
    ASSERT_EQ(warnings.size(), 3u) << ::testing::PrintToString(warnings);
    EXPECT_EQ(warnings[0].Level, "WARNING");
    // The entries say where the stack traces went: the stderr-file.
    const std::string trace = " (stack trace in " + Sandbox.Dir() + "/stderr.txt)";
    EXPECT_EQ(warnings[0].Message, "Java exception while testing: java.lang.IllegalStateException: boom" + trace);
    // Only the beginning is compared, as the rest of a NoSuchMethodError's text is the machine's
    // own wording.
    EXPECT_EQ(warnings[1].Message.rfind("Java exception while looking up: java.lang.NoSuchMethodError: nothing", 0), 0u);
    EXPECT_EQ(warnings[2].Message, "Java exception while broken: " + trace);
    const std::string stderrText = om_test::ReadFile(Sandbox.Dir() + "/stderr.txt");
    // "kept" still comes first, which shows that the file was appended to and not replaced.
    EXPECT_EQ(stderrText.rfind("kept\njava.lang.IllegalStateException: boom\n\tat fixture.Probe.failure", 0), 0u)
        << stderrText;
    // The project's JavaGlobals describes the machine.
    EXPECT_NE(Log("JVM").front().Message.find("HotSpot"), std::string::npos) << Log("JVM").front();
    EXPECT_EQ(om_test::ReadFile(Sandbox.Dir() + "/stdout.txt"), "to stdout\n");
}

TEST_F(TJvmTest, LocalFrameThatCannotBePushedThrowsOrLogs)
{
    TOjJvm* jvm = Start();
    const TOjEnv env(jvm, nullptr);
    // Larger than the machine allows for one frame.
    const int capacity = 100000;
    try {
        // With true as the last argument, a frame that cannot be pushed throws from the
        // constructor.
        const TUtJNILocalFrame frame(env.GetEnv(), capacity, true);
        ADD_FAILURE() << "pushed";
    } catch (const EExException& e) {
        EXPECT_STREQ(e.Message(), "OutOfMemoryError - couldn't allocate 100000 references");
    }
    {
        // With false the constructor logs a warning instead, and Failed() is the only sign left to
        // the caller. The machine's own OutOfMemoryError must be cleared by then, or the next JNI
        // call would run with an exception pending.
        const TUtJNILocalFrame frame(env.GetEnv(), capacity, false);
        EXPECT_TRUE(frame.Failed());
        EXPECT_FALSE(env.GetEnv()->ExceptionCheck());
    }
    const om_test::TLogEntry warning{"java_host", "TUtJNILocalFrame", "WARNING",
                                     "OutOfMemoryError - couldn't allocate 100000 references"};
    // Exactly one entry: the throwing form above leaves the report to whoever catches the
    // exception.
    EXPECT_EQ(Log("TUtJNILocalFrame"), std::vector<om_test::TLogEntry>{warning});
    // An ordinary frame can still be pushed after the two failures.
    EXPECT_FALSE(TUtJNILocalFrame(env.GetEnv(), 4, true).Failed());
}

TEST_F(TJvmTest, CallMethodUsesTheCallOfEachTypeLetter)
{
    TOjJvm* jvm = Start();
    const TOjEnv scope(jvm, nullptr);
    JNIEnv* env = scope.GetEnv();
    const jobject target = NewTarget(env);
    auto call = [&](const char* name, const char* signature, char type) {
        // 21 is passed to every method, and those without parameters ignore it. "i" doubles its
        // argument, hence the 42 below.
        const jvalue value = TUtJNIUtils::CallMethod(env, target, name, signature, type, 21);
        oj_test::ExpectNoJavaException(env);
        return value;
    };
    call("v", "()V", 'V');
    EXPECT_EQ(TUtJNIUtils::ToString(env, static_cast<jstring>(call("l", "()Ljava/lang/Object;", 'L').l)), "object");
    EXPECT_EQ(call("z", "()Z", 'Z').z, JNI_TRUE);
    EXPECT_EQ(call("b", "()B", 'B').b, -7);
    // A value that does not fit in one byte, so a result read through too narrow a member would
    // show.
    EXPECT_EQ(call("c", "()C", 'C').c, 0x20AC);
    EXPECT_EQ(call("s", "()S", 'S').s, -300);
    EXPECT_EQ(call("i", "(I)I", 'I').i, 42);
    // Bit 40 lies beyond 32 bits, so a result cut to an int would come back as 0.
    EXPECT_EQ(call("j", "()J", 'J').j, jlong{1} << 40);
    EXPECT_EQ(call("f", "()F", 'F').f, 1.5f);
    EXPECT_EQ(call("d", "()D", 'D').d, 2.25);
    EXPECT_EQ(env->GetArrayLength(static_cast<jarray>(call("a", "()[I", '[').l)), 2);
    // A letter that stands for no type gives a zero value; reading `j` looks at all 64 bits of the
    // union.
    EXPECT_EQ(call("i", "(I)I", 'X').j, 0);

    // A method that does not exist also gives zero, so a caller can tell it from a real 0 only by
    // the pending exception.
    EXPECT_EQ(TUtJNIUtils::CallMethod(env, target, "absent", "()I", 'I').j, 0);
    EXPECT_TRUE(env->ExceptionCheck());  // left for the caller to report
    env->ExceptionClear();
}

TEST_F(TJvmTest, TextsCrossAsStandardUtf8)
{
    TOjJvm* jvm = Start();
    const TOjEnv scope(jvm, nullptr);
    JNIEnv* env = scope.GetEnv();
    // Pairs of UTF-8 bytes and the UTF-16 units Java must see. For U+1F600, taking away 0x10000
    // leaves 0xF600; its upper ten bits, 0x3D, give d83d and its lower ten, 0x200, give de00. In
    // the malformed rows each bad byte becomes one fffd, so the three bytes of an encoded
    // surrogate give three.
    const std::pair<std::string, std::string> toJava[] = {
        {" A~\x7F", "20 41 7e 7f"},                // plain ASCII
        {"a\xC3\xA9\xE2\x82\xAC", "61 e9 20ac"},
        {"\xF0\x9F\x98\x80", "d83d de00"},           // outside the Basic Multilingual Plane
        {std::string("a\0b", 3), "61 0 62"},
        {"\xFF" "a", "fffd 61"},
        {"\xE2\x82", "fffd fffd"},                 // cut short
        {"\xC0\x80", "fffd fffd"},                 // overlong
        {"\xED\xA0\x80", "fffd fffd fffd"},        // an encoded surrogate
    };
    for (const auto& [text, units] : toJava)
        EXPECT_EQ(Units(env, TUtJNIUtils::NewString(env, text)), units) << text;

    // The way back. A surrogate pair joins into one four-byte character, while an unpaired
    // surrogate and a NUL each become U+FFFD, the bytes EF BF BD. The units D7FF and E000 are the
    // nearest neighbours of the surrogate range and must pass unchanged.
    const std::pair<std::vector<jchar>, std::string> fromJava[] = {
        {{0x61, 0xE9, 0x20AC}, "a\xC3\xA9\xE2\x82\xAC"},
        {{0xFF, 0xD7FF, 0xE000}, "\xC3\xBF\xED\x9F\xBF\xEE\x80\x80"},  // around the surrogates
        {{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
        {{0xD800, 0x41}, "\xEF\xBF\xBD" "A"},      // unpaired
        {{0x61, 0, 0x62}, "a\xEF\xBF\xBD" "b"},       // NUL, at which a C text would end
    };
    // Builds the Java string from raw units, because a text sent through NewString could never
    // contain an unpaired surrogate.
    const auto fromUnits = [&](const std::vector<jchar>& units) {
        const jcharArray array = env->NewCharArray(static_cast<jsize>(units.size()));
        env->SetCharArrayRegion(array, 0, static_cast<jsize>(units.size()), units.data());
        return static_cast<jstring>(CallStatic(env, "fixture/Probe", "fromUnits", "([C)Ljava/lang/String;", array));
    };
    for (const auto& [units, text] : fromJava)
        EXPECT_EQ(TUtJNIUtils::ToString(env, fromUnits(units)), text);
    // Around the longest text that is read without being measured first, in
    // characters of three bytes each, and with a NUL at its very end.
    for (const size_t count : {255, 256, 257}) {
        // Three bytes a character, so 256 characters make 768 bytes: a buffer sized by characters
        // alone would be too small.
        std::string text;
        for (size_t i = 0; i < count; ++i)
            text += "\xE2\x82\xAC";
        EXPECT_EQ(TUtJNIUtils::ToString(env, fromUnits(std::vector<jchar>(count, 0x20AC))), text) << count;
        std::vector<jchar> ended(count - 1, 0x20AC);
        ended.push_back(0);
        // The last character is replaced by U+FFFD, which is three bytes long as well, so the
        // total length stays the same.
        EXPECT_EQ(TUtJNIUtils::ToString(env, fromUnits(ended)), text.substr(0, text.size() - 3) + "\xEF\xBF\xBD")
            << count;
    }
    // A null reference reads as an empty text and not as an error.
    EXPECT_EQ(TUtJNIUtils::ToString(env, nullptr), "");

    // "" is Java's own empty string, made once: a local reference to it each time.
    const jstring empty = TUtJNIUtils::NewString(env, "");
    EXPECT_EQ(TUtJNIUtils::ToString(env, empty), "");
    EXPECT_TRUE(env->IsSameObject(empty, TUtJNIUtils::NewString(env, "")));
    // Deleting one local reference must not harm the shared empty string, which the next line asks
    // for again.
    env->DeleteLocalRef(empty);
    EXPECT_EQ(TUtJNIUtils::ToString(env, TUtJNIUtils::NewString(env, "")), "");
}

// A text that comes with every click (an action's name) is made once: each
// call has a local reference of its own to the same string. A client names
// what it likes, so past the few kept, texts are made anew each time.
TEST_F(TJvmTest, KeptTextsAreMadeOnce)
{
    TOjJvm* jvm = Start();
    const TOjEnv scope(jvm, nullptr);
    JNIEnv* env = scope.GetEnv();
    const jstring first = TUtJNIUtils::NewKeptString(env, "Click");
    const jstring again = TUtJNIUtils::NewKeptString(env, "Click");
    EXPECT_TRUE(env->IsSameObject(first, again));
    // Drops the first caller's reference only; `again` has to stay usable.
    env->DeleteLocalRef(first);
    EXPECT_EQ(TUtJNIUtils::ToString(env, again), "Click");
    EXPECT_EQ(TUtJNIUtils::ToString(env, TUtJNIUtils::NewKeptString(env, "a\xC3\xA9")), "a\xC3\xA9");
    EXPECT_EQ(TUtJNIUtils::ToString(env, TUtJNIUtils::NewKeptString(env, "")), "");

    // More names than are kept, so the last of them arrive when there is no room left. Each local
    // reference is deleted at once so that they do not pile up.
    for (int i = 0; i < 100; ++i)
        env->DeleteLocalRef(TUtJNIUtils::NewKeptString(env, "action " + std::to_string(i)));
    const jstring late = TUtJNIUtils::NewKeptString(env, "action 99");
    // Two requests give two different strings, which shows that "action 99" was not kept; its text
    // is still right.
    EXPECT_FALSE(env->IsSameObject(late, TUtJNIUtils::NewKeptString(env, "action 99")));
    EXPECT_EQ(TUtJNIUtils::ToString(env, late), "action 99");
    // "Click" was there before the flood and is still the same object: later names do not push out
    // earlier ones.
    EXPECT_TRUE(env->IsSameObject(again, TUtJNIUtils::NewKeptString(env, "Click")));

    // As a call's argument, a kept text and "" go as the machine's own global
    // references, with no local one made; any other text as a local one.
    const TUtJNIStringArgument kept(env, "Click", true);
    EXPECT_EQ(env->GetObjectRefType(kept.Get()), JNIGlobalRefType);
    EXPECT_TRUE(env->IsSameObject(kept.Get(), again));
    // Null and "" are treated alike, and even with `keep` false both give the shared empty string.
    for (const char* none : {static_cast<const char*>(nullptr), ""}) {
        const TUtJNIStringArgument empty(env, none, false);
        EXPECT_EQ(env->GetObjectRefType(empty.Get()), JNIGlobalRefType);
        EXPECT_EQ(TUtJNIUtils::ToString(env, empty.Get()), "");
    }
    for (const bool keep : {true, false}) {
        // Asking to keep a text has no effect once the places are taken, so both values of `keep`
        // end in a local reference.
        const TUtJNIStringArgument other(env, "action 99", keep);  // past the few kept
        EXPECT_EQ(env->GetObjectRefType(other.Get()), JNILocalRefType);
        EXPECT_EQ(TUtJNIUtils::ToString(env, other.Get()), "action 99");
    }
}

TEST_F(TJvmTest, LastGlobalReferenceReleasedOnAnUnattachedThreadLeavesItUnattached)
{
    TOjJvm* jvm = Start();
    JavaVM* vm = jvm->GetJavaVM();
    // Declared outside the inner scope because the holders must outlive the TOjEnv and carry the
    // reference over to another thread.
    TOjGlobalRefHolder first;
    {
        const TOjEnv env(jvm, nullptr);
        first = TOjGlobalRef::Create(env.GetEnv(), NewTarget(env.GetEnv()), vm);
    }
    // Both holders now share one global reference, and only the second Reset below lets go of it.
    TOjGlobalRefHolder second = first;
    // A new native thread, which the machine does not know. Releasing a global reference needs a
    // JNIEnv, and this thread has none of its own.
    std::thread([&] {
        first.Reset();  // not the last
        second.Reset();
        JNIEnv* env = nullptr;
        // Whatever the release needed for its JNI call, the thread must be unattached again
        // afterwards.
        EXPECT_EQ(vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_2), JNI_EDETACHED);
    }).join();
    EXPECT_TRUE(Log("java_host").empty());
}

TEST_F(TJvmTest, PeerLooksItsCallbacksUp)
{
    TOjJvm* jvm = Start();
    const TOjEnv env(jvm, nullptr);
    TTestPeer peer;
    const jobject target = NewTarget(env.GetEnv());
    // Comes before the lookups, since the callbacks are looked for in the class of this object.
    peer.SetJavaObject(env.GetEnv(), target);
    EXPECT_TRUE(env.GetEnv()->IsSameObject(peer.GetJavaObject(), target));
    ASSERT_NE(peer.GetCallback("i"), nullptr);
    EXPECT_NE(peer.GetCallback("v"), nullptr);
    // Listed in the table but absent from the Java class: the lookup gives null and leaves the one
    // warning compared at the end.
    EXPECT_EQ(peer.GetCallback("missing"), nullptr);
    // Not in the table at all, which gives null without any warning.
    EXPECT_EQ(peer.GetCallback("unknown"), nullptr);
    // Calls through the method ID that was found; `i` doubles its argument, so 5 gives 10.
    EXPECT_EQ(env.GetEnv()->CallIntMethod(peer.GetJavaObject(), peer.GetCallback("i"), 5), 10);
    oj_test::ExpectNoJavaException(env.GetEnv());
    const om_test::TLogEntry warning{"java_host", "java_host", "WARNING",
                                     "Java class has no callback method missing()V"};
    EXPECT_EQ(Log("java_host"), std::vector<om_test::TLogEntry>{warning});
}

TEST_F(TJvmTest, NativesReachOnlyLivePeersOfTheirKind)
{
    TOjJvm* jvm = Start();
    RegisterTestNatives(jvm);
    const TOjEnv scope(jvm, nullptr);
    JNIEnv* env = scope.GetEnv();

    TTestPeer window;
    const uint32_t live = window.RegisterHandle(TOjPeerKind::Window);
    TTestPeer component;
    const uint32_t otherKind = component.RegisterHandle(TOjPeerKind::Component);
    uint32_t stale = 0;
    {
        TTestPeer gone;
        // The peer is destroyed at the end of this block, and only its number is left.
        stale = gone.RegisterHandle(TOjPeerKind::Window);
    }
    EXPECT_EQ(CallResolve(env, live), "resolved 7");
    // Zero, a destroyed peer's handle and a live handle of another kind look the same from Java:
    // each raises IllegalStateException.
    for (uint32_t handle : {0u, stale, otherKind})
        EXPECT_EQ(CallResolve(env, handle), "java.lang.IllegalStateException") << handle;

    // The Java object is told last: by then its handle reaches nothing.
    const jobject target = NewTarget(env);
    const jclass type = env->GetObjectClass(target);
    // Gives the Java object its peer's handle, so that it can try the handle when it is told of
    // the invalidation.
    env->SetIntField(target, env->GetFieldID(type, "handle", "I"), static_cast<jint>(live));
    window.SetJavaObject(env, target);
    window.InvalidateJavaObject();
    const auto invalidated = static_cast<jstring>(
        env->GetObjectField(target, env->GetFieldID(type, "invalidated", "Ljava/lang/String;")));
    // The object stored what its attempt met: the handle was already dead while the notification
    // ran.
    EXPECT_EQ(TUtJNIUtils::ToString(env, invalidated), "java.lang.IllegalStateException");
    // The peer itself still exists here, so it is the invalidation, and not destruction, that
    // ended the handle.
    EXPECT_EQ(CallResolve(env, live), "java.lang.IllegalStateException");
}

TEST_F(TJvmTest, NativeGuardTurnsCppExceptionsIntoJavaOnes)
{
    TOjJvm* jvm = Start();
    RegisterTestNatives(jvm);
    const TOjEnv env(jvm, nullptr);
    // The host's exception keeps its message in a RuntimeException, and bad_alloc becomes Java's
    // OutOfMemoryError with the text of what(). The thrown int has no text, so the name given to
    // OjGuardNative says where it came from. Case 3 throws nothing and must leave no Java
    // exception behind.
    const std::pair<int, std::string> cases[] = {
        {0, "java.lang.RuntimeException: from the host"},
        {1, "java.lang.OutOfMemoryError: std::bad_alloc"},
        {2, "java.lang.RuntimeException: Unknown exception in guarded"},
        {3, "none"},
    };
    for (const auto& [what, thrown] : cases)
        EXPECT_EQ(CallStaticText(env.GetEnv(), "fixture/Probe", "callGuarded", "(I)Ljava/lang/String;", what), thrown);
}
