// The host's registry of Java applications: the factory classes that the
// configuration names, each asked once for its application's name, and the
// questions the plug-in functions put to them.
#pragma once

#include "oj/Jvm.h"
#include "oj/Peer.h"

#include "om/Event.h"
#include "om/IOmAttributes.h"

#include <jni.h>

#include <string>
#include <vector>

class IOmHostApp;
class IOmHostSession;
class IOmServerEventHandlerProvider;

// A configured application that could not be made for a session: its
// creation threw, or bound no application. The text is the client's.
class EOjStartFailure : public EExException {
public:
    using EExException::EExException;
};

struct TOjAppEntry {
    std::string Name;       // "" when getApplicationName answered null
    std::string ClassName;  // JNI form
    TOjGlobalRefHolder Factory;
    // What its sessions hold of the handle table; none for a second entry
    // of a name, which is never served.
    TOjApplicationHandlesRef Handles;
};

// Insertion order; a name may appear twice, and look-ups find the first.
class TOjAppList {
public:
    void Add(TOjAppEntry entry);
    const TOjAppEntry* Find(const std::string& name) const;
    int GetCount() const { return static_cast<int>(FEntries.size()); }
    const TOjAppEntry& Get(int index) const { return FEntries[static_cast<size_t>(index)]; }
    // Characters of the longest name, terminator excluded; 0 for none.
    int GetLongestName() const { return FLongestName; }

private:
    std::vector<TOjAppEntry> FEntries;
    int FLongestName = 0;
};

class TOjAppFactoryBase {
public:
    // Buffers of the start-up working dialog and of the login-context name.
    static constexpr int kDialogTextSize = 150;
    static constexpr int kLoginContextNameSize = 500;

    TOjAppFactoryBase() = default;
    // Releases the factory objects, then destroys the machine.
    virtual ~TOjAppFactoryBase();
    TOjAppFactoryBase(const TOjAppFactoryBase&) = delete;
    TOjAppFactoryBase& operator=(const TOjAppFactoryBase&) = delete;

    virtual void NotifyInitialize() = 0;
    virtual IOmHostApp* DoCreateApplication(jobject factory, const std::string& name, IOmHostSession* session,
                                            IOmServerEventHandlerProvider* context) = 0;

    int GetNumApps() const { return FList.GetCount(); }
    int GetMaxAppNameSize() const { return FList.GetLongestName(); }
    // "" for an index outside the list.
    std::string GetAppName(int index) const;
    bool HasApplication(const char* name) const;

    // Each answers its default for an unknown application or after a Java
    // exception, which is reported.
    bool GetRequiresImmediateAuthentication(const char* name);
    bool GetShowStartupWorkingDialog(const char* name);
    // Fills both buffers (kDialogTextSize bytes each, terminated) and answers
    // true, or leaves them alone and answers false.
    bool GetStartupWorkingDialog(const char* name, char* title, char* message);
    int GetMinSupportedProtocol(const char* name);
    int GetPreferredProtocol(const char* name);
    // The name buffer holds kLoginContextNameSize bytes; at most one less is
    // copied, and the rest is zeros.
    bool HasLoginContext(const char* name, IOmAttributes* attributes, char* nameBuffer);
    std::string GetLoginContext(const char* name, IOmAttributes* attributes);
    // The context's length plus one. The list copy is bounded by the size that
    // GetLoginContextListSize answered last for that application on the calling
    // thread (the server sizes its buffer from it), and stays terminated.
    int GetLoginContextListSize(const char* name, IOmAttributes* attributes);
    int GetLoginContextList(const char* name, IOmAttributes* attributes, char* buffer);
    std::string GetVersionText(const char* name);
    bool GetRequiresSecureConnection(const char* name);

protected:
    // The entry, or null after logging `word` + " was called for an unknown
    // app:  " + name (nothing is logged for a null word).
    const TOjAppEntry* Find(const char* name, const char* word) const;
    // Calls a method of the entry's factory object in the calling thread's
    // environment with the main class loader; `failed` tells that a Java
    // exception was reported (NoSuchMethodError silently when `quiet`).
    jvalue CallFactory(JNIEnv* env, const TOjAppEntry& entry, const char* method, const char* signature,
                       bool quiet, const char* context, bool& failed, ...);
    bool CallBoolean(const char* name, const char* word, const char* method, bool quiet, const char* context);
    int CallInt(const char* name, const char* word, const char* method, const char* context);
    // body(env, entry) in the calling thread's environment with the main class
    // loader; `fallback` for an unknown application or without an environment.
    template <class TResult, class TBody>
    TResult Ask(const char* name, const char* word, TResult fallback, TBody body);
    // Ask with a local frame and a variable map over the attributes, valid for
    // the length of body(env, entry, map).
    template <class TResult, class TBody>
    TResult AskWithVariables(const char* name, const char* word, TResult fallback, IOmAttributes* attributes,
                             TBody body);
    bool GetStartupWorkingDialog(JNIEnv* env, const TOjAppEntry& entry, char* title, char* message);

    TOjAppList FList;
    TOjJvm* FJvm = nullptr;
};

class TOjAppFactory : public TOjAppFactoryBase {
public:
    // The host's factory: created and initialised once (under a lock: a second
    // thread waits for the first one's initialisation). The first caller gets
    // the failure of NotifyInitialize; it is not retried.
    static TOjAppFactory* Get();
    // Destroys the factory and with it the machine; the next Get makes a new one.
    static void Destroy();
    // The one process-wide list, created on first use and never destroyed.
    static TOmEvent<>& GetInitializeEvent();

    TOjAppFactory();
    ~TOjAppFactory() override;

    // Starts the machine, registers the natives and lists the configured
    // applications.
    void NotifyInitialize() override;
    // EOjStartFailure when the application's creation throws or binds none.
    IOmHostApp* DoCreateApplication(jobject factory, const std::string& name, IOmHostSession* session,
                                    IOmServerEventHandlerProvider* context) override;

    // JavaGlobals.checkMemory() answered true.
    bool CheckMemory();
    IOmHostApp* CreateApplication(const char* name, IOmHostSession* session, IOmServerEventHandlerProvider* context);

private:
    // A class that is in none of the class path's jars is logged with the
    // registry value that names it and the jars searched.
    void LoadFactory(JNIEnv* env, const std::string& className, const std::string& classPath);
};
