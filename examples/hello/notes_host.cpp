// The application "Notes", a host of its own built like any host outside the
// server's tree (see "A C++ application of your own" in the README). Its main
// window has a label, an entry field, a button that copies the field into the
// label and adds it to a list, and a button that opens a second window with
// the count of notes, which its own button closes.
#include "om/HostExports.h"
#include "om/HostFramework.h"
#include "om/SystemLog.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr char AppName[] = "Notes";

// The second window: its token is fixed, so the main window finds it again
// while the client shows it.
class TCountWindow final : public TOmTypedWindow {
public:
    static constexpr char Token[] = "Count";

    TCountWindow(TOmSessionAdapter* adapter, TOmApplicationClass* application)
        : TOmTypedWindow(adapter, application, Token)
    {
        SetTitle("Count");
        Locate(-1, -1, 200, 70);
        AddComponent(new TOmApplicationComponent("count", "Label", 10, 10, 180, 20, "", this));
        auto* close = new TOmApplicationComponent("close", "Button", 10, 40, 90, 24, "Close", this);
        AddComponent(close);
        close->SetActionListener(OmMakeDelegate(this, &TCountWindow::OnClose));
    }

    std::string GenerateTypeString() override { return "CountWindow"; }

private:
    // A window may close itself from its own handler: it stays usable until
    // the handler returns, so the handler ends with Flush() as every other.
    void OnClose(const char*, const char*)
    {
        Close();
        Flush();
    }
};

class TNotesWindow final : public TOmTypedWindow {
public:
    TNotesWindow(TOmSessionAdapter* adapter, TOmApplicationClass* application)
        : TOmTypedWindow(adapter, application, true, false)
    {
        SetTitle("Notes");
        Locate(-1, -1, 320, 200);
        FMessage = Add("message", "Label", "Type a note and press Add.", 10, 10, 300, 20);
        FNote = Add("note", "TextField", "", 10, 40, 200, 24);
        Add("add", "Button", "Add", 220, 40, 90, 24)->SetActionListener(OmMakeDelegate(this, &TNotesWindow::OnAdd));
        FList = Add("notes", "List", "", 10, 70, 200, 120);
        Add("count", "Button", "Count", 220, 70, 90, 24)
            ->SetActionListener(OmMakeDelegate(this, &TNotesWindow::OnCount));
    }

    std::string GenerateTypeString() override { return "NotesWindow"; }

private:
    TOmApplicationComponent* Add(const char* tag, const char* type, const char* text, int32_t x, int32_t y,
                                 int32_t width, int32_t height)
    {
        auto* component = new TOmApplicationComponent(tag, type, x, y, width, height, text, this);
        AddComponent(component);
        return component;
    }

    // A handler runs on the thread that serves its session's client; the
    // client sends what was typed before the click.
    void OnAdd(const char*, const char*)
    {
        const std::string note = FNote->GetValue();
        FMessage->SetValue(note, 1);
        FNotes.push_back(note);
        // The list's "items" attribute holds every line, formatted for the
        // client by its session.
        TOmItemList items;
        for (const std::string& each : FNotes)
            items.Append(each.c_str());
        IOmSharedText* text = GetSessionAdapter()->FormatItemList(&items);
        FList->SetAttribute("items", "", text->GetText());
        text->Release();
        ShowCount();
        Flush();
    }

    void OnCount(const char*, const char*)
    {
        if (GetApplication()->GetWindow(TCountWindow::Token) == nullptr) {
            auto* window = new TCountWindow(GetSessionAdapter(), GetApplication());
            GetApplication()->AddWindow(window);
            window->Release();
        }
        ShowCount();
        Flush();
    }

    // The second window, while the client shows it, counts the notes.
    void ShowCount()
    {
        if (TOmApplicationWindow* window = GetApplication()->GetWindow(TCountWindow::Token))
            window->SetValue("count", std::to_string(FNotes.size()) + " notes");
    }

    TOmApplicationComponent* FMessage;
    TOmApplicationComponent* FNote;
    TOmApplicationComponent* FList;
    std::vector<std::string> FNotes;
};

class TNotesApp final : public TOmApplicationClass {
public:
    TNotesApp(IOmHostSession* session, IOmServerEventHandlerProvider* context)
        : TOmApplicationClass(session, context)
    {
        auto* window = new TNotesWindow(GetSessionAdapter(), this);
        AddWindow(window);
        window->Release();
    }
};

}  // namespace

// What the server looks up by name: the host's applications, whether a user
// must log in first (here: no) and one new application per client session ...
OM_HOST_APPLICATIONS({AppName, false, &OmMakeHostApp<TNotesApp>});

// ... and the host's start and end (its own system log).
OM_HOST_EXPORT void OmAppInitialize()
{
    OmStartLogging("notes", true);
}
OM_HOST_EXPORT void OmAppFinalize()
{
    OmStopLogging();
}
