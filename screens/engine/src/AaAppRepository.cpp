// The repository of engine applications and the screen look-ups of the entries.
#include "adis/AaAppRepository.h"

#include "adis/AaCobolSide.h"
#include "adis/AaCodeWrapper.h"
#include "adis/AaField.h"
#include "adis/AaLog.h"
#include "adis/AaScreen.h"

#include <cstdlib>
#include <cstring>

// The three characters carry no NUL of their own, so they are copied into a zeroed buffer of four
// before atoi reads them. "012" gives 12, and text that does not start with a number gives 0.
int32_t AaControlNumber(const char* threeCharacters)
{
    char text[4] = {};
    std::memcpy(text, threeCharacters, 3);
    return std::atoi(text);
}

// Returns nullptr for an unknown key. The application keeps ownership of the screen, so callers
// must not delete it.
TAaScreen* TAaApplication::FindCached(const TAaScreenKey& key) const
{
    const auto it = m_screens.find(key);
    return it == m_screens.end() ? nullptr : it->second.get();
}

TAaScreen* TAaApplication::Cache(const TAaScreenKey& key, std::unique_ptr<TAaScreen> screen)
{
    // Taken before the move empties the parameter. Storing under a key already in use destroys the
    // earlier screen, which is why callers look with FindCached first.
    TAaScreen* kept = screen.get();
    m_screens[key] = std::move(screen);
    return kept;
}

// Merged screens belong to no key, so they are held in a list of their own. The list holds owning
// pointers, so adding another leaves the returned address valid.
TAaScreen* TAaApplication::Keep(std::unique_ptr<TAaScreen> composite)
{
    m_composites.push_back(std::move(composite));
    return m_composites.back().get();
}

void TAaApplication::AddWindow(uint32_t window) { AaCobolSide().AddWindow(m_cobApp, window); }

void TAaApplication::MessageBox(const std::string& title, const std::string& text)
{
    AaCobolSide().MessageBox(m_cobApp, title.c_str(), text.c_str());
}

void TAaApplication::ErrorDialog(const std::string& text) { AaCobolSide().ErrorDialog(m_cobApp, text.c_str()); }

TAaAppRepository& TAaAppRepository::Instance()
{
    // Never destroyed: application threads may still call in while the process ends.
    static TAaAppRepository* repository = new TAaAppRepository;
    return *repository;
}

// Finds the application for a COBOL reference, or makes it on first use. The reference returned
// outlives the lock because the map holds an owning pointer, not the object itself.
TAaApplication& TAaAppRepository::GetApp(cobrt::Ref cobApp)
{
    AaAssert(static_cast<bool>(cobApp), aa_check::kGetApp);
    // Held across look-up and creation, so two threads asking for the same new application get one
    // object. It does not cover what callers do with the application afterwards.
    std::lock_guard lock(m_appsLock);
    // Indexing adds an empty pointer for an unknown id, and that empty pointer is what marks the
    // application as new.
    std::unique_ptr<TAaApplication>& app = m_apps[cobApp.id];
    if (!app) {
        app = std::make_unique<TAaApplication>(cobApp, m_keyTable);
        app->CopyDefaultKeys(*this);
    }
    return *app;
}

TAaApplication& TAaAppRepository::GetCurrentApp()
{
    // Starts out empty; with no COBOL side installed GetApplication leaves it so, and the
    // assertion below fires.
    cobrt::Ref app;
    AaCobolSide().GetApplication(&app);
    AaAssert(static_cast<bool>(app), aa_check::kCurrentApp);
    return GetApp(app);
}

// Gives the screen to show next: the new one if nothing is current, the current one if it already
// has that name in it, otherwise a merged screen that the application keeps. The result is never
// owned by the caller.
TAaScreen* TAaAppRepository::MergeIntoCurrent(TAaApplication& app, TAaScreen* current, TAaScreen* screen)
{
    if (current == nullptr)
        return screen;
    if (current->HasName(screen->GetName()))
        return current;
    return app.Keep(std::unique_ptr<TAaScreen>(current->Merge(screen)));
}

namespace {

// A screen is identified by the addresses of its code and data together with two three-character
// numbers at offsets 14 and 17 of the control block, which must therefore hold at least 20 bytes.
// The same code with other data is another screen.
TAaScreenKey CodeKey(const uint8_t* code, char* data, const char* control)
{
    return {EAaScreenSource::Code, reinterpret_cast<uintptr_t>(code), reinterpret_cast<uintptr_t>(data),
            AaControlNumber(control + 14), AaControlNumber(control + 17)};
}

} // namespace

TAaScreen* TAaAppRepository::MergeScreen(const uint8_t* code, char* data, const char* control,
                                         TAaCodeWrapper& wrapper)
{
    TAaApplication& app = GetCurrentApp();
    const TAaScreenKey key = CodeKey(code, data, control);
    TAaScreen* screen = app.FindCached(key);
    // A cached screen keeps its structure and only takes its values afresh from the data block;
    // the opcodes are walked only on a miss.
    if (screen)
        screen->LoadValues(data);
    else
        screen = app.Cache(key, TAaScreenBuilder().Build(wrapper));
    const int32_t mode = wrapper.GetMode();
    // In accept mode the screen always joins the current one. In the all and display modes it
    // joins only if it does not clear the screen; a clearing one replaces what was current, as
    // does any other mode.
    const bool merge = ((mode == kModeAll || mode == kModeDisplay) && !screen->ClearsScreen()) || mode == kModeAccept;
    app.SetCurrentScreen(merge ? MergeIntoCurrent(app, app.CurrentScreen(), screen) : screen);
    return app.CurrentScreen();
}

// Looks only: it neither builds a screen nor changes the current one, and returns nullptr if
// MergeScreen has not cached one under the same key.
TAaScreen* TAaAppRepository::FindScreen(const uint8_t* code, char* data, const char* control)
{
    return GetCurrentApp().FindCached(CodeKey(code, data, control));
}

// Shared path of the image, choice and panel screens. The callback learns through its second
// argument whether it must fill a new screen or bring a cached one up to date; the result is then
// merged into the current screen.
TAaScreen* TAaAppRepository::ShowItemScreen(const TAaScreenKey& key,
                                            const std::function<void(TAaScreen&, bool made)>& fill)
{
    TAaApplication& app = GetCurrentApp();
    TAaScreen* screen = app.FindCached(key);
    if (screen) {
        fill(*screen, false);
    } else {
        auto made = std::make_unique<TAaScreen>(false);
        // Filled before it is cached, so a callback that throws leaves no half-made screen behind.
        fill(*made, true);
        screen = app.Cache(key, std::move(made));
    }
    app.SetCurrentScreen(MergeIntoCurrent(app, app.CurrentScreen(), screen));
    return app.CurrentScreen();
}

// The handle is the only part of the key that varies, so an image finds its cached screen as long
// as it keeps its handle. On later calls the screen checks the image's tag instead of adding it
// again.
TAaScreen* TAaAppRepository::ScreenForImage(TAaImageField* image)
{
    return ShowItemScreen({EAaScreenSource::Image, image->Handle(), 0, 0, 0}, [image](TAaScreen& s, bool made) {
        if (made)
            s.AddImageField(image);
        else
            s.CheckImageTag(image);
    });
}

TAaScreen* TAaAppRepository::ScreenForChoice(TAaChoiceField* choice)
{
    return ShowItemScreen({EAaScreenSource::Choice, choice->Handle(), 0, 0, 0}, [choice](TAaScreen& s, bool made) {
        if (made)
            s.AddChoiceField(choice);
        else
            s.CheckChoiceTag(choice);
    });
}

// A cached panel screen needs no refresh, so the callback acts only when the screen is new.
TAaScreen* TAaAppRepository::ScreenForPanel(uint32_t panel)
{
    return ShowItemScreen({EAaScreenSource::Panel, panel, 0, 0, 0}, [panel](TAaScreen& s, bool made) {
        if (made)
            s.AddPanel(panel);
    });
}
