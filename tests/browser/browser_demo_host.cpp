// The application "BrowserDemo" of the browser tests: what no sample does on
// its own. Its buttons open a second window that the application closes
// again, show a message box and an error dialog whose closing the client
// reports, ask to print, and end the session from the application.
#include "om/AsynchConnection.h"
#include "om/HostExports.h"
#include "om/HostFramework.h"
#include "om/SystemLog.h"

#include <cstdint>
#include <string>

namespace {

// Builds a small application for browser tests to drive, with a main window that exists from the
// start and a detail window opened on request. A button press arrives at its window's handler,
// which acts through the application or the session adapter. The main window's message label is
// the visible record: opening or closing the detail window and closing a dialog each write their
// own text there. Changes are followed by Flush, so a new handler that alters a window should end
// the same way.
constexpr char AppName[] = "BrowserDemo";

class TWindow : public TOmTypedWindow {
public:
    using TOmTypedWindow::TOmTypedWindow;

protected:
    // Text comes before the geometry here but after it in the component's constructor. The
    // component is returned so that a caller can attach a listener in the same statement.
    TOmApplicationComponent* Add(const char* tag, const char* type, const char* text, int32_t x, int32_t y,
                                 int32_t width, int32_t height)
    {
        auto* component = new TOmApplicationComponent(tag, type, x, y, width, height, text, this);
        AddComponent(component);
        return component;
    }
};

class TDetailWindow final : public TWindow {
public:
    // Serves both as the name given to the base constructor and as the key OnOpen looks up; were
    // the two to differ, each press would open another window.
    static constexpr char Token[] = "Detail";

    TDetailWindow(TOmSessionAdapter* adapter, TOmApplicationClass* application)
        : TWindow(adapter, application, Token)
    {
        SetTitle("Detail");
        Locate(360, 40, 220, 70);
        Add("text", "Label", "Opened by the application.", 10, 10, 200, 20);
        Add("done", "Button", "Done", 10, 36, 80, 24)
            ->SetActionListener(OmMakeDelegate(this, &TDetailWindow::OnDone));
    }

    std::string GenerateTypeString() override { return "DetailWindow"; }

private:
    // The application closes its own window.
    void OnDone(const char*, const char*)
    {
        // Fetched before Close, so that nothing after Close reads from this window.
        TOmApplicationClass* application = GetApplication();
        if (TOmApplicationWindow* main = application->GetWindow("MainWindow"))
            main->SetValue("message", "Detail closed", 1);
        Close();
        // The flush goes through the main window, as this one is already closed, and comes last so
        // that it follows both the label change and the close.
        application->GetWindow("MainWindow")->Flush();
    }
};

class TDemoWindow final : public TWindow {
public:
    TDemoWindow(TOmSessionAdapter* adapter, TOmApplicationClass* application)
        : TWindow(adapter, application, true, false)
    {
        SetTitle("Browser demo");
        Locate(20, 20, 320, 160);
        // Set before any listener is attached, so no handler can reach Say without a label.
        FMessage = Add("message", "Label", "Ready", 10, 10, 300, 20);
        Add("open", "Button", "Open detail", 10, 40, 140, 24)
            ->SetActionListener(OmMakeDelegate(this, &TDemoWindow::OnOpen));
        Add("box", "Button", "Message box", 170, 40, 140, 24)
            ->SetActionListener(OmMakeDelegate(this, &TDemoWindow::OnBox));
        Add("error", "Button", "Error dialog", 10, 70, 140, 24)
            ->SetActionListener(OmMakeDelegate(this, &TDemoWindow::OnError));
        Add("exit", "Button", "End session", 170, 70, 140, 24)
            ->SetActionListener(OmMakeDelegate(this, &TDemoWindow::OnExit));
        Add("print", "Button", "Print", 10, 100, 140, 24)
            ->SetActionListener(OmMakeDelegate(this, &TDemoWindow::OnPrint));
    }

    std::string GenerateTypeString() override { return "DemoWindow"; }

    // Runs when the dialog's closing is reported, not when it is shown. Until then the label keeps
    // its earlier text, which lets a test tell the two moments apart. The result code is ignored.
    void BoxClosed(int32_t) { Say("Box closed"); }
    void ErrorClosed(int32_t) { Say("Error closed"); }

private:
    void Say(const std::string& text)
    {
        FMessage->SetValue(text, 1);
        Flush();
    }

    void OnOpen(const char*, const char*)
    {
        // A second press while the detail window is open creates nothing and only writes the
        // message again.
        if (GetApplication()->GetWindow(TDetailWindow::Token) == nullptr) {
            auto* window = new TDetailWindow(GetSessionAdapter(), GetApplication());
            GetApplication()->AddWindow(window);
            // Gives up the creator's reference once the application has the window. Released
            // before AddWindow, the window could be gone before it was handed over.
            window->Release();
        }
        Say("Detail open");
    }

    void OnBox(const char*, const char*)
    {
        GetApplication()->MessageBoxWithCallback("Note", "The note is saved.",
                                                 OmMakeDelegate(this, &TDemoWindow::BoxClosed));
        Flush();
    }

    void OnError(const char*, const char*)
    {
        GetApplication()->ShowErrorDialogWithCallback("The record is locked.",
                                                      OmMakeDelegate(this, &TDemoWindow::ErrorClosed));
        Flush();
    }

    // Nothing follows Exit, neither a label change nor a flush.
    void OnExit(const char*, const char*) { GetApplication()->Exit(); }

    // A line no browser can act on, and one that no client knows.
    void OnPrint(const char*, const char*)
    {
        // Neither call touches the label, so a test must look elsewhere for their effect.
        GetSessionAdapter()->Print("Report", "Total: 3");
        GetSessionAdapter()->ExecuteMenuItem("NoSuchCommand");
        Flush();
    }

    TOmApplicationComponent* FMessage;
};

class TDemoApp final : public TOmApplicationClass {
public:
    // The base is constructed first because the window needs its session adapter. The main window
    // is added here, so the application has one as soon as it is constructed.
    TDemoApp(IOmHostSession* session, IOmServerEventHandlerProvider* context) : TOmApplicationClass(session, context)
    {
        auto* window = new TDemoWindow(GetSessionAdapter(), this);
        AddWindow(window);
        window->Release();
    }
};

}  // namespace

// What the server looks up by name, as the installed header declares it.
OM_HOST_APPLICATIONS({AppName, false, &OmMakeHostApp<TDemoApp>});

// Pairs with OmAppFinalize, which stops the logging started here.
OM_HOST_EXPORT void OmAppInitialize()
{
    OmStartLogging("browser_demo", true);
}
OM_HOST_EXPORT void OmAppFinalize()
{
    OmStopLogging();
}
