// The link entries as a program calls them: items by reference, handles in
// pointer-sized cells. The calling thread is registered with a double of the
// bridge application, and screens are doubles too: every operation the
// entries invoke lands in a journal with its arguments.
#include "OmbrelsGuiLink.h"

#include <cobrt/cbl.h>
#include <cobrt/cobrt.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using cobrt::Field;
using cobrt::Ref;

namespace {

// Both doubles append here, one string per invoked operation, so the order of the strings is the
// order of the calls. The tests mostly compare the whole vector, which makes an extra, missing or
// swapped call fail. SetUp empties it before each test.
std::vector<std::string> gJournal;

// A handle is journalled as its decimal number; a null one gives 0, as in "gui-display 0 ..." for
// a display without a window.
std::string Id(Ref object) { return std::to_string(object.id); }
// The brackets show where the bytes end, so trailing blanks and a wrongly cut text are visible.
// The whole field is printed, whatever length was passed beside it.
std::string Text(Field field) { return "[" + std::string(field.bytes()) + "]"; }
// With %g a whole number prints without decimals: 2.0 becomes "2", where std::to_string would give
// "2.000000".
std::string Number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// One class plays screens, components and windows alike, since the entries only pass their handles
// on. Operations return a new live object where the caller needs a handle back, so a test can
// check that what reached its cell is alive.
class GuiLinkTestScreen final : public cobrt::Object {
public:
    using Super = cobrt::Object;
    static constexpr std::string_view cobol_name = "gui-link-test-screen";

    // Defined only after gScreenClass, because creating an object needs the class that the
    // registrar holds.
    static Ref make();

    void get_value(Ref component, Field buffer, int32_t length)
    {
        // Filling the whole field, not just the given length, shows the test that the entry passed
        // the program's own storage and how far it reaches. Size and length are journalled
        // separately, so "10 10" means that both agree.
        std::memset(buffer.data(), 'v', buffer.size());
        gJournal.push_back("get-value " + Id(component) + " " + std::to_string(buffer.size()) + " " +
                           std::to_string(length));
    }
    void set_value(Ref component, Field text, int32_t length)
    {
        gJournal.push_back("set-value " + Id(component) + " " + Text(text) + " " + std::to_string(length));
    }
    // The add operations take a screen that the program named itself. They don't journal the
    // screen's own handle, unlike the positioned operations further down.
    Ref add_label(double line, double column, double lines, Field text, int32_t length)
    {
        gJournal.push_back("add-label " + Number(line) + " " + Number(column) + " " + Number(lines) + " " +
                           Text(text) + " " + std::to_string(length));
        return make();
    }
    Ref add_button(int32_t id, double line, double column, double size, Field text, int32_t length)
    {
        gJournal.push_back("add-button " + std::to_string(id) + " " + Number(line) + " " + Number(column) + " " +
                           Number(size) + " " + Text(text) + " " + std::to_string(length));
        return make();
    }
    Ref add_textedit(int32_t id, double line, double column, double lines, double size, Field text, int32_t length)
    {
        gJournal.push_back("add-textedit " + std::to_string(id) + " " + Number(line) + " " + Number(column) + " " +
                           Number(lines) + " " + Number(size) + " " + Text(text) + " " + std::to_string(length));
        return make();
    }
    // The positioned operations name the screen they land on.
    void set_window(Ref window) { gJournal.push_back("set-window " + Id(self()) + " " + Id(window)); }
    Ref put_text(double line, double column, Field text, int32_t length)
    {
        gJournal.push_back("put-text " + Id(self()) + " " + Number(line) + " " + Number(column) + " " + Text(text) +
                           " " + std::to_string(length));
        return make();
    }
    // A field with identifier 99 finds room only on a page that took the
    // lines of another.
    Ref put_field(int32_t id, double line, double column, double size, Field text, int32_t length)
    {
        // The line is written before the room is decided, so a refused attempt is in the journal
        // too. Identifier 99 therefore appears twice: once for the full page and once for the page
        // made in its place.
        gJournal.push_back("put-field " + Id(self()) + " " + std::to_string(id) + " " + Number(line) + " " +
                           Number(column) + " " + Number(size) + " " + Text(text) + " " + std::to_string(length));
        return id == 99 && !FTook ? Ref() : make();
    }
    void erase_texts() { gJournal.push_back("erase-texts " + Id(self())); }
    cobrt::Flag write_onto(Ref surface, cobrt::Flag erases)
    {
        // The flag ends the line as 1 or 0, which lets a test tell a display that erases the
        // surface from a write that leaves its contents.
        gJournal.push_back("write-onto " + Id(self()) + " " + Id(surface) + " " + std::to_string(int(erases)));
        return cobrt::Flag(1);
    }
    cobrt::Flag accept_onto(Ref surface)
    {
        gJournal.push_back("accept-onto " + Id(self()) + " " + Id(surface));
        return cobrt::Flag(1);
    }
    void set_root(Ref root) { gJournal.push_back("set-root " + Id(self()) + " " + Id(root)); }
    void add_member(Ref field) { gJournal.push_back("add-member " + Id(self()) + " " + Id(field)); }
    void take_texts(Ref other)
    {
        gJournal.push_back("take-texts " + Id(self()) + " " + Id(other));
        // The mark is set on the page that takes the lines, not on the one that gives them. From
        // then on put_field accepts identifier 99 here, so the second attempt succeeds.
        FTook = true;
    }
    // False on a new object, so a page refuses identifier 99 until take_texts has been invoked on
    // it.
    bool FTook = false;
    static void define(cobrt::ClassDef<GuiLinkTestScreen>& c)
    {
        using T = GuiLinkTestScreen;
        // Operations are found by these names at run time. A name that differs from the one an
        // entry invokes is not caught by the compiler; it only shows when the test runs.
        c.method("get-value", &T::get_value)
            .method("set-value", &T::set_value)
            .method("add-label", &T::add_label)
            .method("add-button", &T::add_button)
            .method("add-textedit", &T::add_textedit)
            .method("set-window", &T::set_window)
            .method("put-text", &T::put_text)
            .method("put-field", &T::put_field)
            .method("erase-texts", &T::erase_texts)
            .method("write-onto", &T::write_onto)
            .method("accept-onto", &T::accept_onto)
            .method("set-root", &T::set_root)
            .method("add-member", &T::add_member)
            .method("take-texts", &T::take_texts);
    }
};

// Constructed during static initialisation, before a test runs, and it provides the class that
// make() creates objects from.
const cobrt::Registrar<GuiLinkTestScreen> gScreenClass;

Ref GuiLinkTestScreen::make() { return cobrt::new_object(gScreenClass.cls()); }

class GuiLinkTestApp final : public cobrt::Object {
public:
    using Super = cobrt::Object;
    static constexpr std::string_view cobol_name = "gui-link-test-app";

    void gui_adis_config(Field function, Field parameters)
    {
        // The cast to an unsigned byte keeps codes above 127 from being journalled as negative
        // numbers.
        gJournal.push_back("gui-adis-config " + std::to_string(static_cast<uint8_t>(function.data()[0])) + " " +
                           Text(parameters));
    }
    Ref gui_open_window(int32_t type, std::string_view title, int32_t x, int32_t y, int32_t size1, int32_t size2,
                        Field colour)
    {
        // Six hexadecimal digits and the NUL take seven of the eight characters. The casts matter:
        // a negative char would be widened to int and print as eight digits. The bytes 20 20 20
        // give "202020".
        char shade[8];
        std::snprintf(shade, sizeof shade, "%02X%02X%02X", static_cast<uint8_t>(colour.data()[0]),
                      static_cast<uint8_t>(colour.data()[1]), static_cast<uint8_t>(colour.data()[2]));
        gJournal.push_back("gui-open-window " + std::to_string(type) + " [" + std::string(title) + "] " +
                           std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(size1) + " " +
                           std::to_string(size2) + " " + shade);
        return GuiLinkTestScreen::make();
    }
    void gui_close_window(Ref window) { gJournal.push_back("gui-close-window " + Id(window)); }
    Ref gui_create_screen()
    {
        gJournal.push_back("gui-create-screen");
        return GuiLinkTestScreen::make();
    }
    Ref gui_create_screen_owd(Field name)
    {
        gJournal.push_back("gui-create-screen-owd " + Text(name));
        return GuiLinkTestScreen::make();
    }
    void gui_display(Ref window, Ref screen) { gJournal.push_back("gui-display " + Id(window) + " " + Id(screen)); }
    // The component comes by reference, so assigning it is what hands a handle back through the
    // entry to the program's cell.
    void gui_accept(Ref screen, Field keyStatus, Ref& component)
    {
        gJournal.push_back("gui-accept " + Id(screen) + " " + std::to_string(keyStatus.size()));
        // The length is given because the third byte is zero and a string copy would stop before
        // it. The test looks for exactly these three bytes: the character 1, then the codes 5 and
        // 0.
        std::memcpy(keyStatus.data(), "1\x05\x00", 3);
        // Returning the screen itself gives the test a handle it already knows to compare with.
        component = screen;
    }
    void show_document(Field url, int32_t urlLength, Field target, int32_t targetLength)
    {
        // The lengths are journalled beside the texts, so a text cut to its bound must also arrive
        // with the cut length.
        gJournal.push_back("show-document " + Text(url) + " " + std::to_string(urlLength) + " " + Text(target) + " " +
                           std::to_string(targetLength));
    }
    static void define(cobrt::ClassDef<GuiLinkTestApp>& c)
    {
        using T = GuiLinkTestApp;
        c.method("gui-adis-config", &T::gui_adis_config)
            .method("gui-open-window", &T::gui_open_window)
            .method("gui-close-window", &T::gui_close_window)
            .method("gui-create-screen", &T::gui_create_screen)
            .method("gui-create-screen-owd", &T::gui_create_screen_owd)
            .method("gui-display", &T::gui_display)
            .method("gui-accept", &T::gui_accept)
            .method("show-document", &T::show_document);
    }
};

const cobrt::Registrar<GuiLinkTestApp> gAppClass;

// A handle is 32 bits wide and a cell is as wide as a pointer; the widening leaves the upper half
// zero. Handle() is the way back.
void* Cell(Ref object) { return reinterpret_cast<void*>(static_cast<uintptr_t>(object.id)); }
// The narrowing drops the upper half of the cell without notice. A test that cares about those
// bits has to look at the cell itself first.
Ref Handle(void* cell) { return Ref(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(cell))); }
// What a cell holds before an entry writes it: any bits at all.
void* const kGarbage = reinterpret_cast<void*>(uintptr_t{0xA5A5A5A5A5A5A5A5});

// The run-time's own number for the calling thread, which is the key the application is registered
// under.
uint32_t ThisThread()
{
    uint32_t thread = 0;
    CBL_THREAD_SELF(&thread);
    return thread;
}

// Each test gets an empty journal, a working directory of its own, an application registered for
// the calling thread and three live handles. The current window belongs to the process, so the
// fixture has to clear it as well.
class GuiLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process number keeps test processes that run at the same time out of each other's
        // directory.
        FDirectory = std::filesystem::temp_directory_path() / ("gui_link_test_" + std::to_string(::getpid()));
        std::filesystem::create_directories(FDirectory);
        // The old directory has to be noted before the change, since TearDown goes back to it. The
        // change itself matters because NewLog opens the log by a relative name.
        FPrevious = std::filesystem::current_path();
        std::filesystem::current_path(FDirectory);
        gJournal.clear();
        FApplication = cobrt::new_object(gAppClass.cls());
        // The entries look for the application by thread, so this covers calls from the test's own
        // thread only; a thread that a test starts has none.
        Register(FApplication);
        FScreen = GuiLinkTestScreen::make();
        FComponent = GuiLinkTestScreen::make();
        FWindow = GuiLinkTestScreen::make();
    }
    void TearDown() override
    {
        // The registration is removed first, so that the thread no longer leads to this test's
        // application when the next fixture starts.
        Register(Ref());
        void* none = nullptr;
        // A null cell is accepted here and empties the register. Without this a window left by one
        // test would still be current in the next, which may expect none.
        CobGuiSetWindow(&none);
        // The process leaves the directory before it is deleted.
        std::filesystem::current_path(FPrevious);
        std::filesystem::remove_all(FDirectory);
    }
    // The application the calling thread finds; null: none.
    static void Register(Ref application)
    {
        const Ref cls = cobrt::find_class("ombrels-adis-application");
        const auto thread = static_cast<int32_t>(ThisThread());
        if (application)
            cobrt::invoke(cls, "register-thread", thread, application);
        else
            cobrt::invoke(cls, "unregister-thread", thread);
    }
    // What the bridge log gained since the last call, without its banner.
    std::string NewLog()
    {
        // Must match the bridge's first line to the character, newline included. Otherwise the
        // first call in a new log returns the banner as part of the gain and exact comparisons
        // fail.
        static const std::string banner = "-------------- ADIS Adapter log - start --------------\n";
        std::ifstream in("adisout." + std::to_string(::getpid()) + ".log");
        const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // substr throws when its start lies past the end, so the start is limited to the size. A
        // log that does not exist yet reads as empty and yields an empty string.
        std::string added = all.substr(std::min(FLogSeen, all.size()));
        // Reading moves the mark, so a call whose result is ignored serves to skip what was logged
        // so far.
        FLogSeen = all.size();
        return added.rfind(banner, 0) == 0 ? added.substr(banner.size()) : added;
    }
    // A handle whose number was once valid but whose object is finalized. It tests that entries
    // check for a living object and not merely for a number other than zero.
    static Ref Dead()
    {
        const Ref object = GuiLinkTestScreen::make();
        cobrt::invoke(object, "finalize");
        return object;
    }
    static Ref CurrentWindow()
    {
        // Starting from garbage proves that the entry writes the cell: if it wrote nothing, the
        // result would be a handle other than null and the comparison with Ref() would fail.
        void* cell = kGarbage;
        CobGuiGetWindow(&cell);
        return Handle(cell);
    }

    std::filesystem::path FDirectory;
    std::filesystem::path FPrevious;
    // Counts bytes of the log file already returned by NewLog, the banner included.
    std::size_t FLogSeen = 0;
    Ref FApplication;
    Ref FScreen;
    Ref FComponent;
    Ref FWindow;
};

TEST_F(GuiLink, CurrentWindowIsOneRegisterForTheProcessClearedOnlyByClosingItsWindow)
{
    EXPECT_EQ(CurrentWindow(), Ref());
    void* first = Cell(FWindow);
    // The screen double serves as a second window; the entries only need a living object.
    void* second = Cell(FScreen);
    CobGuiSetWindow(&first);
    EXPECT_EQ(CurrentWindow(), FWindow);
    Ref seen;
    // This thread has no application registered and still finds the window, so the register is
    // neither kept per thread nor tied to an application.
    std::thread([&] { seen = CurrentWindow(); }).join();
    EXPECT_EQ(seen, FWindow);

    // Closing a window that is not the current one reaches the application but leaves the register
    // alone.
    CobGuiCloseWindow(&second);
    EXPECT_EQ(CurrentWindow(), FWindow);
    CobGuiCloseWindow(&first);
    EXPECT_EQ(CurrentWindow(), Ref());
    // A window closed twice is closed twice; the register stays empty.
    CobGuiCloseWindow(&first);
    EXPECT_EQ(CurrentWindow(), Ref());
    EXPECT_EQ(gJournal, (std::vector<std::string>{"gui-close-window " + Id(FScreen), "gui-close-window " + Id(FWindow),
                                                  "gui-close-window " + Id(FWindow)}));

    // Without an application nothing is closed, but the register forgets it.
    CobGuiSetWindow(&first);
    Register(Ref());
    // Skips what has been logged up to here, so the comparison below sees the text of one close
    // only.
    NewLog();
    CobGuiCloseWindow(&first);
    EXPECT_EQ(CurrentWindow(), Ref());
    // Still the three closes from above: the fourth did not reach an application.
    EXPECT_EQ(gJournal.size(), 3u);
    EXPECT_EQ(NewLog(), "ADIS ERROR: CobGuiCloseWindow: no application\n");
}

TEST_F(GuiLink, EntriesHandTheirItemsOnAndWriteTheHandlesTheyGetBack)
{
    int32_t type = 2, x = 1, y = 2, height = 24, width = 80;
    const uint8_t gray[3] = {0x20, 0x20, 0x20};
    void* window = kGarbage;
    CobGuiOpenWindow(&window, &type, "Orders", &x, &y, &height, &width, gray);
    // The cell started with bits set in both halves. An entry that wrote only the 32 bits of the
    // handle would leave the upper garbage and fail here, while Handle() alone would hide it.
    ASSERT_LE(reinterpret_cast<uintptr_t>(window), UINT32_MAX);
    EXPECT_TRUE(cobrt::alive(Handle(window)));

    void* screen = kGarbage;
    CobGuiCreateScreen(&screen);
    void* owd = kGarbage;
    CobGuiCreateScreenOwd(&owd, "CUSTDEF");
    ASSERT_TRUE(cobrt::alive(Handle(screen)));
    ASSERT_TRUE(cobrt::alive(Handle(owd)));

    const double line = 2, column = 3, lines = 1, size = 6, at = 14, wide = 20;
    // The identifier 261 does not fit in one byte. Cut to a byte it would arrive as 5, and the
    // journal would show that.
    int32_t labelLength = 8, buttonLength = 4, fieldLength = 20, id = 13, fieldId = 261;
    void* label = kGarbage;
    void* button = kGarbage;
    void* field = kGarbage;
    CobGuiAddLabel(&label, &screen, &line, &column, &lines, "Customer", &labelLength);
    // The variables are reused by value, not by name: the button's line is given by lines, which
    // is 1, hence "add-button 13 1 3 6" in the journal.
    CobGuiAddButton(&button, &screen, &id, &lines, &column, &size, "Send", &buttonLength);
    // Three letters and 17 blanks make the 20 characters of fieldLength, the way a program's item
    // is padded.
    const std::string bob = "Bob" + std::string(17, ' ');
    CobGuiAddTextEdit(&field, &screen, &fieldId, &line, &at, &lines, &wide, bob.c_str(), &fieldLength);
    for (void* component : {label, button, field})
        EXPECT_TRUE(cobrt::alive(Handle(component)));

    // A null window is a valid argument for a display and is handed on as handle 0.
    // CobGuiCloseWindow, in contrast, refuses a null cell.
    void* none = nullptr;
    CobGuiDisplay(&none, &screen);
    CobGuiDisplay(&window, &screen);
    uint8_t key[3] = {'x', 'x', 'x'};
    void* edited = kGarbage;
    CobGuiAccept(&screen, key, &edited);
    // Both strings are built with an explicit length, as the third byte is a zero that would
    // otherwise end them early.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(key), 3), std::string("1\x05\0", 3));
    EXPECT_EQ(Handle(edited), Handle(screen));

    // There is no room for a NUL, so the buffer is compared by its size.
    char buffer[10];
    int32_t bufferLength = sizeof buffer;
    CobGuiGetValue(&screen, &field, buffer, &bufferLength);
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(10, 'v'));
    int32_t valueLength = 5;
    CobGuiSetValue(&screen, &field, "Alice", &valueLength);

    // A group is its screen.
    void* group = kGarbage;
    CobGuiCreateGroup(&group, &screen);
    EXPECT_EQ(group, screen);
    // Leaves no line in the journal: the field is already on the screen, and the group has the
    // same handle. The display and accept of the group then arrive as plain gui-display and
    // gui-accept.
    CobGuiGrpAddTextEdit(&group, &field);
    CobGuiDisplayGroup(&window, &group);
    CobGuiAcceptGroup(&group, key, &edited);

    uint8_t function = 26;
    char block[4] = {'a', 'b', 'c', 'd'};
    // The block has four bytes but the journal expects "[abc]": for this function three bytes are
    // handed on, and the d shows that nothing beyond them is.
    CobGuiAdisConfig(&function, block);
    // Needs an application but invokes no operation on it, so the expected list has no line for
    // it.
    CobGuiInit();
    // The address has 23 characters before the 127 added ones, 150 together. The entry passes on
    // the first 100, and the length in the journal is 100 as well.
    const std::string url = "http://example.invalid/" + std::string(127, 'u');
    int32_t urlLength = static_cast<int32_t>(url.size()), targetLength = 6;
    // The target text is one character longer than its length, so an X in the journal would mean
    // that the length was ignored.
    CobGuiShowDocument(url.data(), &urlLength, "_blankX", &targetLength);

    const auto h = [](void* cell) { return Id(Handle(cell)); };
    const std::vector<std::string> expected = {
        "gui-open-window 2 [Orders] 1 2 24 80 202020",
        "gui-create-screen",
        "gui-create-screen-owd [CUSTDEF]",
        "add-label 2 3 1 [Customer] 8",
        "add-button 13 1 3 6 [Send] 4",
        "add-textedit 261 2 14 1 20 [" + bob + "] 20",
        "gui-display 0 " + h(screen),
        "gui-display " + h(window) + " " + h(screen),
        "gui-accept " + h(screen) + " 3",
        "get-value " + h(field) + " 10 10",
        "set-value " + h(field) + " [Alice] 5",
        "gui-display " + h(window) + " " + h(screen),
        "gui-accept " + h(screen) + " 3",
        "gui-adis-config 26 [abc]",
        "show-document [" + url.substr(0, 100) + "] 100 [_blank] 6",
    };
    EXPECT_EQ(gJournal, expected);
    // Searches for errors instead of expecting an empty log, because the log may hold other lines.
    EXPECT_EQ(NewLog().find("ADIS ERROR"), std::string::npos);
}

// A null screen names the current window's page: the screen that window
// displayed last, else one made for it once, shown on it.
TEST_F(GuiLink, WithoutAScreenTheEntriesUseThePageOfTheCurrentWindow)
{
    void* window = Cell(FWindow);
    CobGuiSetWindow(&window);
    void* null = nullptr;
    void* label = kGarbage;
    void* field = kGarbage;
    const double line = 20, column = 3, lines = 1, size = 2;
    int32_t two = 2, zero = 0;
    CobGuiAddLabel(&label, &null, &line, &column, &lines, "Hi", &two);
    CobGuiAddTextEdit(&field, &null, &zero, &line, &column, &lines, &size, "07", &two);
    EXPECT_TRUE(cobrt::alive(Handle(label)));
    EXPECT_TRUE(cobrt::alive(Handle(field)));
    // Kept as text now, because the same cell receives another field's handle further down.
    const std::string typed = Id(Handle(field));
    uint8_t key[3] = {};
    void* edited = kGarbage;
    CobGuiAccept(&null, key, &edited);
    char buffer[2];
    CobGuiGetValue(&null, &field, buffer, &two);
    // This display and the one of FScreen below together account for three journal lines:
    // erase-texts, write-onto with flag 1, and gui-display of the window's own page.
    CobGuiDisplay(&window, &null);
    // The page made for the window: the screen given the window.
    ASSERT_GE(gJournal.size(), 2u);
    std::string verb, own;
    std::istringstream(gJournal[1]) >> verb >> own;

    // A screen displayed on a window where the program writes at positions
    // is written onto the window's page; a field that page has no room for
    // goes on a page made in its place, which takes its lines over.
    void* screen = Cell(FScreen);
    CobGuiDisplay(&window, &screen);
    int32_t full = 99;
    CobGuiAddTextEdit(&field, &null, &full, &line, &column, &lines, &size, "07", &two);
    EXPECT_TRUE(cobrt::alive(Handle(field)));
    // Index 11 is read next, so at least twelve lines must exist; the assertion ends the test
    // before an access past the end.
    ASSERT_GE(gJournal.size(), 12u);
    std::string replacement;
    std::istringstream(gJournal[11]) >> verb >> replacement;
    // Accepting the screen makes its fields the entry fields of that page.
    CobGuiAccept(&screen, key, &edited);
    // The accept before this wrote the screen onto the replacement page with flag 0, so the lines
    // that page took over stay, and gui-accept then names the page, not the screen.
    CobGuiCloseWindow(&window);

    const std::vector<std::string> expected = {
        "gui-create-screen",
        "set-window " + own + " " + Id(FWindow),
        "put-text " + own + " 20 3 [Hi] 2",
        "put-field " + own + " 0 20 3 2 [07] 2",
        "gui-accept " + own + " 3",
        "get-value " + typed + " 2 2",
        "erase-texts " + own,
        "write-onto " + Id(FScreen) + " " + own + " 1",
        "gui-display " + Id(FWindow) + " " + own,
        "put-field " + own + " 99 20 3 2 [07] 2",
        "gui-create-screen",
        "set-window " + replacement + " " + Id(FWindow),
        "take-texts " + replacement + " " + own,
        "put-field " + replacement + " 99 20 3 2 [07] 2",
        "write-onto " + Id(FScreen) + " " + replacement + " 0",
        "accept-onto " + Id(FScreen) + " " + replacement,
        "gui-accept " + replacement + " 3",
        "gui-close-window " + Id(FWindow),
    };
    EXPECT_EQ(gJournal, expected);
    EXPECT_EQ(NewLog().find("ADIS ERROR"), std::string::npos);
}

// A window where the program never wrote at positions, as a GUI-syntax
// program's: a screen displayed on it is its page and takes the texts from
// then on; once the window is closed, a page of its own is made again.
TEST_F(GuiLink, AScreenDisplayedOnAWindowWithoutPositionsIsItsPage)
{
    void* window = Cell(FWindow);
    CobGuiSetWindow(&window);
    void* null = nullptr;
    void* label = kGarbage;
    void* field = kGarbage;
    const double line = 20, column = 3, lines = 1, size = 2;
    int32_t two = 2;
    void* screen = Cell(FScreen);
    // Nothing was written at positions on this window yet, so the display is a single gui-display
    // of the screen itself, with no erase-texts or write-onto before it.
    CobGuiDisplay(&window, &screen);
    CobGuiAddLabel(&label, &null, &line, &column, &lines, "Hi", &two);
    int32_t full = 99;
    // FScreen refuses identifier 99 as any page does that took no lines. The entry then makes a
    // new page, gives it the window, lets it take the texts and tries the field again there.
    CobGuiAddTextEdit(&field, &null, &full, &line, &column, &lines, &size, "07", &two);
    EXPECT_TRUE(cobrt::alive(Handle(field)));
    ASSERT_GE(gJournal.size(), 7u);
    std::string verb, replacement;
    std::istringstream(gJournal[5]) >> verb >> replacement;
    CobGuiCloseWindow(&window);
    CobGuiSetWindow(&window);
    // The same window handle is made current again after its close. A page remembered from before
    // would get the text directly; a new gui-create-screen shows that the close forgot it.
    CobGuiAddLabel(&label, &null, &line, &column, &lines, "Hi", &two);

    const std::vector<std::string> expected = {
        "gui-display " + Id(FWindow) + " " + Id(FScreen),
        "put-text " + Id(FScreen) + " 20 3 [Hi] 2",
        "put-field " + Id(FScreen) + " 99 20 3 2 [07] 2",
        "gui-create-screen",
        "set-window " + replacement + " " + Id(FWindow),
        "take-texts " + replacement + " " + Id(FScreen),
        "put-field " + replacement + " 99 20 3 2 [07] 2",
        "gui-close-window " + Id(FWindow),
        "gui-create-screen",
    };
    ASSERT_GE(gJournal.size(), expected.size());
    // Only the beginning is compared, since the lines after it carry the handle of a page this
    // test has not read.
    EXPECT_EQ(std::vector<std::string>(gJournal.begin(), gJournal.begin() + expected.size()), expected);
    EXPECT_NE(gJournal[expected.size()].find("set-window"), std::string::npos);
    EXPECT_EQ(NewLog().find("ADIS ERROR"), std::string::npos);
}

// Each item that names nothing usable: one line, nothing invoked, a handle
// to return written null, the program's buffer untouched.
TEST_F(GuiLink, RefusedItemsInvokeNothingAndAreReportedOnce)
{
    void* screen = Cell(FScreen);
    void* component = Cell(FComponent);
    void* window = Cell(FWindow);
    // The lower half is the handle of a living screen, with one bit set above it. An entry that
    // narrows the cell before checking would accept it, so the whole width has to be looked at.
    void* above = reinterpret_cast<void*>(uintptr_t{0x100000000} | FScreen.id);
    void* dead = Cell(Dead());
    void* null = nullptr;
    int32_t four = 4, negative = -1;
    const double one = 1;
    char buffer[4] = {'k', 'e', 'e', 'p'};
    uint8_t key[3] = {'k', 'k', 'k'};
    void* out = kGarbage;

    // Entry and Why together form the one log line a case must produce.
    struct TCase {
        const char* Entry;
        const char* Why;
        // The calls capture by reference, so they see the cell that the loop resets before each of
        // them.
        std::function<void()> Call;
    };
    const TCase cases[] = {
        {"CobGuiDisplay", "not an object", [&] { CobGuiDisplay(&dead, &screen); }},
        {"CobGuiDisplay", "not an object", [&] { CobGuiDisplay(&window, &above); }},
        {"CobGuiDisplayGroup", "not an object", [&] { CobGuiDisplayGroup(&window, &above); }},
        {"CobGuiAccept", "not an object", [&] { CobGuiAccept(&above, key, &out); }},
        {"CobGuiAcceptGroup", "not an object", [&] { CobGuiAcceptGroup(&dead, key, &out); }},
        {"CobGuiAccept", "missing parameter", [&] { CobGuiAccept(&screen, nullptr, &out); }},
        {"CobGuiGetValue", "not an object", [&] { CobGuiGetValue(&screen, &dead, buffer, &four); }},
        {"CobGuiGetValue", "negative length", [&] { CobGuiGetValue(&screen, &component, buffer, &negative); }},
        {"CobGuiSetValue", "negative length", [&] { CobGuiSetValue(&screen, &component, buffer, &negative); }},
        {"CobGuiSetValue", "missing parameter", [&] { CobGuiSetValue(&screen, &component, nullptr, &four); }},
        {"CobGuiAddLabel", "not an object",
         [&] { CobGuiAddLabel(&out, &above, &one, &one, &one, buffer, &four); }},
        {"CobGuiAddButton", "negative length",
         [&] { CobGuiAddButton(&out, &screen, &four, &one, &one, &one, buffer, &negative); }},
        {"CobGuiAddTextEdit", "not an object",
         [&] { CobGuiAddTextEdit(&out, &dead, &four, &one, &one, &one, &one, buffer, &four); }},
        {"CobGuiCloseWindow", "not an object", [&] { CobGuiCloseWindow(&null); }},
        {"CobGuiCloseWindow", "not an object", [&] { CobGuiCloseWindow(&dead); }},
        {"CobGuiSetWindow", "not an object", [&] { CobGuiSetWindow(&above); }},
        {"CobGuiCreateGroup", "not an object", [&] { CobGuiCreateGroup(&out, &dead); }},
        {"CobGuiShowDocument", "negative length", [&] { CobGuiShowDocument(buffer, &negative, buffer, &four); }},
        {"CobGuiAdisConfig", "missing parameter", [&] { CobGuiAdisConfig(nullptr, buffer); }},
    };
    // Skips earlier log text, so that the first case is compared with its own line only.
    NewLog();
    for (const TCase& c : cases) {
        out = kGarbage;
        c.Call();
        // An exact comparison: a second report for the same call, or none, fails as well. The
        // entry's name is printed to tell the cases apart.
        EXPECT_EQ(NewLog(), std::string("ADIS ERROR: ") + c.Entry + ": " + c.Why + "\n") << c.Entry;
        // Entries without a handle to return leave the garbage, the others may write null.
        // Anything else would be a handle from a call that was refused.
        EXPECT_TRUE(out == kGarbage || out == nullptr) << c.Entry;
    }
    EXPECT_EQ(gJournal, std::vector<std::string>());
    EXPECT_EQ(std::string(buffer, 4), "keep");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(key), 3), "kkk");
    // The refused CobGuiSetWindow among the cases did not change the register, not even to the
    // living screen in the lower half of its cell.
    EXPECT_EQ(CurrentWindow(), Ref());
    // The returning entries among them wrote null.
    out = kGarbage;
    // The loop accepts either outcome for the cell; here two entries that return a handle are held
    // to null exactly.
    CobGuiAccept(&above, key, &out);
    EXPECT_EQ(out, nullptr);
    out = kGarbage;
    CobGuiCreateGroup(&out, &dead);
    EXPECT_EQ(out, nullptr);
}

TEST_F(GuiLink, WithoutAnApplicationTheEntriesInvokeNothing)
{
    // Undoes the fixture's registration for this thread; the handles made in SetUp stay alive, so
    // the items below remain usable.
    Register(Ref());
    void* screen = Cell(FScreen);
    void* component = Cell(FComponent);
    int32_t four = 4;
    const double one = 1;
    char buffer[4] = {'k', 'e', 'e', 'p'};
    uint8_t key[3] = {'k', 'k', 'k'};
    uint8_t function = 26;
    void* out = kGarbage;
    struct TCase {
        const char* Entry;
        std::function<void()> Call;
    };
    // The arguments are usable in themselves, so the missing application is the one reason left to
    // report. The key item doubles as the three colour bytes of CobGuiOpenWindow.
    const TCase cases[] = {
        {"CobGuiInit", [&] { CobGuiInit(); }},
        {"CobGuiAdisConfig", [&] { CobGuiAdisConfig(&function, buffer); }},
        {"CobGuiOpenWindow", [&] { CobGuiOpenWindow(&out, &four, "T", &four, &four, &four, &four, key); }},
        {"CobGuiCreateScreen", [&] { CobGuiCreateScreen(&out); }},
        {"CobGuiCreateScreenOwd", [&] { CobGuiCreateScreenOwd(&out, "F"); }},
        {"CobGuiDisplay", [&] { CobGuiDisplay(&screen, &screen); }},
        {"CobGuiDisplayGroup", [&] { CobGuiDisplayGroup(&screen, &screen); }},
        {"CobGuiAccept", [&] { CobGuiAccept(&screen, key, &out); }},
        {"CobGuiAcceptGroup", [&] { CobGuiAcceptGroup(&screen, key, &out); }},
        {"CobGuiGetValue", [&] { CobGuiGetValue(&screen, &component, buffer, &four); }},
        {"CobGuiSetValue", [&] { CobGuiSetValue(&screen, &component, buffer, &four); }},
        {"CobGuiAddLabel", [&] { CobGuiAddLabel(&out, &screen, &one, &one, &one, buffer, &four); }},
        {"CobGuiAddButton", [&] { CobGuiAddButton(&out, &screen, &four, &one, &one, &one, buffer, &four); }},
        {"CobGuiAddTextEdit",
         [&] { CobGuiAddTextEdit(&out, &screen, &four, &one, &one, &one, &one, buffer, &four); }},
        {"CobGuiShowDocument", [&] { CobGuiShowDocument(buffer, &four, buffer, &four); }},
    };
    NewLog();
    for (const TCase& c : cases) {
        out = kGarbage;
        c.Call();
        // The same reason is expected from each entry, and CobGuiDisplayGroup and
        // CobGuiAcceptGroup must report their own names, not those of the plain display and
        // accept.
        EXPECT_EQ(NewLog(), std::string("ADIS ERROR: ") + c.Entry + ": no application\n") << c.Entry;
        EXPECT_TRUE(out == kGarbage || out == nullptr) << c.Entry;
    }
    EXPECT_EQ(gJournal, std::vector<std::string>());
    EXPECT_EQ(std::string(buffer, 4), "keep");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(key), 3), "kkk");

    // The entries that ask no application go on working.
    CobGuiSetWindow(&screen);
    EXPECT_EQ(CurrentWindow(), FScreen);
    void* group = kGarbage;
    CobGuiCreateGroup(&group, &screen);
    EXPECT_EQ(group, screen);
    CobGuiGrpAddTextEdit(&group, &component);
    CobDebugMsg("still here");
    // The message is logged as it is, without the error prefix. Being the only gain, it also shows
    // that the calls on the register and the group reported nothing.
    EXPECT_EQ(NewLog(), "still here\n");
}

TEST_F(GuiLink, AbsentOperationsAreReportedAndChangeNothing)
{
    void* component = Cell(FComponent);
    int32_t property = 1;
    uint8_t key[3] = {'k', 'k', 'k'};
    void* edited = kGarbage;
    char value[4] = {'k', 'e', 'e', 'p'};
    NewLog();
    CobGuiSetProperty(&component, &property, value);
    CobGuiGetProperty(&component, &property, value);
    CobGuiAcceptSingle(&component, key, &edited);
    // One line per call and without "ADIS ERROR", which sets an operation that is not supported
    // apart from a refused item.
    EXPECT_EQ(NewLog(), "CobGuiSetProperty: not supported\nCobGuiGetProperty: not supported\n"
                        "CobGuiAcceptSingle: not supported\n");
    EXPECT_EQ(std::string(value, 4), "keep");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(key), 3), "kkk");
    // The cell keeps its garbage: these entries do not write null, unlike refused ones that return
    // a handle. A program must not read it afterwards.
    EXPECT_EQ(edited, kGarbage);
    EXPECT_EQ(gJournal, std::vector<std::string>());
}

TEST_F(GuiLink, EveryEntryAnswersTheThreadsReturnCode)
{
    void* cell = nullptr;
    int32_t zero = 0;
    // The calls share one cell and run in this order: the window read is null, setting it keeps
    // the register empty, and the screen created next serves as both screen and component of
    // CobGuiSetValue.
    const std::vector<std::function<int32_t()>> entries = {
        [&] { return CobGuiInit(); },
        [&] { return CobGuiGetWindow(&cell); },
        [&] { return CobGuiSetWindow(&cell); },
        [&] { return CobGuiCreateScreen(&cell); },
        [&] { return CobGuiSetValue(&cell, &cell, "", &zero); },
        [&] { return CobDebugMsg("x"); },
        [&] { return CobGuiSetProperty(nullptr, nullptr, nullptr); },
        [&] { return ombrels0gui0link(nullptr); },
        [&] { return OMBRELS0GUI0LINK(nullptr); },
    };
    // Any value other than zero would do; it has to differ from what a new thread starts with.
    cobrt::return_code() = 7;
    for (const auto& entry : entries)
        EXPECT_EQ(entry(), 7);
    // A thread on which CobGuiStart never ran.
    std::thread([&] {
        // The other thread still has 7 at this point, so the 0 shows that the return code is kept
        // per thread. No application is registered here, and entries that need one still answer
        // the return code.
        for (const auto& entry : entries)
            EXPECT_EQ(entry(), 0);
    }).join();
    // The return code outlives the test on this thread, so it is put back for the tests that
    // follow.
    cobrt::return_code() = 0;
}

// Texts without their NUL are read to their bound and no further (the
// sanitizer builds see any byte read past them).
TEST_F(GuiLink, TextsWithoutTheirEndAreReadToTheirBoundOnly)
{
    // Each text is a heap block of exactly its size without a NUL, so a read beyond the block
    // leaves the allocation, which a sanitizer can detect.
    const auto filled = [](std::size_t size, char c) {
        auto text = std::make_unique<char[]>(size);
        std::memset(text.get(), c, size);
        return text;
    };
    // The blocks are longer than the bounds, 150 and 120 against 100, and 6,000 against 4,999, so
    // a correct entry stops inside them.
    const auto title = filled(150, 't');
    const auto file = filled(120, 'f');
    const auto debug = filled(6000, 'd');
    int32_t zero = 0;
    void* cell = nullptr;
    NewLog();
    // The colour is null here and arrives as three zero bytes, "000000" in the journal, so the
    // entry must not read through it.
    CobGuiOpenWindow(&cell, &zero, title.get(), &zero, &zero, &zero, &zero, nullptr);
    CobGuiCreateScreenOwd(&cell, file.get());
    CobDebugMsg(debug.get());
    EXPECT_EQ(gJournal, (std::vector<std::string>{"gui-open-window 0 [" + std::string(100, 't') + "] 0 0 0 0 000000",
                                                  "gui-create-screen-owd [" + std::string(100, 'f') + "]"}));
    // The log keeps 4,999 characters of a line.
    const std::string log = NewLog();
    EXPECT_EQ(log.substr(0, 4999), std::string(4999, 'd'));
    // Leaves room for one character after the 4,999, enough for the end of the line but not for
    // more of the text.
    EXPECT_LE(log.size(), 5000u);
}

} // namespace
