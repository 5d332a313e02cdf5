// The application Base functions: what the COBOL application asks of its
// bridged application.
#include "cobol/BaseFunctions.h"
#include "cobol/MfApplication.h"
#include "cobol/MfRunnableEvent.h"
#include "cobol/MfWindow.h"

#include <cobapi/cobapi.h>
#include <om/SessionAdapter.h>

#include <memory>

namespace {

// The token is looked up again on each call and the pointer is used only within that call, so
// COBOL holds plain numbers and no entry here caches an object.
TMfApplication* App(uint32_t token) { return OmMfFromToken<TMfApplication>(token); }
TMfWindow* Window(uint32_t token) { return OmMfFromToken<TMfWindow>(token); }

// The event is reference-counted and its destructor is private, so a unique_ptr cannot delete it;
// giving up ownership means dropping one reference.
struct TReleaseEvent {
    void operator()(TMfRunnableEvent* event) const { event->Release(); }
};

} // namespace

extern "C" {

void BaseAddWindow(uint32_t app, uint32_t window)
{
    BaseGuard("BaseAddWindow", [&] {
        TMfWindow* added = Window(window);
        // This comes first because a throw here skips the two steps below, and the COBOL side then
        // still holds its creation reference with the window's flag agreeing.
        App(app)->AddWindow(static_cast<TOmApplicationWindow*>(added));
        // The creation's reference, which the COBOL side held, passes to the application.
        added->PassCreationReference();
        // Last, since the window must not be touched once this reference is gone; the flag is
        // therefore cleared before it.
        added->Release();
    });
}

void BaseSetAppReference(uint32_t app, uint32_t cobolApplication)
{
    BaseGuard("BaseSetAppReference", [&] { App(app)->SetCobolApplication(cobolApplication); });
}

void BaseMessageBox(uint32_t app, const char* title, const char* message)
{
    BaseGuard("BaseMessageBox", [&] { App(app)->MessageBox(BaseText(title), BaseText(message)); });
}

void BaseShowErrorDialog(uint32_t app, const char* text)
{
    BaseGuard("BaseShowErrorDialog", [&] { App(app)->ShowErrorDialog(BaseText(text)); });
}

void BaseShowWorkingDialog(uint32_t app, const char* title, const char* message, int32_t flag)
{
    BaseGuard("BaseShowWorkingDialog", [&] {
        // Only the low eight bits of the flag survive the cast: 1 stays 1, 256 becomes 0 and -1
        // becomes 255.
        App(app)->ShowWorkingDialog(BaseText(title), BaseText(message), static_cast<uint8_t>(flag));
    });
}

void BaseCloseWorkingDialog(uint32_t app)
{
    BaseGuard("BaseCloseWorkingDialog", [&] { App(app)->CloseWorkingDialog(); });
}

void BaseExecuteOmbrelMenuItem(uint32_t app, const char* item)
{
    BaseGuard("BaseExecuteOmbrelMenuItem", [&] { App(app)->ExecuteOmbrelMenuItem(BaseText(item)); });
}

void BaseGetAuthenticatedUserName(uint32_t app, char* name)
{
    BaseGuard("BaseGetAuthenticatedUserName", [&] { BaseWriteText(name, App(app)->GetAuthenticatedUserName()); });
}

void BaseReportServerError(uint32_t app, const char* text)
{
    BaseGuard("BaseReportServerError", [&] { App(app)->ReportServerError(BaseText(text)); });
}

void BaseSaveUrlToFile(uint32_t app, const char* url, const char* file)
{
    BaseGuard("BaseSaveUrlToFile", [&] { App(app)->SaveUrlToFile(BaseText(url), BaseText(file)); });
}

void BaseGetVariableValue(uint32_t app, uint32_t* string, const char* name, const char* defaultValue)
{
    BaseGuard("BaseGetVariableValue", [&] {
        // Kept in a named local because GetAttribute may hand back the default's own pointer,
        // which must stay valid until the COBOL string has been made from it in a later statement.
        const std::string fallback = BaseText(defaultValue);
        const char* value = App(app)->GetAttribute(BaseText(name).c_str(), fallback.c_str());
        // A null result becomes an empty COBOL string, so the caller's handle is set in that case
        // too.
        CobStringCreateObject(string, value ? value : "");
    });
}

void BaseGetPollTime(uint32_t app, int32_t* pollTime)
{
    // The caller's variable is assigned after the getter returns, so it keeps its old value if the
    // getter throws.
    BaseGuard("BaseGetPollTime", [&] { *pollTime = App(app)->GetPollTime(); });
}

void BaseSetPollTime(uint32_t app, int32_t pollTime)
{
    BaseGuard("BaseSetPollTime", [&] { App(app)->SetPollTime(pollTime); });
}

void BaseShowDocument(uint32_t app, const char* url, const char* target)
{
    BaseGuard("BaseShowDocument", [&] { App(app)->ShowDocument(BaseText(url), BaseText(target)); });
}

void BaseGetProtocolVersion(uint32_t app, int32_t* version)
{
    BaseGuard("BaseGetProtocolVersion", [&] {
        *version = static_cast<int32_t>(App(app)->GetSessionAdapter()->GetProtocolVersion());
    });
}

void BaseStartOmbrel(uint32_t app, const char* text1, int32_t number, const char* text2, const char* text3,
                     const char* text4, const char* text5)
{
    BaseGuard("BaseStartOmbrel", [&] {
        App(app)->StartOmbrel(BaseText(text1), number, BaseText(text2), BaseText(text3), BaseText(text4),
                              BaseText(text5));
    });
}

// Returns no file name: the choice is reported later through the application's file-chosen
// listeners, which pass it to the window.
void BaseShowOpenDialog(uint32_t app, uint32_t window)
{
    BaseGuard("BaseShowOpenDialog", [&] {
        TMfApplication* application = App(app);
        application->ShowOpenDialog(Window(window));
    });
}

void BaseSendFile(uint32_t app, uint32_t window, const char* text1, int32_t number, const char* text2)
{
    BaseGuard("BaseSendFile", [&] {
        // Resolved in its own statement, so the application's token is looked up before the
        // window's.
        TMfApplication* application = App(app);
        application->SendFile(Window(window), BaseText(text1), number, BaseText(text2));
    });
}

void BasePrintPdf(uint32_t app, const char* text)
{
    BaseGuard("BasePrintPdf", [&] { App(app)->GetSessionAdapter()->Print(".pdf", BaseText(text).c_str()); });
}

// With a poster that keeps the event, the count goes from 1 at construction to 2, back to 1 when
// this call ends, and to 0 when the poster lets go. The event records the current group as it is
// constructed, so it has to be made during the COBOL call and not when it is run.
void BasePostEvent(uint32_t app, uint32_t callback)
{
    BaseGuard("BasePostEvent", [&] {
        TMfApplication* application = App(app);
        // The poster takes its own reference; an event nobody keeps goes here, unrun.
        const std::unique_ptr<TMfRunnableEvent, TReleaseEvent> event(new TMfRunnableEvent(callback));
        // Passes get() and not release(), so this call's own reference is dropped on leaving the
        // scope, even when posting throws.
        application->PostEvent(event.get());
    });
}

// The outcome is not returned here; it arrives at OnAuthenticationResult on the same application
// object that made the request.
void BaseRequestAuthentication(uint32_t app, const char* text)
{
    BaseGuard("BaseRequestAuthentication", [&] {
        TMfApplication* application = App(app);
        application->RequestAuthentication(BaseText(text),
                                           OmMakeDelegate(application, &TMfApplication::OnAuthenticationResult));
    });
}

} // extern "C"
