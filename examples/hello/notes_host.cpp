// The application "Notes", a host of its own built like any host outside the
// server's tree (see docs/cpp.md). Its main
// window has a label, an entry field, a button that copies the field into the
// label and adds it to a list, and a button that opens a second window with
// the count of notes, which its own button closes. Its windows and notes are
// stored, so that a session kept for its user over a server's restart comes
// back as it was left.
#include "om/HostExports.h"
#include "om/HostFramework.h"
#include "om/IOmSessionData.h"
#include "om/SystemLog.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Whether a user must log in first. Only a session with a login is kept for
// its user when the client leaves (and over a restart); the tests build the
// sample again with NOTES_LOGIN=true.
#ifndef NOTES_LOGIN
#define NOTES_LOGIN false
#endif

namespace {

constexpr char AppName[] = "Notes";
// The field of the notes in the main window's own record: a number no
// window record uses (8 and 1001 would end it early).
constexpr uint16_t NotesField = 100;

// Every component has a scripting name: the application's store keeps the
// value and attributes of named components only.
TOmApplicationComponent* AddNamed(TOmApplicationWindow* window, const char* tag, const char* type, const char* text,
                                  int32_t x, int32_t y, int32_t width, int32_t height)
{
    auto* component = new TOmApplicationComponent(tag, type, x, y, width, height, text, window);
    window->AddComponent(component);
    component->SetScriptingName(tag);
    return component;
}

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
        AddNamed(this, "count", "Label", "", 10, 10, 180, 20);
        AddNamed(this, "close", "Button", "Close", 10, 40, 90, 24)
            ->SetActionListener(OmMakeDelegate(this, &TCountWindow::OnClose));
    }

    static constexpr char Type[] = "CountWindow";
    std::string GenerateTypeString() override { return Type; }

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
        FMessage = AddNamed(this, "message", "Label", "Type a note and press Add.", 10, 10, 300, 20);
        FNote = AddNamed(this, "note", "TextField", "", 10, 40, 200, 24);
        AddNamed(this, "add", "Button", "Add", 220, 40, 90, 24)
            ->SetActionListener(OmMakeDelegate(this, &TNotesWindow::OnAdd));
        FList = AddNamed(this, "notes", "List", "", 10, 70, 200, 120);
        AddNamed(this, "count", "Button", "Count", 220, 70, 90, 24)
            ->SetActionListener(OmMakeDelegate(this, &TNotesWindow::OnCount));
    }

    std::string GenerateTypeString() override { return "NotesWindow"; }

    // The window's own data, after what the framework stores of it: the
    // notes, each as 4 bytes of length (little-endian) and its text.
    bool StoreExtra(IOmSessionDataWriter* writer) override
    {
        std::string bytes;
        for (const std::string& note : FNotes) {
            const auto size = static_cast<uint32_t>(note.size());
            for (int shift = 0; shift < 32; shift += 8)
                bytes += static_cast<char>(size >> shift & 0xff);
            bytes += note;
        }
        writer->Write(NotesField, static_cast<int32_t>(bytes.size()), reinterpret_cast<const uint8_t*>(bytes.data()));
        return true;
    }

    bool RetreiveExtra(IOmSessionDataReader* reader) override
    {
        // The very next field: a search would pass over the next window's.
        if (reader->ReadNext() || reader->GetTag() != NotesField || reader->GetLength() < 0)
            return false;
        const auto* data = reinterpret_cast<const char*>(reader->GetData());
        const auto length = static_cast<size_t>(reader->GetLength());
        std::vector<std::string> notes;
        for (size_t at = 0; at < length;) {
            if (length - at < 4)
                return false;
            uint32_t size = 0;
            for (int i = 0; i < 4; ++i)
                size |= static_cast<uint32_t>(static_cast<unsigned char>(data[at + i])) << (8 * i);
            at += 4;
            if (length - at < size)
                return false;
            notes.emplace_back(data + at, size);
            at += size;
        }
        FNotes = std::move(notes);
        return true;
    }

private:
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
        // A session read back from the store makes again the windows it had
        // open beyond the constructor's.
        SetWindowFactory(OmMakeDelegate(this, &TNotesApp::MakeWindow));
    }

private:
    TOmApplicationWindow* MakeWindow(TOmApplicationClass*, const char* token, const char* type)
    {
        if (std::strcmp(token, TCountWindow::Token) != 0 || std::strcmp(type, TCountWindow::Type) != 0)
            return nullptr;
        return new TCountWindow(GetSessionAdapter(), this);
    }
};

}  // namespace

// What the server looks up by name: the host's applications, whether a user
// must log in first (here: no, see NOTES_LOGIN) and one new application per
// client session ...
OM_HOST_APPLICATIONS({AppName, NOTES_LOGIN, &OmMakeHostApp<TNotesApp>});

// ... and the host's start and end (its own system log).
OM_HOST_EXPORT void OmAppInitialize()
{
    OmStartLogging("notes", true);
}
OM_HOST_EXPORT void OmAppFinalize()
{
    OmStopLogging();
}
