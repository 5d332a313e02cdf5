// The engine's process-wide state: the settings of the configuration file and
// one TAaApplication per COBOL application object, each with its screen cache,
// its screen on show, its time-out and the keys that end its accepts.
#pragma once

#include "adis/AaKeys.h"
#include "adis/AaScreen.h"

#include <cobrt/cobrt.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

class TAaCodeWrapper;
class TAaImageField;
class TAaChoiceField;
class TAaConfigCommand;
class TAaAppRepository;
struct TAaKeySetting;

// Whose screen a cache entry is: a handler call's code, or one item.
enum class EAaScreenSource : uint8_t { Code, Image, Choice, Panel };

// (code block, data block, start line, start column) of a handler call, or
// (item, 0, 0, 0) of an item screen.
struct TAaScreenKey {
    EAaScreenSource Source;
    uintptr_t Code;
    uintptr_t Data;
    int32_t Line;
    int32_t Column;
    friend bool operator<(const TAaScreenKey& a, const TAaScreenKey& b)
    {
        return std::tie(a.Source, a.Code, a.Data, a.Line, a.Column) <
               std::tie(b.Source, b.Code, b.Data, b.Line, b.Column);
    }
};

class TAaApplication {
public:
    static constexpr int32_t kOwnTimeOut = 0xFFFF;

    TAaApplication(cobrt::Ref cobApp, const TAaKeyTable& keyTable) : m_cobApp(cobApp), m_keyTable(keyTable) {}
    TAaApplication(const TAaApplication&) = delete;
    TAaApplication& operator=(const TAaApplication&) = delete;

    void CopyDefaultKeys(const TAaAppRepository& repository);
    // Adds or removes the names of a range of keys; the keys count as changed even when none was.
    void EnableKeys(const TAaKeySetting& setting);
    // The effect of an x"AF" command on the keys: only enable/disable-keys has one.
    void ApplyKeySetting(const TAaConfigCommand& command);
    // Installs a key group of the active keys and "Enter" when they changed.
    void SetActiveKeys();
    // True when the key ends an accept; its type ('0' to '3') and code are always written.
    bool IsExitKey(const std::string& name, char& type, uint8_t& code) const;
    const std::set<std::string>& ActiveKeys() const { return m_activeKeys; }

    int32_t TimeOut() const { return m_timeOut; }
    void SetTimeOut(int32_t timeOut) { m_timeOut = timeOut; }
    cobrt::Ref CobApp() const { return m_cobApp; }

    void AddWindow(uint32_t window);
    void MessageBox(const std::string& title, const std::string& text);
    void ErrorDialog(const std::string& text);

    // The screen on show, null at first.
    TAaScreen* CurrentScreen() const { return m_currentScreen; }
    void SetCurrentScreen(TAaScreen* screen) { m_currentScreen = screen; }
    TAaScreen* FindCached(const TAaScreenKey& key) const;
    TAaScreen* Cache(const TAaScreenKey& key, std::unique_ptr<TAaScreen> screen);
    // A composite that this application's screen on show became.
    TAaScreen* Keep(std::unique_ptr<TAaScreen> composite);

private:
    std::map<TAaScreenKey, std::unique_ptr<TAaScreen>> m_screens;
    // Replaced composites stay: the session thread may still read them.
    std::vector<std::unique_ptr<TAaScreen>> m_composites;
    TAaScreen* m_currentScreen = nullptr;
    std::set<std::string> m_activeKeys;
    int32_t m_timeOut = kOwnTimeOut;
    cobrt::Ref m_cobApp;
    uint8_t m_keysChanged = 1;
    const TAaKeyTable& m_keyTable;
};

class TAaAppRepository {
public:
    static TAaAppRepository& Instance();

    // Reads "ombrelsadis.cfg" in the current directory; settings it does not
    // name keep their defaults. Runs before any application thread starts.
    void ReadConfiguration();
    bool Logging() const { return m_logging != 0; }
    const std::set<std::string>& DefaultKeys() const { return m_defaultKeys; }
    const TAaKeyTable& KeyTable() const { return m_keyTable; }

    // The application's state, made on first use; a null object is a broken invariant.
    TAaApplication& GetApp(cobrt::Ref cobApp);
    // The state of the calling thread's application.
    TAaApplication& GetCurrentApp();

    // The call's screen, built or reloaded, merged into (or replacing) the screen on show.
    TAaScreen* MergeScreen(const uint8_t* code, char* data, const char* control, TAaCodeWrapper& wrapper);
    TAaScreen* FindScreen(const uint8_t* code, char* data, const char* control);
    TAaScreen* ScreenForImage(TAaImageField* image);
    TAaScreen* ScreenForChoice(TAaChoiceField* choice);
    TAaScreen* ScreenForPanel(uint32_t panel);
    // The screen to be on show after `screen` is shown over `current`.
    TAaScreen* MergeIntoCurrent(TAaApplication& app, TAaScreen* current, TAaScreen* screen);

private:
    TAaAppRepository() = default;
    TAaScreen* ShowItemScreen(const TAaScreenKey& key, const std::function<void(TAaScreen&, bool made)>& fill);

    std::set<std::string> m_defaultKeys;
    uint8_t m_logging = 1;
    TAaKeyTable m_keyTable;
    // Applications are looked up from the application and the session thread.
    std::mutex m_appsLock;
    std::map<uint32_t, std::unique_ptr<TAaApplication>> m_apps;
};

// The start line and column of a call: three decimal characters each at
// control bytes 14 and 17.
int32_t AaControlNumber(const char* threeCharacters);
