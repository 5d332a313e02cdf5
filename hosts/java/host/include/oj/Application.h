// The native peer of a com.ombrels.api.Application: an application of the
// framework that forwards its events to the Java object, which reaches the
// framework through the natives of com/ombrels/api/platform/ApplicationBase.
#pragma once

#include "oj/Peer.h"

#include "om/HostFramework.h"

#include <jni.h>

#include <mutex>
#include <unordered_set>

class TOjWindow;

class TOjApplication : public TOjPeer, public TOmApplicationClass {
public:
    // Counted as "TOjApplication"; the handle is live from here on.
    TOjApplication(IOmHostSession* session, IOmServerEventHandlerProvider* context);

    // Every call into the application runs under this loader (a global
    // reference of the peer's own).
    void SetClassLoader(JNIEnv* env, jobject classLoader);

    // The framework's Start, then Java start(); a Java exception ends the session.
    void Start() override;
    // The framework's Stop, then Java stop(); a Java exception is logged.
    void Stop() override;
    // The last release destroys the peer while holding the Java object's monitor.
    int32_t Release() override;
    // Java applicationAction(); the framework handles what Java did not.
    void ApplicationAction(const std::string& source, const std::string& action,
                           const std::string& parameter) override;

    TOmApplicationWindow* InvokeWindowFactory(TOmApplicationClass* application, const char* token,
                                              const char* type);
    void NotifyClientPoll();
    // The framework's answer to RequestAuthentication: 2 authenticated, 1
    // refused, 0 replaced (no Java call).
    void OnAuthenticationResult(int32_t code, const char* userName);
    void NotifyFileChosen(TOmApplicationWindow* window, std::string file);
    void NotifyFileSent(TOmApplicationWindow* window, std::string file);

    const TOjCallbackRow* GetCallbackTable(int& count) override;
    jobject GetClassLoader() override { return FClassLoader ? FClassLoader->Get() : nullptr; }
    // The window peers made for the application: those that outlive it (Java
    // never added them) are told it is gone.
    void WindowMade(TOjWindow* window);
    void WindowGone(TOjWindow* window);
    // Shared with the application's windows, which may outlive it.
    const TOjGlobalRefHolder& GetClassLoaderRef() const { return FClassLoader; }
    // A native's hold is a reference on the application.
    bool TryAddHold() noexcept override;
    void ReleaseHold() noexcept override;

protected:
    ~TOjApplication() override;

private:
    // Java's file callback with the Java object of a Java window.
    void NotifyFile(const char* name, const char* context, TOmApplicationWindow* window, const std::string& file);

    TOjGlobalRefHolder FClassLoader;
    std::mutex FWindowsLock;
    std::unordered_set<TOjWindow*> FWindowsMade;
};

// A native's window argument: the framework window of a window peer's handle,
// or null for 0. EOjIllegalState for a handle that names no live window.
class TOjWindowArgument {
public:
    explicit TOjWindowArgument(jint handle);
    TOmApplicationWindow* Get() const { return FWindow; }

private:
    TOjPeerHold FHold;
    TOmApplicationWindow* FWindow = nullptr;
};
