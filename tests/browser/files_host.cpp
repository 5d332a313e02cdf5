// The application "FilesDemo" of the browser tests: what an application asks
// of the browser beyond its windows. It prints a text and a document, saves
// an address as a file, asks for a file and reads what arrives, sends a file
// back, and shows images by name and by address.
#include "om/HostExports.h"
#include "om/HostFramework.h"
#include "om/SystemLog.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

constexpr char AppName[] = "FilesDemo";

class TFilesWindow final : public TOmTypedWindow {
public:
    TFilesWindow(TOmSessionAdapter* adapter, TOmApplicationClass* application)
        : TOmTypedWindow(adapter, application, true, false)
    {
        SetTitle("Files");
        Locate(20, 20, 480, 280);
        FMessage = Add("message", "Label", "Ready", 10, 10, 440, 20);
        Button("print", "Print report", 10, 40, &TFilesWindow::OnPrint);
        Button("printdoc", "Print document", 120, 40, &TFilesWindow::OnPrintDocument);
        Button("save", "Save report", 230, 40, &TFilesWindow::OnSave);
        Button("open", "Send a file", 10, 70, &TFilesWindow::OnOpen);
        Button("send", "Get the file back", 120, 70, &TFilesWindow::OnSend);
        Button("outside", "Get a file outside", 230, 70, &TFilesWindow::OnSendOutside);
        Add("logo", "IM", "logo.png", 10, 110, 64, 64);
        Add("tools", "B", "", 90, 110, 40, 40)->StoreAttribute("image-name", "", "tools.png");
        Add("remote", "IM", "", 150, 110, 64, 64)->StoreAttribute("imageu", "", "http://elsewhere.invalid/x.png");
        Add("missing", "IM", "nothere.png", 230, 110, 64, 64);
        // An address of another origin that the test's server allows.
        const char* allowed = std::getenv("FILES_DEMO_IMAGE_ADDRESS");
        Add("allowed", "IM", "", 310, 110, 64, 64)->StoreAttribute("imageu", "", allowed != nullptr ? allowed : "");
        // A line of a form: a label, its field, and more with no label of their own.
        Add("namelabel", "Label", "Name:", 10, 190, 50, 20);
        Add("name", "TextField", "", 60, 190, 120, 20);
        Add("notes", "TextArea", "", 190, 190, 120, 40);
        Add("kinds", "List", "", 320, 190, 70, 60);
        Add("size", "Choice", "", 400, 190, 70, 24);
        Add("grid", "Table", "", 10, 240, 200, 30);
    }

    std::string GenerateTypeString() override { return "FilesWindow"; }

    void FileChosen(TOmApplicationWindow*, std::string file)
    {
        // Not a path: the user cancelled, or the file did not arrive.
        if (file.empty() || file[0] != '/') {
            Say(file == "Cancel" ? "No file" : "Failed");
            return;
        }
        std::ifstream in(file, std::ios::binary | std::ios::ate);
        if (!in) {
            Say("Cannot read [" + file + "]");
            return;
        }
        // Its size, and the start of it: a file may be large.
        const auto size = static_cast<long long>(in.tellg());
        in.seekg(0);
        std::string start(40, '\0');
        in.read(start.data(), static_cast<std::streamsize>(start.size()));
        start.resize(static_cast<std::size_t>(in.gcount()));
        FChosen = file;
        Say("Got " + std::to_string(size) + " bytes: " + start);
    }

    void FileSent(TOmApplicationWindow*, std::string file) { Say(file == "Failed" ? "Not sent" : "Sent"); }

private:
    TOmApplicationComponent* Add(const char* tag, const char* type, const char* text, int32_t x, int32_t y,
                                 int32_t width, int32_t height)
    {
        auto* component = new TOmApplicationComponent(tag, type, x, y, width, height, text, this);
        AddComponent(component);
        return component;
    }

    void Button(const char* tag, const char* text, int32_t x, int32_t y, void (TFilesWindow::*handler)(const char*, const char*))
    {
        Add(tag, "Button", text, x, y, 104, 24)->SetActionListener(OmMakeDelegate(this, handler));
    }

    void Say(const std::string& text)
    {
        FMessage->SetValue(text, 1);
        Flush();
    }

    void OnPrint(const char*, const char*)
    {
        Print("Report line 1\nReport line 2");
        Flush();
    }

    void OnPrintDocument(const char*, const char*)
    {
        GetSessionAdapter()->Print(".html", "page/files.css");
        Flush();
    }

    void OnSave(const char*, const char*)
    {
        GetApplication()->SaveUrlToFile("page/files.css", "..\\re<port>.css");
        Flush();
    }

    void OnOpen(const char*, const char*)
    {
        GetApplication()->ShowOpenDialog(this);
        Flush();
    }

    void OnSend(const char*, const char*)
    {
        GetApplication()->SendFile(this, FChosen, 0, "back.txt");
        Flush();
    }

    void OnSendOutside(const char*, const char*)
    {
        GetApplication()->SendFile(this, "../ombrel.reg", 0, "settings.reg");
        Flush();
    }

    TOmApplicationComponent* FMessage;
    std::string FChosen;
};

class TFilesApp final : public TOmApplicationClass {
public:
    TFilesApp(IOmHostSession* session, IOmServerEventHandlerProvider* context) : TOmApplicationClass(session, context)
    {
        auto* window = new TFilesWindow(GetSessionAdapter(), this);
        AddWindow(window);
        GetFileChosenEvent()->AddListener(OmMakeDelegate(window, &TFilesWindow::FileChosen));
        GetFileSentEvent()->AddListener(OmMakeDelegate(window, &TFilesWindow::FileSent));
        window->Release();
    }
};

}  // namespace

OM_HOST_APPLICATIONS({AppName, false, &OmMakeHostApp<TFilesApp>});

OM_HOST_EXPORT void OmAppInitialize()
{
    OmStartLogging("files_demo", true);
}
OM_HOST_EXPORT void OmAppFinalize()
{
    OmStopLogging();
}
