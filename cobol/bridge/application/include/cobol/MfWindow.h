// TMfWindow: the framework window of a COBOL window. The framework's hooks go
// to the COBOL window through the window entries; the COBOL window drives it
// through the window Base functions under its token. A top-level window (main
// window, frame or dialog) or a page window shown in another window's binder
// panel.
#pragma once

#include "cobol/MfTokens.h"

#include <cobrt/cobrt.hpp>
#include <om/ApplicationClass.h>
#include <om/TypedWindow.h>

#include <cstdint>
#include <string>
#include <vector>

class TMfApplication;
class TMfWindow;

// The target of a window's two file-report listeners, holding both lists. The
// window clears it when it goes; a link whose removal a running notification
// refused stays until the application detaches it after the notification (a
// late call finds no window and does nothing).
class TMfWindowLink {
public:
    using TEvent = TOmApplicationClass::TWindowTextEvent;

    TMfWindowLink(TMfWindow* window, TEvent* chosen, TEvent* sent);
    ~TMfWindowLink();
    TMfWindowLink(const TMfWindowLink&) = delete;
    TMfWindowLink& operator=(const TMfWindowLink&) = delete;

    // Registers on both lists; when the second refuses, the first is taken off again.
    void Listen();
    // Takes what is still registered off; false while a notification refuses.
    bool TryDetach() noexcept;
    void Clear() noexcept { FWindow = nullptr; }

    void OnFileChosen(TOmApplicationWindow* window, std::string file);
    void OnFileSent(TOmApplicationWindow* window, std::string file);

private:
    TMfWindow* FWindow;
    TEvent* const FChosen;
    TEvent* const FSent;
    bool FOnChosen = false;
    bool FOnSent = false;
};

class TMfWindow : public TOmTypedWindow {
public:
    static constexpr TMfTokenKind TokenKind = TMfTokenKind::Window;

    // A new window with one reference, listening to the application's file
    // reports and counted; EExLogic when a listener cannot be registered (the
    // window is then freed and the COBOL window told nothing).
    static TMfWindow* CreateTopLevel(uint32_t cobolWindow, TMfApplication* application, bool mainWindow, bool frame);
    // A page whose token is the page name.
    static TMfWindow* CreatePage(uint32_t cobolWindow, TMfApplication* application, const std::string& page,
                                 const std::string& binderWindow, const std::string& binderPanel);

    uint32_t GetToken() const noexcept { return FToken; }
    uint32_t GetCobolWindow() const noexcept { return FCobolWindow; }
    bool IsPage() const noexcept { return FPage; }

    void OnClose() override;
    // The class library's components have no scripting name, so the
    // framework's record passes over them: each is stored here under its tag
    // with the framework's component record. A stored window is read back
    // only into the window the COBOL application's start built again (see
    // TMfApplication::Reset), whose components have the same tags; a tag
    // that it lacks is passed over.
    bool StoreExtra(IOmSessionDataWriter* writer) override;
    bool RetreiveExtra(IOmSessionDataReader* reader) override;
    void OnStart() override;
    void OnStop() override;
    // The COBOL window's main panel, else the framework's default one.
    TOmApplicationComponent* CreateMainPanel() override;
    void Reset() override;
    // Lets the COBOL window add its components, then asks its type text.
    std::string GenerateTypeString() override;

    // A component made with this window's numbering; if no window ever took
    // it in, it goes with this window (its COBOL side cannot free it).
    void Number(uint32_t component) { FNumbered.push_back(component); }

    // The COBOL side holds the reference the window was made with until it
    // adds the window to the application or a factory hands it over.
    bool CreatorHolds() const noexcept { return FCreatorHolds; }
    void PassCreationReference() noexcept { FCreatorHolds = false; }

    // The application's file reports for this window.
    void OnFileChosen(TOmApplicationWindow* window, const std::string& file);
    void OnFileSent(TOmApplicationWindow* window, const std::string& file);

protected:
    ~TMfWindow() override;

private:
    TMfWindow(uint32_t cobolWindow, TMfApplication* application, bool mainWindow, bool frame);
    TMfWindow(uint32_t cobolWindow, TMfApplication* application, const std::string& page,
              const std::string& binderWindow, const std::string& binderPanel);
    static TMfWindow* Register(TMfWindow* window);

    const uint32_t FCobolWindow;
    const bool FPage;
    const std::string FBinderWindow;
    const std::string FBinderPanel;
    TMfApplication* const FApplication;
    // The application's group: the window's calls into COBOL run under it.
    const cobrt::Group FGroup;
    TMfWindowLink* FLink = nullptr;
    bool FCounted = false;
    bool FCreatorHolds = true;
    const uint32_t FToken;
    std::vector<uint32_t> FNumbered;
};
