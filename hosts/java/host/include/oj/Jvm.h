// The one Java virtual machine of the process: created from the host
// configuration, with its console output, exit and abort routed into the
// system log; the threads that call into it; and TOjEnv, the scope of one
// call into Java with an application's class loader.
#pragma once

#include "oj/JniUtils.h"

#include "om/Locks.h"
#include "om/ObjectCounter.h"
#include "om/SharedLibrary.h"

#include <jni.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TOjHostConfiguration;

// The machine cannot be made: an option that it refuses or does not know, a
// heap too small. The server's start ends on it (the console and the system
// log name the setting and the machine's own message).
class EOjMachineNotMade : public EExException {
public:
    using EExException::EExException;
};

class TOjJvm {
public:
    // The holder, created on the first call (from the registry's host
    // configuration) on the calling thread, which becomes the machine's main
    // thread. A failure before JNI_CreateJavaVM throws and is tried again by the
    // next call; once that function has been called, its outcome is final and
    // later calls throw the first failure's text without calling it again.
    static TOjJvm* Get();
    // Logs "Destroying JVM", destroys the machine and unloads its library. Call
    // it on the main thread once nothing refers to Java any more. While another
    // thread is still in a call into Java (an application's own thread whose
    // native call went back into Java), the machine and this object are left
    // as they are to the end of the process; entering Java fails from now on.
    static void Destroy();
    // True while `vm` is the live machine of the process.
    static bool IsRunning(JavaVM* vm);

    JavaVM* GetJavaVM() const { return FVm; }
    jobject GetMainClassLoader() const { return FMainClassLoader; }
    // Java\posted-work-limit, read with the machine's settings.
    int GetPostedWorkLimit() const { return FPostedWorkLimit; }
    // Java\session-handle-share, read with the machine's settings.
    int GetSessionHandleShare() const { return FSessionHandleShare; }
    // Java\application-handle-share, read with the machine's settings.
    int GetApplicationHandleShare() const { return FApplicationHandleShare; }

    // Registers `count` natives of the class ("com/ombrels/api/platform/X");
    // nothing at all for 0. Throws "Exception while registering native methods
    // for class " + name after reporting the Java exception.
    void RegisterNatives(const char* className, const JNINativeMethod* table, int count);

    // The calling thread's environment for a call into Java, attaching a thread
    // that is not attached yet (as a daemon, detached again when it ends); null
    // when it cannot be attached. The first use of a thread sets its context
    // class loader: `classLoader`, or the main one when that is null. On a
    // thread that the host attached, the outermost call begins and ends with
    // the interrupt status cleared.
    JNIEnv* EnterThread(jobject classLoader);
    void LeaveThread(JNIEnv* env);

    // Attaches the calling thread as "Ombrelsjava_host-0x<tid>" in the main
    // thread group, with the main class loader and access-control context.
    void AttachCurrentThread();
    void DetachCurrentThread();
    // A server thread that calls the plug-in's functions (a network thread
    // that answers a handshake) is attached on first use, without a log
    // entry, as a daemon thread detached when it ends.
    void AttachServerThread();
    // The machine made by Get, or null; never makes one.
    static TOjJvm* Existing() noexcept;
    // The calling thread's context class loader (a local reference).
    jobject GetThreadClassLoader(JNIEnv* env);

private:
    explicit TOjJvm(const TOjHostConfiguration& config);
    ~TOjJvm();
    TOjJvm(const TOjJvm&) = delete;
    TOjJvm& operator=(const TOjJvm&) = delete;

    JNIEnv* CreateJavaVM(const TOjHostConfiguration& config);
    void InitializeMainJavaEnv(JNIEnv* env);
    void InitializeJava(JNIEnv* env, const TOjHostConfiguration& config);
    void GuardConsole(JNIEnv* env);
    JNIEnv* AttachThread(bool daemon);
    void InitializeJavaEnv(JNIEnv* env);
    void SetThreadClassLoader(JNIEnv* env, jobject classLoader);
    // Clears the calling thread's interrupt status, keeping a pending exception.
    void ClearInterrupt(JNIEnv* env);
    // The calling thread's Java thread when the host attached it to this
    // machine (a global reference), or null.
    jobject HostThread() const;

    // Closes the machine to new calls; true when no other thread is in one.
    bool CloseForDestruction();

    TOmMutex FLock;  // guards FClasses
    JavaVM* FVm = nullptr;
    TOmSharedLibraryRef FLibrary;
    std::vector<TOjGlobalRefHolder> FClasses;  // keeps the classes with natives loaded
    jobject FMainThreadGroup = nullptr;
    jobject FMainAccessControlContext = nullptr;
    jobject FMainClassLoader = nullptr;
    jclass FThreadClass = nullptr;
    jmethodID FCurrentThread = nullptr;
    jmethodID FInterrupted = nullptr;  // Thread.interrupted(), which also clears the status
    jfieldID FInterruptedFlag = nullptr;  // Thread.interrupted, the status, when the machine has it
    int FPostedWorkLimit = 0;
    int FSessionHandleShare = 100;
    int FApplicationHandleShare = 100;
    jmethodID FGetContextClassLoader = nullptr;
    jmethodID FSetContextClassLoader = nullptr;
    jfieldID FContextClassLoader = nullptr;  // Thread.contextClassLoader, when the machine has it
};

// The JNI start-up record built from a host configuration; it owns the texts
// and the option array that the record points to.
class TOjJvmOptions {
public:
    using TVfprintf = jint(JNICALL*)(FILE*, const char*, va_list);
    using TExit = void(JNICALL*)(jint);
    using TAbort = void(JNICALL*)();

    // "vfprintf" (when logging the machine's messages), "exit", "abort",
    // "-Djava.class.path=" (entries joined with ":", "\" read as "/"), the
    // configured options or else "-Xms32m", then "-Xrs" unless they hold it:
    // without it the machine unblocks SIGINT and SIGTERM in its threads and
    // takes them from the server's signal thread.
    TOjJvmOptions(const TOjHostConfiguration& config, TVfprintf vfprintf, TExit exit, TAbort abort);
    TOjJvmOptions(const TOjJvmOptions&) = delete;
    TOjJvmOptions& operator=(const TOjJvmOptions&) = delete;

    JavaVMInitArgs* GetArgs() { return &FArgs; }

private:
    std::vector<std::string> FTexts;
    std::vector<JavaVMOption> FOptions;
    JavaVMInitArgs FArgs{};
};

// Joins the machine's console output into log lines. Fragments come as the
// console hook receives them; a fragment that holds a newline ends the line
// (its last newline is not part of it), and an empty one flushes what is
// pending.
class TOjConsoleLines {
public:
    // The line that this fragment completes, if any.
    std::optional<std::string> Add(std::string_view fragment);

private:
    std::string FPending;
};

// Where the host's classes report their live instances; null (the default)
// counts nothing.
void OjSetObjectCounter(IOmObjectCounter* counter);
IOmObjectCounter* OjGetObjectCounter();

// One call into Java on the calling thread (see TOjJvm::EnterThread). Counted
// as "TOjEnv".
class TOjEnv {
public:
    TOjEnv(TOjJvm* jvm, jobject classLoader);
    ~TOjEnv();
    TOjEnv(const TOjEnv&) = delete;
    TOjEnv& operator=(const TOjEnv&) = delete;

    JNIEnv* GetEnv() const { return FEnv; }
    bool IsValid() const { return FJvm && FEnv; }

private:
    JNIEnv* FEnv = nullptr;
    TOjJvm* FJvm;
};
