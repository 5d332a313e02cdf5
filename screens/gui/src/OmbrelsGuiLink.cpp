// ombrels-gui-link: each entry finds the calling thread's bridge application
// and invokes one of its GUI operations, or one of the screen's; the program's
// own state is the current window and the current page of each window. A
// handle that names no live object, a negative length or a missing item is
// refused with one line in the bridge log, and nothing is invoked.
#include "OmbrelsGuiLink.h"
#include "OmbrelsGuiScreen.h"

#include "adis/AaTextMap.h"
#include "adis/AdisApi.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <string_view>
#include <thread>

using cobrt::Field;
using cobrt::Ref;

namespace {

constexpr std::size_t kNameText = 100;   // titles, file names, document texts
constexpr std::size_t kDebugText = 4999; // the bridge log's longest line
constexpr std::size_t kThreeBytes = 3;   // key status, colour, key block

cobrt::ProgramOnce gOnce;
TGuiLinkClasses gClasses;
// One for the process: programs called by a program start with its window.
std::atomic<uint32_t> gCurrentWindow{0};
// The screen each window showed last, by window (0: the main window); what a
// program puts at a position goes on its page.
std::mutex gPagesLock;
std::map<uint32_t, uint32_t> gPages;
// The windows on which the program writes at positions, as a SCREEN SECTION
// program does: each is one surface, as a terminal is, onto which its
// screens are written, instead of a page per screen.
std::set<uint32_t> gSurfaces;
// Set when the program wrote on a surface since its last accept: its end
// then shows what it wrote and waits for a key, as a terminal does. The
// text a placed accept writes back at its field's place is part of it.
std::atomic<bool> gWrittenSinceAccept{false};
// Where the program's CURSOR IS item puts the next accept's cursor (line,
// column; 0 none), on the program's own thread.
thread_local std::pair<int, int> gCursorAt{0, 0};
std::mutex gPlacedLock;
std::optional<std::pair<double, double>> gPlacedAccept;
// A terminal's words at such an end: the line written last is blanked from
// where its cursor stands, after the last item written (after a screen, its
// last item; after the page is blanked, the top left), and the words go on
// the next line, over what they cover. Past the last line the end waits
// without them.
constexpr std::string_view kEndMessage = "end of program, please press a key to exit";
constexpr double kLastLine = 25;
constexpr double kLastColumn = 80;
// The place after the item written last: line and column, under the lock.
std::pair<double, double> gCursor{0, 1};

void Cursor(std::pair<double, double> place)
{
    std::lock_guard lock(gPlacedLock);
    gCursor = place;
}

bool IsSurface(Ref window)
{
    std::lock_guard lock(gPagesLock);
    return gSurfaces.count(window.id) > 0;
}

int32_t Result() { return cobrt::return_code(); }

void Refuse(const char* entry, const char* why) { OaDebugMsgFmt("ADIS ERROR: %s: %s", entry, why); }

// Null cells may be allowed (a display without a window uses the main window).
enum class ENull { Refused, Allowed };

std::optional<Ref> Object(const char* entry, void* const* cell, ENull null = ENull::Refused)
{
    const uintptr_t value = cell ? reinterpret_cast<uintptr_t>(*cell) : 0;
    if (value == 0 && null == ENull::Allowed)
        return Ref();
    if (value == 0 || value > UINT32_MAX || !cobrt::alive(Ref(static_cast<uint32_t>(value)))) {
        Refuse(entry, "not an object");
        return std::nullopt;
    }
    return Ref(static_cast<uint32_t>(value));
}

void Store(void** cell, Ref object)
{
    if (cell)
        *cell = reinterpret_cast<void*>(static_cast<uintptr_t>(object.id));
}

Ref Application(const char* entry)
{
    Ref application;
    cobrt::invoke(GuiLinkClasses().Application, "get-app", cobrt::by_ref(application));
    if (!application)
        Refuse(entry, "no application");
    return application;
}

std::string_view ZText(const char* text, std::size_t limit)
{
    return text ? std::string_view(text, ::strnlen(text, limit)) : std::string_view();
}

int32_t Int(const int32_t* value) { return value ? *value : 0; }
double Real(const double* value) { return value ? *value : 0.0; }

// A text of the given length, at most `limit` bytes of it.
std::optional<Field> Text(const char* entry, const char* text, const int32_t* length, std::size_t limit = SIZE_MAX)
{
    const int32_t n = Int(length);
    if (n < 0) {
        Refuse(entry, "negative length");
        return std::nullopt;
    }
    if (n > 0 && !text) {
        Refuse(entry, "missing parameter");
        return std::nullopt;
    }
    return Field(const_cast<char*>(text), std::min(static_cast<std::size_t>(n), limit));
}

void SetPage(Ref window, Ref screen)
{
    std::lock_guard lock(gPagesLock);
    gPages[window.id] = screen.id;
}

// A screen of the window's own, its current page from now on.
Ref NewPage(Ref application, Ref window)
{
    const Ref own = cobrt::invoke(application, "gui-create-screen").ref();
    if (!own)
        return own;
    cobrt::invoke(own, "set-window", window);
    SetPage(window, own);
    return own;
}

// The screen the window showed last, if any.
Ref ShownPage(Ref window)
{
    std::lock_guard lock(gPagesLock);
    const auto found = gPages.find(window.id);
    return found != gPages.end() && cobrt::alive(Ref(found->second)) ? Ref(found->second) : Ref();
}

// The page of the screen the window showed last, else one of its own.
Ref Page(Ref application, Ref window)
{
    const Ref shown = ShownPage(window);
    return shown ? shown : NewPage(application, window);
}

bool IsNull(void* const* cell) { return cell && !*cell; }

// The screen a cell names; a null cell names the current window's page.
std::optional<Ref> Screen(const char* entry, Ref application, void* const* cell)
{
    if (!IsNull(cell))
        return Object(entry, cell);
    const Ref page = Page(application, Ref(gCurrentWindow.load()));
    if (!page) {
        Refuse(entry, "no page");
        return std::nullopt;
    }
    return page;
}

// The screen written onto the window's surface, and for an accept its fields
// made the surface's entry fields; when the surface, shown already, has no
// room for them, onto a page made in its place that takes its lines over.
// The surface they are on.
Ref OntoSurface(Ref application, Ref window, Ref screen, bool accept)
{
    const auto onto = [&](Ref surface) {
        // A terminal's ACCEPT writes the screen again but erases nothing.
        return cobrt::invoke(screen, "write-onto", surface, cobrt::Flag(accept ? 0 : 1)).flag() &&
               (!accept || cobrt::invoke(screen, "accept-onto", surface).flag());
    };
    const Ref surface = Page(application, window);
    if (!surface || onto(surface))
        return surface;
    const Ref fresh = NewPage(application, window);
    if (fresh) {
        cobrt::invoke(fresh, "take-texts", surface);
        onto(fresh);
    }
    return fresh;
}

// Without a screen: the program writes at positions; those of the window's
// page are blanked.
void Display(const char* entry, void* const* window, void* const* screen)
{
    const Ref application = Application(entry);
    if (!application)
        return;
    const auto shownOn = Object(entry, window, ENull::Allowed);
    if (!shownOn)
        return;
    if (IsNull(screen)) {
        {
            std::lock_guard lock(gPagesLock);
            gSurfaces.insert(shownOn->id);
        }
        cobrt::invoke(GuiLinkClasses().Screen, "use-positions");
        // Blanks of a colour of their own show on a page not shown yet too.
        const ombrels_gui::TLook ground = ombrels_gui::TakeGround();
        const Ref page = ground.Plain() ? ShownPage(*shownOn) : Page(application, *shownOn);
        if (page) {
            gWrittenSinceAccept = true;
            Cursor({1, 1});
            ombrels_gui::gNextLook = ground;
            cobrt::invoke(page, "erase-texts");
        }
        return;
    }
    if (IsSurface(*shownOn)) {
        gWrittenSinceAccept = true;
        if (const auto shown = Object(entry, screen))
            if (const Ref surface = OntoSurface(application, *shownOn, *shown, false)) {
                double line = 0, column = 0;
                cobrt::invoke(*shown, "last-place", cobrt::by_ref(line), cobrt::by_ref(column));
                if (line > 0)
                    Cursor({line, column});
                cobrt::invoke(application, "gui-display", *shownOn, surface);
            }
        return;
    }
    if (const auto shown = Object(entry, screen)) {
        cobrt::invoke(application, "gui-display", *shownOn, *shown);
        SetPage(*shownOn, *shown);
    }
}

// Tests only: OMBREL_TEST_ACCEPT_PAUSE_MS holds every accept back that long
// before it is handed to the session, as a loaded machine may.
void TestPause()
{
    static const long pause = [] {
        const char* text = std::getenv("OMBREL_TEST_ACCEPT_PAUSE_MS");
        return text ? std::strtol(text, nullptr, 10) : 0L;
    }();
    if (pause > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
}

void Accept(const char* entry, void* const* screen, uint8_t* keyStatus, void** component)
{
    TestPause();
    Store(component, Ref());
    const Ref application = Application(entry);
    if (!application)
        return;
    auto accepted = Screen(entry, application, screen);
    if (!accepted)
        return;
    // On a surface the screen is written again (an accept shows its values)
    // and its fields, a group's own, take the input.
    const Ref window(gCurrentWindow.load());
    if (!IsNull(screen) && IsSurface(window)) {
        accepted = OntoSurface(application, window, *accepted, true);
        if (!*accepted) {
            Refuse(entry, "no page");
            return;
        }
    }
    if (!keyStatus) {
        Refuse(entry, "missing parameter");
        return;
    }
    gWrittenSinceAccept = false;
    // The program's CURSOR IS place: the field there takes the cursor.
    if (const auto at = std::exchange(gCursorAt, std::pair<int, int>{0, 0}); at.first > 0 && at.second > 0)
        cobrt::invoke(*accepted, "focus-at", double(at.first), double(at.second));
    Ref edited;
    cobrt::invoke(application, "gui-accept", *accepted, Field(reinterpret_cast<char*>(keyStatus), kThreeBytes),
                  cobrt::by_ref(edited));
    Store(component, edited);
}

// get-value and set-value of the screen: component, text, length.
void Value(const char* entry, std::string_view method, void* const* screen, void* const* component, const char* text,
           const int32_t* length)
{
    const Ref application = Application(entry);
    if (!application)
        return;
    const auto owner = Screen(entry, application, screen);
    if (!owner)
        return;
    const auto field = Object(entry, component);
    if (!field)
        return;
    if (const auto area = Text(entry, text, length))
        cobrt::invoke(*owner, method, *field, *area, static_cast<int32_t>(area->size()));
}

// Whatever happens to the item, a look the program gave for it is not left
// for the next.
struct TLookTaken {
    ~TLookTaken() { ombrels_gui::TakeLook(); }
};

// An add operation of the screen: the screen and the text checked first.
template <class... A>
void Add(const char* entry, std::string_view method, void** component, void* const* screen, const char* text,
         const int32_t* length, A... placement)
{
    // The look the program gave goes with this item only, refused or not.
    const TLookTaken taken;
    Store(component, Ref());
    if (!Application(entry))
        return;
    const auto owner = Object(entry, screen);
    if (!owner)
        return;
    if (const auto area = Text(entry, text, length))
        Store(component, cobrt::invoke(*owner, method, placement..., *area, static_cast<int32_t>(area->size())).ref());
}

// A text or field at a position: on the current page, or on a page made in
// its place that takes the lines over when that one, shown already, takes
// no new component.
template <class... A>
void Put(const char* entry, std::string_view method, void** component, const char* text, const int32_t* length,
         A... placement)
{
    const TLookTaken taken;
    Store(component, Ref());
    const Ref application = Application(entry);
    if (!application)
        return;
    const auto area = Text(entry, text, length);
    if (!area)
        return;
    const Ref window(gCurrentWindow.load());
    const auto put = [&](Ref page) {
        return page ? cobrt::invoke(page, method, placement..., *area, static_cast<int32_t>(area->size())).ref()
                    : Ref();
    };
    const Ref page = Page(application, window);
    Ref placed = put(page);
    if (!placed && page) {
        const Ref fresh = NewPage(application, window);
        if (fresh)
            cobrt::invoke(fresh, "take-texts", page);
        placed = put(fresh);
    }
    if (!placed)
        Refuse(entry, "no page");
    Store(component, placed);
}

// A text or field the program puts at a position; the text a placed accept
// writes back at its field's place right after it is not new.
void Written(bool field, double line, double column, double columns)
{
    std::lock_guard lock(gPlacedLock);
    const std::pair<double, double> at{line, column};
    gCursor = ombrels_gui::AfterText(line, column, columns);
    if (field) {
        gPlacedAccept = at;
    } else if (std::exchange(gPlacedAccept, std::nullopt) == at && !gWrittenSinceAccept.load()) {
        return;
    }
    gWrittenSinceAccept = true;
}

// The text at the start of the line of the window's surface, which is then
// accepted without fields: the program goes on with the user's key.
void ShowAndWait(const char* entry, const char* text, int32_t length, double line)
{
    void* label = nullptr;
    if (line <= kLastLine)
        Put(entry, "put-text", &label, text, &length, line, 1.0);
    void* page = nullptr;
    void* edited = nullptr;
    uint8_t key[kThreeBytes] = {};
    Accept(entry, &page, key, &edited);
}

// An erase from a position to the end of the screen or of the line: on the
// current page now, or as an item of the screen, written with it.
void Erase(const char* entry, void** component, void* const* screen, const double* line, const double* column,
           bool toEndOfScreen)
{
    const TLookTaken taken;
    Store(component, Ref());
    const Ref application = Application(entry);
    if (!application)
        return;
    const cobrt::Flag screenEnd(toEndOfScreen ? 1 : 0);
    if (!IsNull(screen)) {
        if (const auto owner = Object(entry, screen))
            Store(component, cobrt::invoke(*owner, "add-erase", Real(line), Real(column), screenEnd).ref());
        return;
    }
    const Ref page = Page(application, Ref(gCurrentWindow.load()));
    if (!page) {
        Refuse(entry, "no page");
        return;
    }
    gWrittenSinceAccept = true;
    Cursor({Real(line), Real(column)});
    cobrt::invoke(page, "erase-from", Real(line), Real(column), screenEnd);
}

void Unsupported(const char* entry) { OaDebugMsgFmt("%s: not supported", entry); }

} // namespace

void GuiHoldLastSurface()
{
    if (!gWrittenSinceAccept.exchange(false))
        return;
    const Ref window(gCurrentWindow.load());
    if (!IsSurface(window) || !ShownPage(window))
        return;
    std::pair<double, double> cursor;
    {
        std::lock_guard lock(gPlacedLock);
        cursor = gCursor;
    }
    const auto& [line, column] = cursor;
    if (line >= 1 && line <= kLastLine && column <= kLastColumn) {
        std::string blanks(static_cast<std::size_t>(kLastColumn - std::max(column, 1.0) + 1), ' ');
        auto length = static_cast<int32_t>(blanks.size());
        void* label = nullptr;
        Put("end of program", "put-text", &label, blanks.data(), &length, line, std::max(column, 1.0));
    }
    // The terminal blanks the cell after the words too.
    const std::string words = std::string(kEndMessage) + ' ';
    ShowAndWait("end of program", words.data(), static_cast<int32_t>(words.size()), line + 1);
}

const TGuiLinkClasses& GuiLinkClasses()
{
    gOnce.run([] {
        gClasses.Application = cobrt::find_class("ombrels-adis-application");
        gClasses.AppFactory = cobrt::find_class("ombrels-adis-app-factory");
        gClasses.Screen = cobrt::find_class("ombrels-gui-screen");
    });
    return gClasses;
}

extern "C" {

int32_t CobDebugMsg(const char* text)
{
    GuiLinkClasses();
    // Copied: the log reads up to a NUL the program may not have written.
    OaDebugPrint(std::string(ZText(text, kDebugText)).c_str());
    return Result();
}

int32_t CobGuiInit(void)
{
    Application("CobGuiInit");
    return Result();
}

int32_t CobGuiAdisConfig(uint8_t* function, char* parameters)
{
    const Ref application = Application("CobGuiAdisConfig");
    if (!application)
        return Result();
    if (!function || !parameters)
        Refuse("CobGuiAdisConfig", "missing parameter");
    else
        cobrt::invoke(application, "gui-adis-config", Field(reinterpret_cast<char*>(function), 1),
                      Field(parameters, kThreeBytes));
    return Result();
}

int32_t CobGuiOpenWindow(void** window, const int32_t* type, const char* title, const int32_t* x, const int32_t* y,
                         const int32_t* size1, const int32_t* size2, const uint8_t* colour)
{
    Store(window, Ref());
    const Ref application = Application("CobGuiOpenWindow");
    if (!application)
        return Result();
    char noColour[kThreeBytes] = {};
    const Field shade(colour ? reinterpret_cast<char*>(const_cast<uint8_t*>(colour)) : noColour, kThreeBytes);
    Store(window, cobrt::invoke(application, "gui-open-window", Int(type), ZText(title, kNameText), Int(x), Int(y),
                                Int(size1), Int(size2), shade)
                      .ref());
    return Result();
}

int32_t CobGuiCloseWindow(void* const* window)
{
    if (const Ref application = Application("CobGuiCloseWindow"))
        if (const auto closed = Object("CobGuiCloseWindow", window))
            cobrt::invoke(application, "gui-close-window", *closed);
    // Also without an application: the register never keeps a closed window.
    const uintptr_t value = window ? reinterpret_cast<uintptr_t>(*window) : 0;
    uint32_t current = static_cast<uint32_t>(value);
    if (value != 0 && value <= UINT32_MAX) {
        gCurrentWindow.compare_exchange_strong(current, 0);
        std::lock_guard lock(gPagesLock);
        gPages.erase(static_cast<uint32_t>(value));
        gSurfaces.erase(static_cast<uint32_t>(value));
    }
    return Result();
}

int32_t CobGuiCreateScreen(void** screen)
{
    Store(screen, Ref());
    if (const Ref application = Application("CobGuiCreateScreen"))
        Store(screen, cobrt::invoke(application, "gui-create-screen").ref());
    return Result();
}

int32_t CobGuiCreateScreenOwd(void** screen, const char* file)
{
    Store(screen, Ref());
    if (const Ref application = Application("CobGuiCreateScreenOwd")) {
        const std::string_view name = ZText(file, kNameText);
        Store(screen, cobrt::invoke(application, "gui-create-screen-owd",
                                    Field(const_cast<char*>(name.data()), name.size()))
                          .ref());
    }
    return Result();
}

int32_t CobGuiDisplay(void* const* window, void* const* screen)
{
    Display("CobGuiDisplay", window, screen);
    return Result();
}

int32_t CobGuiAccept(void* const* screen, uint8_t* keyStatus, void** component)
{
    Accept("CobGuiAccept", screen, keyStatus, component);
    return Result();
}

int32_t CobGuiGetValue(void* const* screen, void* const* component, char* buffer, const int32_t* length)
{
    Value("CobGuiGetValue", "get-value", screen, component, buffer, length);
    return Result();
}

int32_t CobGuiSetValue(void* const* screen, void* const* component, const char* text, const int32_t* length)
{
    Value("CobGuiSetValue", "set-value", screen, component, text, length);
    return Result();
}

int32_t CobGuiAddLabel(void** component, void* const* screen, const double* line, const double* column,
                       const double* lines, const char* text, int32_t* length)
{
    // Without a screen: a text at the position on the current page.
    if (IsNull(screen)) {
        Written(false, Real(line), Real(column),
                length && *length > 0 && text
                    ? double(AaCharacterCount(std::string_view(text, static_cast<std::size_t>(*length))))
                    : 0.0);
        Put("CobGuiAddLabel", "put-text", component, text, length, Real(line), Real(column));
    } else {
        Add("CobGuiAddLabel", "add-label", component, screen, text, length, Real(line), Real(column), Real(lines));
    }
    // The program places what follows by the columns the text takes.
    if (length && *length > 0 && text)
        *length = static_cast<int32_t>(AaCharacterCount(std::string_view(text, static_cast<std::size_t>(*length))));
    return Result();
}

int32_t CobGuiEraseEos(void** component, void* const* screen, const double* line, const double* column)
{
    Erase("CobGuiEraseEos", component, screen, line, column, true);
    return Result();
}

int32_t CobGuiEraseEol(void** component, void* const* screen, const double* line, const double* column)
{
    Erase("CobGuiEraseEol", component, screen, line, column, false);
    return Result();
}

int32_t CobGuiAddButton(void** component, void* const* screen, const int32_t* id, const double* line,
                        const double* column, const double* size, const char* text, const int32_t* length)
{
    Add("CobGuiAddButton", "add-button", component, screen, text, length, Int(id), Real(line), Real(column),
        Real(size));
    return Result();
}

int32_t CobGuiAddTextEdit(void** component, void* const* screen, const int32_t* id, const double* line,
                          const double* column, const double* lines, const double* size, const char* text,
                          const int32_t* length)
{
    // Without a screen: a field at the position on the current page.
    if (IsNull(screen)) {
        Written(true, Real(line), Real(column), Real(size));
        Put("CobGuiAddTextEdit", "put-field", component, text, length, Int(id), Real(line), Real(column), Real(size));
    } else {
        Add("CobGuiAddTextEdit", "add-textedit", component, screen, text, length, Int(id), Real(line), Real(column),
            Real(lines), Real(size));
    }
    return Result();
}

int32_t CobGuiFieldMode(void* const* screen, void* const* component, const int32_t* mode)
{
    if (!Application("CobGuiFieldMode"))
        return Result();
    const auto owner = Object("CobGuiFieldMode", screen);
    const auto field = owner ? Object("CobGuiFieldMode", component) : std::nullopt;
    if (field) {
        cobrt::invoke(*owner, "set-field-mode", *field, cobrt::Flag((Int(mode) & 1) != 0),
                      cobrt::Flag((Int(mode) & 2) != 0));
        if ((Int(mode) & 4) != 0)
            cobrt::invoke(*owner, "set-field-auto", *field);
        if ((Int(mode) & 8) != 0)
            cobrt::invoke(*owner, "set-field-full", *field);
    }
    return Result();
}

int32_t CobGuiNextLook(const int32_t* foreground, const int32_t* background, const int32_t* flags)
{
    ombrels_gui::gNextLook = {foreground ? *foreground : -1, background ? *background : -1, flags ? *flags : 0};
    return Result();
}

int32_t CobGuiCursor(char* item, const int32_t* length)
{
    const Ref application = Application("CobGuiCursor");
    if (!application)
        return Result();
    if (!item || (Int(length) != 4 && Int(length) != 6)) {
        Refuse("CobGuiCursor", "the cursor's item is not of 4 or 6 digits");
        return Result();
    }
    const Ref page = ShownPage(Ref(gCurrentWindow.load()));
    double line = 0, column = 0;
    if (page)
        cobrt::invoke(page, "take-cursor", cobrt::by_ref(line), cobrt::by_ref(column));
    if (line < 1 || column < 1)
        return Result();
    const int digits = Int(length) / 2;
    char text[8];
    std::snprintf(text, sizeof text, "%0*d%0*d", digits, static_cast<int>(line), digits, static_cast<int>(column));
    std::memcpy(item, text, static_cast<std::size_t>(Int(length)));
    return Result();
}

int32_t CobGuiCursorAt(const char* item, const int32_t* length)
{
    gCursorAt = {0, 0};
    if (!Application("CobGuiCursorAt"))
        return Result();
    if (!item || (Int(length) != 4 && Int(length) != 6)) {
        Refuse("CobGuiCursorAt", "the cursor's item is not of 4 or 6 digits");
        return Result();
    }
    const std::string_view digits(item, static_cast<std::size_t>(Int(length)));
    // A place the program has not set (blanks, zeros) names no field.
    if (digits.find_first_not_of("0123456789") != std::string_view::npos)
        return Result();
    const std::size_t half = digits.size() / 2;
    gCursorAt = {std::stoi(std::string(digits.substr(0, half))), std::stoi(std::string(digits.substr(half)))};
    return Result();
}

int32_t CobGuiFieldPicture(void* const* screen, void* const* component, const char* picture,
                           const int32_t* length, const int32_t* decimalComma)
{
    const Ref application = Application("CobGuiFieldPicture");
    if (!application)
        return Result();
    const auto text = Text("CobGuiFieldPicture", picture, length, kNameText);
    const auto owner = text ? Screen("CobGuiFieldPicture", application, screen) : std::nullopt;
    const auto field = owner ? Object("CobGuiFieldPicture", component) : std::nullopt;
    if (!field)
        return Result();
    const cobrt::Flag comma(Int(decimalComma) != 0);
    // A field an ACCEPT AT put is the page's own; a screen's goes there when accepted.
    cobrt::invoke(*owner, IsNull(screen) ? "set-entry-picture" : "set-field-picture", *field, *text, comma);
    return Result();
}

int32_t CobGuiNumberText(char* text, const int32_t* length, const char* dropped, const int32_t* count)
{
    GuiLinkClasses();
    if (!text || !dropped || Int(length) < 0 || Int(count) < 0) {
        Refuse("CobGuiNumberText", "missing parameter");
        return Result();
    }
    const std::string_view drop(dropped, static_cast<std::size_t>(Int(count)));
    char* const end = text + Int(length);
    char* const kept = std::remove_if(text, end, [&](char c) { return drop.find(c) != std::string_view::npos; });
    std::fill(kept, end, ' ');
    return Result();
}

int32_t CobGuiNotNumber(void* const* screen, void* const* component)
{
    if (!Application("CobGuiNotNumber"))
        return Result();
    const auto owner = Object("CobGuiNotNumber", screen);
    const auto field = owner ? Object("CobGuiNotNumber", component) : std::nullopt;
    if (field)
        cobrt::invoke(*owner, "trace-not-number", *field);
    return Result();
}

int32_t CobGuiStopLiteral(const char* text, const int32_t* length)
{
    GuiLinkClasses();
    if (const auto literal = Text("CobGuiStopLiteral", text, length, kDebugText))
        ShowAndWait("CobGuiStopLiteral", literal->data(), static_cast<int32_t>(literal->size()), kLastLine);
    return Result();
}

int32_t CobGuiCreateGroup(void** group, void* const* screen)
{
    GuiLinkClasses();
    const Ref root = Object("CobGuiCreateGroup", screen, ENull::Allowed).value_or(Ref());
    Store(group, root);
    // Accepting a group takes input in its own fields only.
    if (!root || !IsSurface(Ref(gCurrentWindow.load())))
        return Result();
    if (const Ref application = Application("CobGuiCreateGroup")) {
        const Ref made = cobrt::invoke(application, "gui-create-screen").ref();
        if (made) {
            cobrt::invoke(made, "set-root", root);
            Store(group, made);
        }
    }
    return Result();
}

int32_t CobGuiDisplayGroup(void* const* window, void* const* group)
{
    Display("CobGuiDisplayGroup", window, group);
    return Result();
}

int32_t CobGuiAcceptGroup(void* const* group, uint8_t* keyStatus, void** component)
{
    Accept("CobGuiAcceptGroup", group, keyStatus, component);
    return Result();
}

int32_t CobGuiGrpAddTextEdit(void* const* group, void* const* component)
{
    GuiLinkClasses();
    if (!IsSurface(Ref(gCurrentWindow.load())))
        return Result();
    // Any component of the group's screen: a text or button is written with it too.
    const auto made = Object("CobGuiGrpAddTextEdit", group);
    const auto member = made ? Object("CobGuiGrpAddTextEdit", component) : std::nullopt;
    if (member)
        cobrt::invoke(*made, "add-member", *member);
    return Result();
}

int32_t CobGuiGetWindow(void** window)
{
    GuiLinkClasses();
    Store(window, Ref(gCurrentWindow.load()));
    return Result();
}

int32_t CobGuiSetWindow(void* const* window)
{
    GuiLinkClasses();
    if (const auto current = Object("CobGuiSetWindow", window, ENull::Allowed))
        gCurrentWindow.store(current->id);
    return Result();
}

int32_t CobGuiShowDocument(const char* url, const int32_t* urlLength, const char* target, const int32_t* targetLength)
{
    const Ref application = Application("CobGuiShowDocument");
    if (!application)
        return Result();
    // The application keeps 100 characters of each.
    const auto document = Text("CobGuiShowDocument", url, urlLength, kNameText);
    const auto name = document ? Text("CobGuiShowDocument", target, targetLength, kNameText) : std::nullopt;
    if (document && name)
        cobrt::invoke(application, "show-document", *document, static_cast<int32_t>(document->size()), *name,
                      static_cast<int32_t>(name->size()));
    return Result();
}

int32_t CobGuiSetProperty(void*, void*, void*)
{
    Unsupported("CobGuiSetProperty");
    return Result();
}

int32_t CobGuiGetProperty(void*, void*, void*)
{
    Unsupported("CobGuiGetProperty");
    return Result();
}

int32_t CobGuiAcceptSingle(void*, void*, void*)
{
    Unsupported("CobGuiAcceptSingle");
    return Result();
}

int32_t ombrels0gui0link(void*) { return Result(); }
int32_t OMBRELS0GUI0LINK(void*) __attribute__((alias("ombrels0gui0link")));

} // extern "C"
