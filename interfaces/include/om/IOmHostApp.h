// The application object that an application host creates for one application
// session (OmAppCreateApp and its variants) and the server drives.
//
// The virtual slots are a contract with every host: never reorder, insert or
// remove a member. Slots 0 to 22 run from Start to Initialize, then come the
// destructor, SetUserData (the version-2 part) and IsActive, SendLine and
// SetOutputSink (the version-3 part). The server calls a part's operations only
// through the pointer that QueryVersion answered for that version, so a host
// that answers null for a version never sees them. Texts are NUL-terminated
// byte strings valid for the call; integers are 32-bit.
#pragma once

#include "om/IOmAttributes.h"
#include "om/IOmEventPoster.h"
#include "om/IOmHostSession.h"
#include "om/IOmOutputSink.h"

#include <cstdint>

class IOmSessionDataWriter;
class IOmSessionDataReader;

class IOmHostApp {
public:
    // At every attachment of a client.
    virtual void Start() = 0;
    // At a detachment that ends the application's run.
    virtual void Stop() = 0;
    virtual int32_t AddRef() = 0;
    // Deletes the application at zero; answers the new count.
    virtual int32_t Release() = 0;
    virtual void ComponentValueChanged(const char* window, const char* component, const char* value) = 0;
    virtual void ComponentAttributeChanged(const char* window, const char* component, const char* attribute,
                                           const char* value) = 0;
    // An empty window for application-level actions.
    virtual void ComponentAction(const char* window, const char* component, const char* action,
                                 const char* value) = 0;
    // The attached client's session, or null at detachment. No reference is
    // handed over: the session lives while it is set.
    virtual void SetSession(IOmHostSession* session) = 0;
    // The session set last (no reference added).
    virtual IOmHostSession* GetSession() = 0;
    // Brings the application to its first state, for a new client.
    virtual void Reset() = 0;
    virtual void CloseWindow(const char* window) = 0;
    // Defines a window type on the client; never called by the server.
    virtual void CreateWindow(const char* type, const char* specification) = 0;
    // Never called by the server; the window is a framework TOmApplicationWindow.
    virtual void AddWindow(void* window) = 0;
    // The session's attributes, or null at teardown. No reference is handed over.
    virtual void SetAttributes(IOmAttributes* attributes) = 0;
    virtual const char* GetAttribute(const char* name, const char* defaultValue) = 0;
    // Session persistence; never called by the server.
    virtual bool Store(IOmSessionDataWriter* writer) = 0;
    virtual bool Retreive(IOmSessionDataReader* reader) = 0;
    // Fills the caller's TOmServerEventHandlerRef (the pointer) with a call
    // scope of the session's context; never called by the server.
    virtual void ForwardToHandler(void* pointer) = 0;
    // In the units of the client's poll-time command; -1 when unknown.
    virtual int32_t GetPollTime() = 0;
    virtual void OnAuthentication(bool authenticated, const char* userName) = 0;
    virtual int32_t GetModel() = 0;
    // The object itself (or one with this same layout) when it implements the
    // operations of that version (2 or 3), else null.
    virtual IOmHostApp* QueryVersion(int32_t version) = 0;
    virtual void Initialize() = 0;

protected:
    // Only through Release.
    virtual ~IOmHostApp() = default;

public:
    // Version 2: the session's poster, or null at teardown.
    virtual void SetUserData(IOmEventPoster* poster) = 0;

    // Version 3: asked before each use of SendLine or SetOutputSink.
    virtual bool IsActive() = 0;
    // A client line; true when the application took it (the server then
    // dispatches nothing for it).
    virtual bool SendLine(const char* line) = 0;
    // Where the application writes its protocol text; null at detachment. The
    // application takes its own reference to keep the sink.
    virtual void SetOutputSink(IOmOutputSink* sink) = 0;
};
