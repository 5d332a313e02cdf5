#include "oj/Jvm.h"


#include "om/ConsoleOutput.h"
#include "om/FatalSignal.h"
#include "om/Format.h"
#include "om/HostConfiguration.h"
#include "om/StopGrace.h"
#include "om/Striped.h"
#include "om/SystemLog.h"
#include "om/TestPause.h"
#include "om/Thread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

const char kUnknownJavaException[] = "Unknown exception calling JavaGlobals.initialize(String)";
const char kCouldNotAttach[] = "Could not attach thread to JVM.";
// Longest console output logged per call; the rest is cut.
constexpr size_t kConsoleTextSize = 255;
// How long the non-daemon threads that applications left running get to end
// after the applications were told to stop: a server's stop must stay short.
// The machine's own stop (its shutdown hooks) has what is left of the stop's
// grace (om/StopGrace.h).
constexpr std::chrono::milliseconds kThreadGrace{300};
constexpr std::chrono::milliseconds kThreadPoll{20};
// The Java name of a server thread that the host attaches, before its id.
constexpr char kAttachedName[] = "Ombrelsjava_host-";

std::atomic<TOjJvm*> gInstance{nullptr};
std::atomic<JavaVM*> gRunningVm{nullptr};
std::atomic<bool> gHotSpot{false};
std::atomic<IOmObjectCounter*> gObjectCounter{nullptr};
// Threads inside a call into Java, and whether calls are closed (the machine
// is being destroyed). Outside the machine's object, which the close frees:
// an entry counts itself in before it reads the flag, and the close sets the
// flag before it reads the count, so one of the two sees the other. Counted
// on the thread's own stripe: every call enters.
TOmStripedCount gInside;
std::atomic<bool> gClosed{false};

// The state below is guarded by the creation lock.
TOmMutex& CreationLock()
{
    static TOmMutex* lock = new TOmMutex;  // machine threads may still log at exit
    return *lock;
}
// Set once JNI_CreateJavaVM has been called: the machine cannot be made again.
bool gCreateCalled = false;
std::string gFinalFailure;
// The final failure is the machine's refusal of its settings.
bool gNotMade = false;

struct TConsole {
    std::mutex Lock;
    TOjConsoleLines Lines;
};

TConsole& Console()
{
    static TConsole* console = new TConsole;  // machine threads print until the process ends
    return *console;
}

// Code of this library that threads of a machine left running may still call.
void KeepThisLibrary()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&KeepThisLibrary), &info) != 0 && info.dli_fname != nullptr)
        (void)new TOmSharedLibraryRef(OmLoadSharedLibrary(info.dli_fname));
}

// While JNI_CreateJavaVM runs: what the machine prints (its reason, when it
// cannot be made), under the console's lock, and the settings that made it.
std::atomic<bool> gCreating{false};
std::string gCreationText;
std::string gCreationSettings;
// Longest reason kept.
constexpr size_t kReasonSize = 1000;

// The machine's reason for failing to be made, one line.
std::string TakeCreationReason()
{
    std::string text;
    {
        const std::lock_guard<std::mutex> guard(Console().Lock);
        text.swap(gCreationText);
    }
    std::string reason;
    for (const char c : text) {
        if (c == '\n') {
            if (!reason.empty() && !reason.ends_with("; "))
                reason += "; ";
        } else if (c != '\r') {
            reason += c;
        }
    }
    while (reason.ends_with(" ") || reason.ends_with(";"))
        reason.pop_back();
    return reason;
}

// On the console and at ERROR: the start goes no further without a machine.
std::string ReportCreationFailure(const std::string& failure)
{
    const std::string reason = TakeCreationReason();
    std::string text = failure + (reason.empty() ? "" : ": " + reason) + " (" + gCreationSettings + ")";
    OmLogError("JVM", text);
    OmConsoleWrite(text + "\n", 2);
    return text;
}

// Tests only: OMBREL_TEST_JVM_DESTROY_PAUSE_MS holds the destroying thread
// that long once the machine's object is gone, while other threads go on.
void PauseAfterDestroy()
{
    static const TOmTestPause pause("OMBREL_TEST_JVM_DESTROY_PAUSE_MS");
    pause();
}

// Tests only: OMBREL_TEST_JVM_ENTER_PAUSE_MS holds a thread that the host has
// not attached, as it begins a call into Java, until the machine has been
// destroyed, or that long when it is not.
void PauseBeforeEntering();

// The hooks run on machine threads: nothing may escape them.
jint JNICALL VfprintfHook(FILE*, const char* format, va_list arguments)
{
    char buffer[kConsoleTextSize + 1];
    const int written = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    const std::string_view text(buffer, std::clamp(written, 0, static_cast<int>(kConsoleTextSize)));
    try {
        if (gCreating.load()) {
            const std::lock_guard<std::mutex> guard(Console().Lock);
            if (gCreationText.size() < kReasonSize)
                gCreationText += text;
        }
        if (gHotSpot.load() || text.size() == 1) {
            std::optional<std::string> line;
            {
                const std::lock_guard<std::mutex> guard(Console().Lock);
                line = Console().Lines.Add(text);
            }
            if (line)
                OmLogInfo("JVM", *line);
        } else {
            OmLogInfo("JVM - vfprintfHook", text.ends_with('\n') ? text.substr(0, text.size() - 1) : text);
        }
    } catch (...) {
    }
    return written > static_cast<int>(kConsoleTextSize) ? -1 : written;
}

void JNICALL ExitHook(jint code)
{
    char text[40];
    std::snprintf(text, sizeof text, "Exit code:  %d", static_cast<int>(code));
    OmLogInfo("JVM - exitHook", text);
    // The machine ends the process as it fails to start: say why first.
    if (gCreating.load()) {
        try {
            ReportCreationFailure(OmFormatString("Could not create the JVM - it ended the process with code %d",
                                                 static_cast<int>(code)));
        } catch (...) {
        }
    }
}

void JNICALL AbortHook()
{
    OmLogInfo("JVM - abortHook", "");
    if (gCreating.load()) {
        try {
            ReportCreationFailure("Could not create the JVM - it ended the process");
        } catch (...) {
        }
    }
}

// The machine's own message for the first -XX: option among the options that
// it has no flag of (HostConsole.unknownVmOption); empty for none.
std::string UnknownOption(JNIEnv* env, const std::vector<std::string>& options)
{
    std::string names;
    for (const std::string& option : options)
        if (option.starts_with("-XX:") && option.size() > 4) {
            std::string name = option.substr(4);
            if (name[0] == '+' || name[0] == '-')
                name.erase(0, 1);
            names += name.substr(0, name.find('=')) + " ";
        }
    if (names.empty())
        return {};
    const TUtJNILocalFrame frame(env, 4, false);
    const jclass console = env->FindClass("com/ombrels/api/platform/HostConsole");
    const jmethodID check = console ? env->GetStaticMethodID(console, "unknownVmOption",
                                                             "(Ljava/lang/String;)Ljava/lang/String;")
                                    : nullptr;
    const jobject text = check ? env->CallStaticObjectMethod(console, check, TUtJNIUtils::NewString(env, names))
                               : nullptr;
    if (env->ExceptionCheck() || !check) {
        env->ExceptionClear();
        OmLogWarning("JVM", "The machine's -XX: options could not be checked");
        return {};
    }
    return text ? TUtJNIUtils::ToString(env, static_cast<jstring>(text)) : std::string();
}

// Logs the failure (the pending Java exception cleared) and raises it.
[[noreturn]] void Fail(JNIEnv* env, const char* category, const char* prefix, const std::string& text)
{
    env->ExceptionClear();
    OmLogError(category, prefix + text);
    throw EExException(text.c_str());
}

// A step that yields nothing fails with its name; one that leaves a Java
// exception, with the exception's text.
void RequireStep(JNIEnv* env, bool done, const char* category, const char* prefix, const char* name)
{
    if (!done)
        Fail(env, category, prefix, name);
    if (env->ExceptionCheck())
        Fail(env, category, prefix, TUtJNIUtils::TakeExceptionText(env, kUnknownJavaException));
}

// RequireStep for the results of start-up steps, under `category`.
auto StepChecker(JNIEnv* env, const char* category)
{
    return [env, category](auto value, const char* name) {
        RequireStep(env, value != nullptr, category, "Fatal exception in initialization: ", name);
        return value;
    };
}

void ForgetHostThread(JNIEnv* env);

// A thread attached on demand is detached when it ends, or DestroyJavaVM
// would wait for it.
struct TOnDemandAttachment {
    JavaVM* Vm = nullptr;
    ~TOnDemandAttachment()
    {
        JNIEnv* env = nullptr;
        if (Vm && TOjJvm::IsRunning(Vm) && Vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_2) == JNI_OK) {
            ForgetHostThread(env);
            Vm->DetachCurrentThread();
        }
    }
};
thread_local TOnDemandAttachment tOnDemand;

// What the host knows of this thread, in one place: every call into Java
// reads it, and a library that is opened at run time pays a look-up for
// each thread-local variable that a function reads.
struct THostThread {
    // The calls into Java (TOjEnv) that this thread is in, nested.
    int32_t CallDepth = 0;
    // The machine that this thread was attached to by the host: the host owns it.
    JavaVM* AttachedByHost = nullptr;
    // The Java thread of a thread that the host attached (a global reference,
    // deleted before the host detaches it): its calls need not ask for it.
    jobject Thread = nullptr;
    // The environment of a thread that the host attached, which only the host
    // detaches: its calls need not ask the machine for it either.
    JNIEnv* Env = nullptr;
};
thread_local THostThread tHost;

void PauseBeforeEntering()
{
    static const TOmTestPause pause("OMBREL_TEST_JVM_ENTER_PAUSE_MS");
    if (pause.Milliseconds() == 0 || tHost.AttachedByHost != nullptr || tHost.CallDepth != 0)
        return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(pause.Milliseconds());
    while (!gClosed.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The destruction, once begun, ends before the lock is free.
    if (gClosed.load()) {
        const TOmMutexGuard guard(CreationLock());
    }
}

void ForgetHostThread(JNIEnv* env)
{
    if (tHost.Thread != nullptr)
        env->DeleteGlobalRef(std::exchange(tHost.Thread, nullptr));
}

}  // namespace

std::optional<std::string> TOjConsoleLines::Add(std::string_view fragment)
{
    // The machine prints a line and its newline in one call or in two; an empty
    // fragment is what is left of a lone newline.
    const bool endsLine = fragment.empty() || fragment.find('\n') != std::string_view::npos;
    for (int i = 0; i < 2 && fragment.ends_with('\n'); ++i)
        fragment.remove_suffix(1);
    FPending += fragment;
    if (!endsLine)
        return std::nullopt;
    return std::exchange(FPending, {});
}

TOjJvmOptions::TOjJvmOptions(const TOjHostConfiguration& config, TVfprintf vfprintf, TExit exit, TAbort abort)
{
    std::vector<void*> extras;
    auto add = [&](std::string text, void* extra) {
        FTexts.push_back(std::move(text));
        extras.push_back(extra);
    };
    if (vfprintf)
        add("vfprintf", reinterpret_cast<void*>(vfprintf));
    add("exit", reinterpret_cast<void*>(exit));
    add("abort", reinterpret_cast<void*>(abort));
    if (!config.GetClassPath().empty()) {
        std::string path = config.GetClassPath();
        std::replace(path.begin(), path.end(), '\\', '/');
        std::replace(path.begin(), path.end(), ';', ':');
        add("-Djava.class.path=" + path, nullptr);
    }
    const auto& options = config.GetJvmOptions();
    for (const std::string& option : options)
        add(option, nullptr);
    // Unless configured otherwise the heap starts small and grows as the
    // applications need: sized from the host's memory, its young generation
    // would keep every page that the clicks' garbage ever filled. Its pages
    // are touched as they are committed: the collector hands out the
    // committed regions in turn, so that otherwise the resident memory
    // creeps up to the committed heap over the first tens of thousands of
    // sessions, and a server whose sessions come and go seems to leak.
    if (options.empty()) {
        add("-Xms32m", nullptr);
        add("-XX:+AlwaysPreTouch", nullptr);
    }
    if (std::find(options.begin(), options.end(), "-Xrs") == options.end())
        add("-Xrs", nullptr);
    // The texts stay put from here on.
    for (size_t i = 0; i < FTexts.size(); ++i)
        FOptions.push_back({FTexts[i].data(), extras[i]});
    FArgs.version = JNI_VERSION_1_2;
    FArgs.nOptions = static_cast<jint>(FOptions.size());
    FArgs.options = FOptions.empty() ? nullptr : FOptions.data();
    FArgs.ignoreUnrecognized = config.GetIgnoreUnrecognizedOptions() ? JNI_TRUE : JNI_FALSE;
}

TOjJvm* TOjJvm::Get()
{
    if (TOjJvm* jvm = gInstance.load(std::memory_order_acquire))
        return jvm;
    const TOmMutexGuard guard(CreationLock());
    if (TOjJvm* jvm = gInstance.load())
        return jvm;
    if (gCreateCalled) {
        if (gNotMade)
            throw EOjMachineNotMade(gFinalFailure.c_str());
        throw EExException(gFinalFailure.c_str());
    }
    const TOjHostConfiguration config;
    TOjJvm* jvm = new TOjJvm(config);
    gInstance.store(jvm, std::memory_order_release);
    return jvm;
}

TOjJvm* TOjJvm::Existing() noexcept
{
    return gInstance.load(std::memory_order_acquire);
}

void TOjJvm::Destroy()
{
    const TOmMutexGuard guard(CreationLock());
    TOjJvm* jvm = gInstance.exchange(nullptr);
    if (jvm == nullptr)
        return;
    if (!jvm->CloseForDestruction()) {
        OmLogWarning("JVM", "A thread is still in a call into Java; the JVM is left running until the process ends.");
        // Its call returns into this object and this library.
        (void)new TOmSharedLibraryRef(jvm->FLibrary);
        KeepThisLibrary();
        gFinalFailure = "The JVM has been destroyed";
        return;
    }
    delete jvm;
    PauseAfterDestroy();
}

bool TOjJvm::CloseForDestruction()
{
    gClosed.store(true);
    return gInside.Total() == (tHost.CallDepth > 0 ? 1 : 0);
}

bool TOjJvm::IsRunning(JavaVM* vm)
{
    return vm && gRunningVm.load() == vm;
}

TOjJvm::TOjJvm(const TOjHostConfiguration& config)
    : FPostedWorkLimit(config.GetPostedWorkLimit()),
      FSessionHandleShare(config.GetSessionHandleShare()),
      FApplicationHandleShare(config.GetApplicationHandleShare())
{
    OjSetStackTraceFile(config.GetStderrFile());
    if (config.GetDumpConfigParams())
        OmLogDebug("ConfigurationDump", config.GetConfigurationText());
    std::string path = config.GetJvm();
    std::replace(path.begin(), path.end(), '\\', '/');
    FLibrary = OmLoadSharedLibrary(path);
    if (!FLibrary) {
        const std::string text = "Failed to load JVM from " + path;
        OmLogError("JVM", text);
        throw EExException(text.c_str());
    }
    JNIEnv* env = CreateJavaVM(config);
    InitializeJava(env, config);
    GuardConsole(env);
    // The machine made this thread a non-daemon one, which DestroyJavaVM waits
    // for: a shutdown run on another thread (a signal's) would never see the
    // machine stop while this one lives. It stays attached, as a daemon.
    FVm->DetachCurrentThread();
    AttachThread(true);
}

JNIEnv* TOjJvm::CreateJavaVM(const TOjHostConfiguration& config)
{
    OmLogInfo("Initialization", "Loaded JVM: " + FLibrary->GetPath());
    using TCreate = jint(JNICALL*)(JavaVM**, void**, void*);
    const auto create = reinterpret_cast<TCreate>(FLibrary->GetSymbol("JNI_CreateJavaVM"));
    if (!create)
        throw EExException("Could not locate function JNI_CreateJavaVM in JVM DLL.");
    TOjJvmOptions options(config, config.GetLogJvmMessages() ? &VfprintfHook : nullptr, &ExitHook, &AbortHook);
    // Whatever happens now, the machine's library stays loaded: its threads may
    // run, and it cannot be created a second time.
    gCreateCalled = true;
    auto keepMachine = [this](const std::string& failure) {
        gFinalFailure = failure;
        (void)new TOmSharedLibraryRef(FLibrary);
    };
    JNIEnv* env = nullptr;
    gCreationSettings = "Java\\JVM " + FLibrary->GetPath();
    if (!config.GetJvmOptions().empty()) {
        gCreationSettings += ", Java\\jvm-options";
        for (const std::string& option : config.GetJvmOptions())
            gCreationSettings += " " + option;
    }
    gCreating.store(true);
    const jint result = create(&FVm, reinterpret_cast<void**>(&env), options.GetArgs());
    // The machine's handlers come without SA_ONSTACK: a C++ call that overflows
    // its stack would die unnamed, in front of the server's handler. Under
    // -Xcheck:jni the machine checks its handlers and reports any change.
    const auto& configured = config.GetJvmOptions();
    if (std::find(configured.begin(), configured.end(), "-Xcheck:jni") == configured.end())
        OmLetFatalHandlersUseSignalStack();
    gCreating.store(false);
    if (result != JNI_OK || !FVm || !env) {
        keepMachine(ReportCreationFailure(OmFormatString(
            "Could not create the JVM - CreateJavaVM failed; return value = %d", static_cast<int>(result))));
        gNotMade = true;
        throw EOjMachineNotMade(gFinalFailure.c_str());
    }
    TakeCreationReason();
    try {
        InitializeMainJavaEnv(env);
    } catch (const EExException& e) {
        keepMachine(e.Message());
        throw;
    }
    // Told to ignore what it does not know, the machine passes a misspelt
    // -XX: option over in silence: the setting would never do what it says.
    if (config.GetIgnoreUnrecognizedOptions()) {
        if (const std::string unknown = UnknownOption(env, config.GetJvmOptions()); !unknown.empty()) {
            keepMachine(ReportCreationFailure("Could not create the JVM - an option is unknown to it: " + unknown));
            gNotMade = true;
            throw EOjMachineNotMade(gFinalFailure.c_str());
        }
    }
    gRunningVm.store(FVm);
    return env;
}

void TOjJvm::InitializeMainJavaEnv(JNIEnv* env)
{
    const TUtJNILocalFrame frame(env, 20, true);
    const auto require = StepChecker(env, "InitializeMainJavaEnv");
    const jclass thread = require(env->FindClass("java/lang/Thread"), "jClassThread");
    const jclass controller = require(env->FindClass("java/security/AccessController"), "jClassAccessController");
    FCurrentThread = require(env->GetStaticMethodID(thread, "currentThread", "()Ljava/lang/Thread;"),
                             "jMethodCurrentThread");
    FInterrupted = require(env->GetStaticMethodID(thread, "interrupted", "()Z"), "jMethodInterrupted");
    FInterruptedFlag = env->GetFieldID(thread, "interrupted", "Z");
    if (!FInterruptedFlag)
        env->ExceptionClear();
    const jmethodID getContext = require(
        env->GetStaticMethodID(controller, "getContext", "()Ljava/security/AccessControlContext;"),
        "jMethodGetContext");
    const jmethodID getThreadGroup =
        require(env->GetMethodID(thread, "getThreadGroup", "()Ljava/lang/ThreadGroup;"), "jMethodThreadGroup");
    FGetContextClassLoader = require(env->GetMethodID(thread, "getContextClassLoader", "()Ljava/lang/ClassLoader;"),
                                     "jMethodGetContextClassLoader");
    FSetContextClassLoader = require(
        env->GetMethodID(thread, "setContextClassLoader", "(Ljava/lang/ClassLoader;)V"), "jMethodSetContextClassLoader");
    // A machine whose threads keep the loader elsewhere sets it on every call.
    FContextClassLoader = env->GetFieldID(thread, "contextClassLoader", "Ljava/lang/ClassLoader;");
    if (!FContextClassLoader)
        env->ExceptionClear();
    const jclass string = require(env->FindClass("java/lang/String"), "jClassString");
    const jmethodID intern = require(env->GetMethodID(string, "intern", "()Ljava/lang/String;"), "jMethodIntern");
    const jstring blank = require(env->NewStringUTF(""), "jEmptyString");
    const jobject empty = require(env->CallObjectMethod(blank, intern), "jEmptyString");
    TUtJNIUtils::ShareEmptyString(static_cast<jstring>(env->NewGlobalRef(empty)));
    const jobject current = require(env->CallStaticObjectMethod(thread, FCurrentThread), "jThisThread");
    FMainThreadGroup = env->NewGlobalRef(require(env->CallObjectMethod(current, getThreadGroup), "jThreadGroup"));
    FMainAccessControlContext =
        env->NewGlobalRef(require(env->CallStaticObjectMethod(controller, getContext), "jAccessControlContext"));
    FMainClassLoader =
        env->NewGlobalRef(require(env->CallObjectMethod(current, FGetContextClassLoader), "jThisClassLoader"));
    FThreadClass = static_cast<jclass>(env->NewGlobalRef(thread));
}

void TOjJvm::InitializeJava(JNIEnv* env, const TOjHostConfiguration& config)
{
    try {
        const TUtJNILocalFrame frame(env, 5, true);
        const jclass globals = env->FindClass("com/ombrels/api/JavaGlobals");
        if (!globals) {
            env->ExceptionClear();
            throw EExException("Couldn't find com.ombrels.api.JavaGlobals class");
        }
        std::string description = "Unknown JVM";
        if (const jmethodID info = env->GetStaticMethodID(globals, "getJVMInfo", "()Ljava/lang/String;")) {
            const auto text = static_cast<jstring>(env->CallStaticObjectMethod(globals, info));
            if (!env->ExceptionCheck() && text)
                description = TUtJNIUtils::ToString(env, text);
        }
        env->ExceptionClear();
        OmLogInfo("JVM", description);
        if (description.find("HotSpot") != std::string::npos)
            gHotSpot.store(true);
        const jmethodID initialize = env->GetStaticMethodID(globals, "initialize", "(Ljava/lang/String;)V");
        if (!initialize) {
            env->ExceptionClear();
            throw EExException("Couldn't find JavaGlobals.initialize(String) method");
        }
        env->CallStaticVoidMethod(globals, initialize, TUtJNIUtils::NewString(env, config.GetConfigurationText()));
        if (env->ExceptionCheck())
            throw EExException(TUtJNIUtils::TakeExceptionText(env, kUnknownJavaException).c_str());
    } catch (const EExException& e) {
        env->ExceptionClear();
        OmLogError("InitializeJava", std::string("Non-fatal exception in initialization: ") + e.Message());
    } catch (...) {
        env->ExceptionClear();
        OmLogError("InitializeJava", "Non-fatal exception in initialization: ");
    }
}

// The console and the process are the operator's: Java's System.in reads
// nothing, closing System.out or System.err leaves the server's descriptors
// open, and System.exit and Runtime.halt are refused. Start-up goes on without.
void TOjJvm::GuardConsole(JNIEnv* env)
{
    const TUtJNILocalFrame frame(env, 2, false);
    const jclass console = env->FindClass("com/ombrels/api/platform/HostConsole");
    const jmethodID install = console ? env->GetStaticMethodID(console, "install", "()V") : nullptr;
    if (install) {
        // The machine warns on the process's standard error, whatever Java's
        // System.err is, that security managers are deprecated: no news for
        // the operator. Start-up runs before any session.
        const int saved = ::dup(2);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved >= 0 && null >= 0)
            ::dup2(null, 2);
        env->CallStaticVoidMethod(console, install);
        if (saved >= 0 && null >= 0)
            ::dup2(saved, 2);
        for (const int descriptor : {saved, null})
            if (descriptor >= 0)
                ::close(descriptor);
    }
    if (!install || env->ExceptionCheck())
        OmLogWarning("JVM", "Java's console and System.exit are left unguarded: " +
                                TUtJNIUtils::TakeExceptionText(env, "com.ombrels.api.platform.HostConsole not found"));
}

namespace {

// The machine's live threads but the caller's, by name, as the stop names
// them: every non-daemon thread, which the machine's end waits for, and the
// daemon threads of the applications (of the group of the caller, which is
// attached as the applications' threads are, and of the groups below it): a
// timer never cancelled. The machine's own daemons (its reference handler,
// finaliser, signal dispatcher, cleaner), in the groups above, are not named.
// Empty when they cannot be read. Read from the thread groups, which hold the
// threads' references only: no thread is stopped or its stack walked, so
// thousands of threads cost a few milliseconds.
struct TJavaThreads {
    std::vector<std::string> NonDaemon;
    std::vector<std::string> Daemon;
};

TJavaThreads RunningThreads(JNIEnv* env)
{
    TJavaThreads names;
    const TUtJNILocalFrame frame(env, 16, false);
    if (frame.Failed())
        return names;
    // Each step checks for an exception before the next call.
    const auto ok = [env](const void* value) { return value != nullptr && !env->ExceptionCheck(); };
    const jclass thread = env->FindClass("java/lang/Thread");
    const jclass group = ok(thread) ? env->FindClass("java/lang/ThreadGroup") : nullptr;
    const jmethodID current =
        ok(group) ? env->GetStaticMethodID(thread, "currentThread", "()Ljava/lang/Thread;") : nullptr;
    const jmethodID groupOf =
        ok(current) ? env->GetMethodID(thread, "getThreadGroup", "()Ljava/lang/ThreadGroup;") : nullptr;
    const jmethodID parentOf =
        ok(groupOf) ? env->GetMethodID(group, "getParent", "()Ljava/lang/ThreadGroup;") : nullptr;
    const jmethodID ancestorOf =
        ok(parentOf) ? env->GetMethodID(group, "parentOf", "(Ljava/lang/ThreadGroup;)Z") : nullptr;
    const jmethodID activeCount = ok(ancestorOf) ? env->GetMethodID(group, "activeCount", "()I") : nullptr;
    const jmethodID enumerate =
        ok(activeCount) ? env->GetMethodID(group, "enumerate", "([Ljava/lang/Thread;Z)I") : nullptr;
    const jmethodID isDaemon = ok(enumerate) ? env->GetMethodID(thread, "isDaemon", "()Z") : nullptr;
    const jmethodID isAlive = ok(isDaemon) ? env->GetMethodID(thread, "isAlive", "()Z") : nullptr;
    const jmethodID getName = ok(isAlive) ? env->GetMethodID(thread, "getName", "()Ljava/lang/String;") : nullptr;
    const jobject self = ok(getName) ? env->CallStaticObjectMethod(thread, current) : nullptr;
    const jobject applications = ok(self) ? env->CallObjectMethod(self, groupOf) : nullptr;
    jobject root = ok(applications) ? env->NewLocalRef(applications) : nullptr;
    while (ok(root)) {
        const jobject parent = env->CallObjectMethod(root, parentOf);
        if (!ok(parent))
            break;
        env->DeleteLocalRef(root);
        root = parent;
    }
    // Threads started meanwhile may not fit: they were not there as the stop began.
    const jint estimate = ok(root) ? env->CallIntMethod(root, activeCount) : 0;
    const auto array = ok(root) && !env->ExceptionCheck() ? env->NewObjectArray(estimate + 16, thread, nullptr)
                                                          : nullptr;
    const jint count = ok(array) ? env->CallIntMethod(root, enumerate, array, JNI_TRUE) : 0;
    if (!ok(array) || env->ExceptionCheck()) {
        env->ExceptionClear();
        return names;
    }
    for (jsize i = 0; i < count; ++i) {
        const jobject item = env->GetObjectArrayElement(array, i);
        if (!ok(item) || env->IsSameObject(item, self)) {
            env->ExceptionClear();
            continue;
        }
        const bool alive = env->CallBooleanMethod(item, isAlive) == JNI_TRUE && !env->ExceptionCheck();
        const bool daemon = alive && (env->CallBooleanMethod(item, isDaemon) == JNI_TRUE || env->ExceptionCheck());
        env->ExceptionClear();
        bool named = alive && !daemon;
        if (alive && daemon) {
            // A thread that has ended meanwhile has no group: passed over.
            const jobject itsGroup = env->CallObjectMethod(item, groupOf);
            named = ok(itsGroup) && env->CallBooleanMethod(applications, ancestorOf, itsGroup) == JNI_TRUE &&
                    !env->ExceptionCheck();
            env->ExceptionClear();
            env->DeleteLocalRef(itsGroup);
        }
        const auto name = named ? static_cast<jstring>(env->CallObjectMethod(item, getName)) : nullptr;
        const std::string text = ok(name) ? TUtJNIUtils::ToString(env, name) : std::string();
        // The server's own threads that the host attached are no application's.
        if (ok(name) && !(daemon && text.rfind(kAttachedName, 0) == 0))
            (daemon ? names.Daemon : names.NonDaemon).push_back(text);
        env->ExceptionClear();
        env->DeleteLocalRef(name);
        env->DeleteLocalRef(item);
    }
    return names;
}

// The machine's end waits for every non-daemon thread. Those left running
// (an application's timer, a listener that never returns) get a short grace,
// ending by the stop's deadline at the latest; answers the threads that
// outlast it, with the applications' daemon threads then running.
TJavaThreads LingeringThreads(JavaVM* vm, std::chrono::steady_clock::time_point deadline)
{
    JNIEnv* env = nullptr;
    bool attached = false;
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_2) != JNI_OK) {
        if (vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), nullptr) != JNI_OK)
            return {};
        attached = true;
    }
    const auto until = std::min(std::chrono::steady_clock::now() + kThreadGrace, deadline);
    TJavaThreads names = RunningThreads(env);
    while (!names.NonDaemon.empty() && std::chrono::steady_clock::now() + kThreadPoll < until) {
        std::this_thread::sleep_for(kThreadPoll);
        names = RunningThreads(env);
    }
    if (attached)
        vm->DetachCurrentThread();
    return names;
}

// "a, b, tick (daemon)".
std::string ThreadNames(const TJavaThreads& threads)
{
    std::string names;
    for (const std::string& name : threads.NonDaemon)
        names += (names.empty() ? "" : ", ") + name;
    for (const std::string& name : threads.Daemon)
        names += (names.empty() ? "" : ", ") + name + " (daemon)";
    return names;
}

}  // namespace

TOjJvm::~TOjJvm()
{
    OmLogInfo("JVM", "Destroying JVM");
    TUtJNIUtils::ShareEmptyString(nullptr);
    const auto deadline = OmStopGraceDeadline();
    FClasses.clear();
    const TJavaThreads lingering = LingeringThreads(FVm, deadline);
    gRunningVm.store(nullptr);
    // Daemon threads alone do not hold the machine: its end stops them.
    if (lingering.NonDaemon.empty() && !lingering.Daemon.empty())
        OmLogWarning("JVM", "Java threads still running: " + ThreadNames(lingering) +
                                "; the JVM's end stops them.");
    if (!lingering.NonDaemon.empty()) {
        OmLogWarning("JVM", "Java threads still running: " + ThreadNames(lingering) +
                                "; the JVM is left running until the process ends.");
        // Neither the machine nor this library may go while they run.
        (void)new TOmSharedLibraryRef(FLibrary);
        KeepThisLibrary();
        FVm->DetachCurrentThread();
        FLibrary.Reset();
        gFinalFailure = "The JVM has been destroyed";
        return;
    }
    // DestroyJavaVM waits for every non-daemon Java thread, which an
    // application may leave running: it runs on a thread of its own, and this
    // one waits a bounded time.
    FVm->DetachCurrentThread();
    struct TDestroyed {
        std::mutex Lock;
        std::condition_variable Signal;
        bool Done = false;
    };
    const auto destroyed = std::make_shared<TDestroyed>();
    std::thread destroyer([vm = FVm, destroyed] {
        vm->DestroyJavaVM();
        const std::lock_guard<std::mutex> guard(destroyed->Lock);
        destroyed->Done = true;
        destroyed->Signal.notify_all();
    });
    std::unique_lock<std::mutex> lock(destroyed->Lock);
    if (!destroyed->Signal.wait_until(lock, deadline, [&] { return destroyed->Done; })) {
        OmLogWarning("JVM", "The JVM did not stop in time; it is left running until the process ends.");
        (void)new TOmSharedLibraryRef(FLibrary);  // its threads still run in it
        destroyer.detach();
    } else {
        // Ended: the server's stop, which names the threads left running,
        // does not meet it on its way out.
        lock.unlock();
        destroyer.join();
    }
    FLibrary.Reset();
    gFinalFailure = "The JVM has been destroyed";
}

void TOjJvm::RegisterNatives(const char* className, const JNINativeMethod* table, int count)
{
    if (count == 0)
        return;
    JNIEnv* env = EnterThread(FMainClassLoader);
    if (!env)
        throw EExException(kCouldNotAttach);
    try {
        const TUtJNILocalFrame frame(env, 1, false);
        const std::string context = std::string("registering native methods for class ") + className;
        const jclass type = env->FindClass(className);
        if (TUtJNIUtils::CheckJavaException(env, context) || !type)
            throw EExException(("Exception while " + context).c_str());
        {
            const TOmMutexGuard guard(FLock);
            FClasses.push_back(TOjGlobalRef::Create(env, type, FVm));
        }
        env->RegisterNatives(type, table, count);
        if (TUtJNIUtils::CheckJavaException(env, context))
            throw EExException(("Exception while " + context).c_str());
    } catch (...) {
        LeaveThread(env);
        throw;
    }
    LeaveThread(env);
}

JNIEnv* TOjJvm::EnterThread(jobject classLoader)
{
    PauseBeforeEntering();
    // Counted in before this object or the machine is touched: the close
    // reads the count after it has closed, so it either sees this thread or
    // this thread sees it closed, and leaves without using either.
    THostThread& thread = tHost;
    const bool outermost = thread.CallDepth == 0;
    if (outermost)
        gInside.Add(1);
    if (gClosed.load()) {
        if (outermost)
            gInside.Add(-1);
        OmLogError("JVM", kCouldNotAttach);
        return nullptr;
    }
    const auto fail = [outermost] {
        if (outermost)
            gInside.Add(-1);
    };
    JNIEnv* env = thread.AttachedByHost == FVm ? thread.Env : nullptr;
    if (env == nullptr && FVm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_2) != JNI_OK) {
        OmLogError("java_host",
                   "Called by unattached thread - attempting to attach.  This may cause errors on shutdown.");
        try {
            AttachThread(true);
        } catch (...) {
            fail();
            throw;
        }
        if (FVm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_2) != JNI_OK) {
            fail();
            OmLogError("JVM", kCouldNotAttach);
            return nullptr;
        }
    }
    if (outermost) {
        try {
            // What an application left on a thread of the host's between calls
            // (an interrupt from a thread that kept it) is not the next call's.
            if (thread.AttachedByHost == FVm)
                ClearInterrupt(env);
            SetThreadClassLoader(env, classLoader ? classLoader : FMainClassLoader);
        } catch (...) {
            fail();
            throw;
        }
        OjResetStackTraceBudget();
    }
    ++thread.CallDepth;
    return env;
}

void TOjJvm::LeaveThread(JNIEnv* env)
{
    THostThread& thread = tHost;
    const bool outermost = thread.CallDepth == 1;
    // A worker serves every application: an interrupt that one callback left
    // must not fail the next one's sleep or read. Threads of Java's own are
    // the application's business.
    if (outermost && env != nullptr && thread.AttachedByHost == FVm)
        ClearInterrupt(env);
    // Counted out only now: the machine may be destroyed from here on.
    if (--thread.CallDepth == 0)
        gInside.Add(-1);
}

void TOjJvm::ClearInterrupt(JNIEnv* env)
{
    if (FThreadClass == nullptr || FInterrupted == nullptr)
        return;
    // Mostly there is none: reading the flag spares the call.
    if (HostThread() != nullptr && FInterruptedFlag != nullptr && !env->ExceptionCheck() &&
        !env->GetBooleanField(HostThread(), FInterruptedFlag))
        return;
    const jthrowable pending = env->ExceptionOccurred();
    if (pending)
        env->ExceptionClear();
    env->CallStaticBooleanMethod(FThreadClass, FInterrupted);
    if (env->ExceptionCheck())
        env->ExceptionClear();
    if (pending) {
        env->Throw(pending);
        env->DeleteLocalRef(pending);
    }
}

void TOjJvm::AttachCurrentThread()
{
    AttachThread(false);
}

void TOjJvm::AttachServerThread()
{
    if (tHost.AttachedByHost == FVm)
        return;
    JNIEnv* env = nullptr;
    if (FVm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_2) != JNI_OK)
        AttachThread(true);
}

JNIEnv* TOjJvm::AttachThread(bool daemon)
{
    std::string name = OmFormatString((std::string(kAttachedName) + "0x%x").c_str(),
                                      static_cast<unsigned>(OmGetCurrentThreadId()));
    JavaVMAttachArgs args{JNI_VERSION_1_2, name.data(), FMainThreadGroup};
    JNIEnv* env = nullptr;
    void** out = reinterpret_cast<void**>(&env);
    const jint result = daemon ? FVm->AttachCurrentThreadAsDaemon(out, &args) : FVm->AttachCurrentThread(out, &args);
    if (result != JNI_OK || !env) {
        OmLogError("JVM", kCouldNotAttach);
        return nullptr;
    }
    if (daemon)
        tOnDemand.Vm = FVm;
    tHost.AttachedByHost = FVm;
    tHost.Env = env;
    InitializeJavaEnv(env);
    return env;
}

void TOjJvm::InitializeJavaEnv(JNIEnv* env)
{
    const TUtJNILocalFrame frame(env, 4, true);
    const auto require = StepChecker(env, "InitializeJavaEnv");
    const jclass thread = require(env->FindClass("java/lang/Thread"), "jClassThread");
    const jmethodID currentThread =
        require(env->GetStaticMethodID(thread, "currentThread", "()Ljava/lang/Thread;"), "jMethodCurrentThread");
    const jmethodID setLoader = require(
        env->GetMethodID(thread, "setContextClassLoader", "(Ljava/lang/ClassLoader;)V"), "jMethodSetContextClassLoader");
    // Newer machines have no such field; their threads have no context to inherit.
    const jfieldID inherited =
        env->GetFieldID(thread, "inheritedAccessControlContext", "Ljava/security/AccessControlContext;");
    if (!inherited)
        env->ExceptionClear();
    const jobject current = require(env->CallStaticObjectMethod(thread, currentThread), "jThisThread");
    env->CallVoidMethod(current, setLoader, FMainClassLoader);
    RequireStep(env, true, "InitializeJavaEnv", "Fatal exception in initialization: ", "");
    if (inherited)
        env->SetObjectField(current, inherited, FMainAccessControlContext);
    ForgetHostThread(env);
    tHost.Thread = env->NewGlobalRef(current);
}

void TOjJvm::SetThreadClassLoader(JNIEnv* env, jobject classLoader)
{
    if (!classLoader) {
        OmLogError("java_host", "SetThreadClassLoader: NULL ClassLoader");
        return;
    }
    const char* const category = "SetThreadClassLoader";
    const char* const prefix = "Fatal exception in thread initialization: ";
    // Every call into Java passes here: its local references go as soon as
    // they are read.
    const jobject host = HostThread();
    const TUtJNILocalRef made(env,
                              host != nullptr ? nullptr : env->CallStaticObjectMethod(FThreadClass, FCurrentThread));
    const jobject current = host != nullptr ? host : made.Get();
    RequireStep(env, current != nullptr, category, prefix, "jThisThread");
    // Most calls find the loader in place already: reading it spares them the
    // setter and the security manager's check, which makes a permission object.
    if (FContextClassLoader) {
        const TUtJNILocalRef loader(env, env->GetObjectField(current, FContextClassLoader));
        if (env->IsSameObject(loader.Get(), classLoader))
            return;
    }
    env->CallVoidMethod(current, FSetContextClassLoader, classLoader);
    RequireStep(env, true, category, prefix, "");
}

jobject TOjJvm::GetThreadClassLoader(JNIEnv* env)
{
    const char* const category = "InitializeMainJavaEnv";
    const char* const prefix = "Fatal exception in initialization: ";
    const jobject current = env->CallStaticObjectMethod(FThreadClass, FCurrentThread);
    RequireStep(env, current != nullptr, category, prefix, "jThisThread");
    const jobject loader = env->CallObjectMethod(current, FGetContextClassLoader);
    env->DeleteLocalRef(current);
    RequireStep(env, loader != nullptr, category, prefix, "jThisClassLoader");
    return loader;
}

jobject TOjJvm::HostThread() const
{
    const THostThread& thread = tHost;
    return thread.AttachedByHost == FVm ? thread.Thread : nullptr;
}

void TOjJvm::DetachCurrentThread()
{
    tHost.AttachedByHost = nullptr;
    tHost.Env = nullptr;
    JNIEnv* env = nullptr;
    if (FVm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_2) == JNI_OK)
        ForgetHostThread(env);
    if (FVm->DetachCurrentThread() != JNI_OK)
        OmLogWarning("JVM", OmFormatString("Failed to detach thread %d", static_cast<int>(OmGetCurrentThreadId())));
}

void OjSetObjectCounter(IOmObjectCounter* counter)
{
    gObjectCounter.store(counter);
}

IOmObjectCounter* OjGetObjectCounter()
{
    return gObjectCounter.load();
}

TOjEnv::TOjEnv(TOjJvm* jvm, jobject classLoader) : FJvm(jvm)
{
    if (IOmObjectCounter* counter = OjGetObjectCounter())
        counter->CountCreate("TOjEnv");
    try {
        if (FJvm)
            FEnv = FJvm->EnterThread(classLoader);
    } catch (...) {
        if (IOmObjectCounter* counter = OjGetObjectCounter())
            counter->CountDestroy("TOjEnv");
        throw;
    }
}

TOjEnv::~TOjEnv()
{
    if (FJvm && FEnv)
        FJvm->LeaveThread(FEnv);
    if (IOmObjectCounter* counter = OjGetObjectCounter())
        counter->CountDestroy("TOjEnv");
}
