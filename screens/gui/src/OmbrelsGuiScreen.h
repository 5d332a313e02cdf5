// "ombrels-gui-screen": one screen of a GUI-syntax program, shown as a page
// of its window (OmbrelsGuiScreen.cpp), and the surface onto which a
// SCREEN SECTION program writes at positions, as on a terminal
// (OmbrelsGuiSurface.cpp).
#pragma once

#include "adis/AaPictureEntry.h"
#include "adis/AaTextMap.h"
#include "adis/AdisApi.h"

#include <cobol/foundation/OmbBase.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ombrels_gui {

using cobrt::Field;
using cobrt::Flag;
using cobrt::Ref;

constexpr std::int32_t kColumnPixels = 8;
constexpr std::int32_t kLinePixels = 14;
constexpr std::int32_t kLabelWidth = 200;
constexpr std::int32_t kButtonHeight = 14;
constexpr std::int32_t kPanelWidth = 640;
constexpr std::int32_t kPanelHeight = 480;
// The file name of a window definition: 99 characters and a NUL.
constexpr std::size_t kNameArea = 100;
// A UTF-8 character's bytes after its first, and a NUL.
constexpr std::int32_t kLongestCharacter = 4;
// The page in lines and columns, as a terminal's, for positioned texts and
// fields.
constexpr std::int32_t kPageColumns = kPanelWidth / kColumnPixels;
constexpr std::int32_t kPageLines = 25;
// A position off the page is logged once per program.
inline std::atomic<bool> gOffPageLogged{false};
// Set when the program says it writes at positions: every page it shows
// from then on gets its lines.
inline std::atomic<bool> gPositioned{false};

// A line or column of the program, whole and within 1..last.
inline std::int32_t OnPage(double value, std::int32_t last)
{
    if (std::isnan(value) || value < 1)
        return 1;
    return value > last ? last : static_cast<std::int32_t>(value);
}

// The columns of a field: its whole length, however much of it the page
// shows, at least one.
inline std::int32_t FieldColumns(double size)
{
    return OnPage(size, std::numeric_limits<std::int32_t>::max());
}

// Where a terminal's cursor stands after `count` columns written from a
// line and column: after the last one written, which a line's end sends on
// to column 1 of the next line, as it sends the text.
inline std::pair<double, double> AfterText(double line, double column, double count)
{
    const double last = column - 1 + count - 1;
    if (count <= 0 || last < kPageColumns)
        return {line, column + count};
    return {line + std::floor(last / kPageColumns), std::fmod(last, kPageColumns) + 2};
}

// A product of the program's units truncated toward zero, as COMPUTE without
// ROUNDED does; out of range the nearest 32-bit value, NaN 0.
inline std::int32_t Pixels(double pixels)
{
    if (std::isnan(pixels))
        return 0;
    return static_cast<std::int32_t>(std::clamp(pixels, double(std::numeric_limits<std::int32_t>::min()),
                                                double(std::numeric_limits<std::int32_t>::max())));
}

// The first `length` bytes of the field, never past it; none for a negative length.
inline std::string_view Head(Field text, std::int32_t length)
{
    return text.bytes().substr(0, static_cast<std::size_t>(std::clamp<std::int64_t>(length, 0, text.size())));
}

// Without its trailing blanks: an item's padding is not part of its text.
inline std::string_view TrailingTrimmed(std::string_view text)
{
    const std::size_t last = text.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

// The count of leading blanks of a text that has more than blanks.
inline std::size_t LeadingBlanks(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string_view::npos ? 0 : first;
}

// How a terminal shows the cells of an item: a COBOL colour number of the
// text and of its ground (-1 the screen's own), and the video attributes.
// The numbers go to the client as the program gave them: it draws the
// colours it knows and names the others.
struct TLook {
    enum : std::int32_t { Highlight = 1, Lowlight = 2, Blink = 4, Reverse = 8, Underline = 16 };
    std::int32_t Fore = -1, Back = -1, Flags = 0;
    bool Plain() const { return Fore == -1 && Back == -1 && Flags == 0; }
    bool operator==(const TLook& other) const
    {
        return Fore == other.Fore && Back == other.Back && Flags == other.Flags;
    }
    bool operator!=(const TLook& other) const { return !(*this == other); }
    // "fore,back,flags", as the client reads it.
    std::string Text() const
    {
        return std::to_string(Fore) + ',' + std::to_string(Back) + ',' + std::to_string(Flags);
    }
};
// The look of the next item the program adds or puts (application thread):
// set by the program's call before the item's, taken by the item.
inline thread_local TLook gNextLook;
inline TLook TakeLook() { return std::exchange(gNextLook, TLook{}); }
// The look of blanks a terminal erases with: the colours given, no video
// attribute.
inline TLook TakeGround()
{
    TLook look = TakeLook();
    look.Flags = 0;
    return look;
}

class OmbrelsGuiScreen final : public cobrt::Object {
public:
    using Super = cobrt::Object;
    static constexpr std::string_view cobol_name = "ombrels-gui-screen";

    static Ref create(Ref cls, Ref owner) { return OmbBase::create_instance(cls, owner); }

    // The file name ends at its NUL, within 100 bytes.
    static Ref create_owd(Ref cls, Ref owner, Field name);

    // A text of `length` bytes into the target, blanks trimmed and NUL-ended,
    // cut to what the target holds.
    static void space_to_z_string(Ref, Field target, std::int32_t capacity, Field source, std::int32_t length);

    void initialize(Ref owner);

    void initialize_owd(Ref owner, Field name);

    // Only the definition handler is released: the panel, the components and
    // the page stay where the client shows them.
    Ref finalize() override;

    Ref add_label(double line, double column, double lines, Field text, std::int32_t length);

    // The size counts columns, as every other position does.
    Ref add_button(std::int32_t identifier, double line, double column, double size, Field text, std::int32_t length);

    Ref add_textedit(std::int32_t identifier, double line, double column, double lines, double size, Field text,
                     std::int32_t length);

    // A text at a line and column (application thread): it replaces what it
    // covers, fields starting there included, going on at the next line past
    // its line's end (but from a place off the page); the line's label.
    // A page made without lines takes none: the answer is then null.
    Ref put_text(double line, double column, Field text, std::int32_t length);

    // An entry field of `size` columns at a line and column (application
    // thread), holding the text; what it covers is blanked, on the next lines
    // too when it is longer than the rest of its line. A page already made
    // takes no new field: the answer is then null.
    Ref put_field(std::int32_t identifier, double line, double column, double size, Field text, std::int32_t length);

    // A push button at a line and column (application thread), until a text
    // covers it. A page already made takes none where it has none: the
    // answer is then null.
    Ref put_button(std::int32_t identifier, double line, double column, double size, Field text, std::int32_t length);

    // Blanks every line, in the colours the program gave for it, and takes
    // every positioned field away (application thread); the screen's own
    // components stay.
    void erase_texts();

    // An erase from a line and column to the end of the screen, or of the
    // line, in the colours the program gave for it, written onto a surface
    // with the screen's items in their order when it is displayed; its
    // component (no part of the page) names it in a group.
    Ref add_erase(double line, double column, Flag screenEnd);

    // Blanks the surface from a line and column to the end of the screen, or
    // of the line, in the colours the program gave for it, and takes the
    // positioned fields there away (application thread), as a terminal
    // erases: nothing before the place changes.
    void erase_from(double line, double column, Flag screenEnd);

    // A group of a screen: its values are the screen's, its texts, buttons
    // and fields the members named.
    void set_root(Ref root) { FRoot = root; }
    void add_member(Ref component);

    // Written onto a window's surface (application thread): the texts and
    // the values of the fields as a terminal shows them, each over what it
    // covers, and the push buttons; a group writes its own only. Its erases
    // blank the surface only when `erases` (a DISPLAY: a terminal's ACCEPT
    // erases nothing). False when the surface, already shown, has no room
    // for a button.
    Flag write_onto(Ref surface, Flag erases);

    // The fields to accept as entry fields of the surface, which from now on
    // give their values; false when the surface, already shown, takes none
    // at one of their places.
    Flag accept_onto(Ref surface);

    // Where a terminal's cursor stands after the screen is written onto a
    // surface: the line of the item written last (a group's own) and the
    // column after it; line 0 for a screen without items.
    void last_place(double& line, double& column);

    // The lines of another screen, for a page made in its place.
    void take_texts(Ref other);

    // A field of the screen whose value is not shown (secure: the client
    // gets asterisks, its entry is in password mode) or that an accept
    // needs filled (required).
    void set_field_mode(Ref component, Flag secure, Flag required);
    // The mode of the surface's entry field at a line and column.
    void set_entry_mode(double line, double column, Flag secure, Flag required);
    // A field that moves the cursor on to the next when it is full (AUTO),
    // and the surface's entry field at a line and column that does.
    void set_field_auto(Ref component);
    void set_entry_auto(double line, double column, Flag autoSkip);
    // Where the client's cursor stood when it ended the accept: the field
    // it was in says so (attribute "cursor", the caret's offset; session
    // thread). Taken once (application thread): line 0 when none said it.
    void on_cursor(Ref event);
    void take_cursor(double& line, double& column);
    // The accept's cursor starts in the entry field that holds the line and
    // column (application thread); nothing when none does.
    void focus_at(double line, double column);
    // A field that an accept needs filled to its last column or left empty
    // (FULL), and the surface's entry field at a line and column that does.
    void set_field_full(Ref component);
    void set_entry_full(double line, double column, Flag full);
    // True when an entry field of the surface's accept is not finished on
    // the client (session thread), as the terminal's run time holds it: a
    // required one empty, or a full one neither empty nor written from its
    // first column to its last.
    Flag holds_unfinished_entry();
    // A numeric field's picture and decimal point: of the screen's field, or
    // of the surface's entry field (a field of its own, or one it accepts).
    void set_field_picture(Ref component, Field picture, Flag decimalComma);
    void set_entry_picture(Ref field, Field picture, Flag decimalComma);
    // True when an entry field of the surface's accept holds an entry its
    // item cannot take (session thread): the first such field shows the
    // item's value again and takes the focus, and the bridge log says why.
    Flag refuses_entry();
    // The bridge log says that the field's entry, as it was read last, is
    // not a number.
    void trace_not_number(Ref component);

    // The program writes at positions: pages made from now on get lines.
    static void use_positions(Ref) { gPositioned = true; }

    void add_all_components(Ref container) { cobrt::invoke(container, "add-component", FPanel); }

    // A window-definition file's components go on the page window.
    void add_definition_components(Ref window);

    void set_window(Ref window) { FWindow = window.id; }
    Ref get_window() const { return Ref(FWindow.load()); }

    // The page is made in the window the screen has at its first show, and
    // brought forward at every show.
    void show_page();

    void do_display();
    void do_accept() { do_display(); }

    void on_button(Ref event);

    void on_value_change(Ref event);

    // Exactly `length` bytes: the value cut between characters or
    // blank-padded; a value the user left as it was shown gives back every
    // byte the program set. The session thread reads the value, so no client
    // change is half seen.
    void get_value(Ref component, Field buffer, std::int32_t length);

    // The whole value, up to the length the reader asked for and the rest of
    // a character that crosses it, so that the reader cuts between characters.
    void do_get_value(Ref component);

    // Applied later on the session thread; returns at once.
    void set_value(Ref component, Field buffer, std::int32_t length);

    void do_set_value(Ref component, Ref value);

    static void define(cobrt::ClassDef<OmbrelsGuiScreen>& c);

private:
    // A text, field or button of the screen as the program last set it, for
    // the window's surface.
    enum class EKind { Text, Field, Button, Erase };
    struct TElement {
        EKind Kind = EKind::Text;
        double Line = 0, Column = 0;
        std::int32_t Size = 0; // columns of a field or a button
        std::uint32_t Component = 0;
        std::string Text;
        std::int32_t Identifier = 0; // a button's
        bool Secure = false, Required = false, Auto = false, Full = false; // a field's
        std::string Picture; // a numeric field's
        bool DecimalComma = false;
        bool ScreenEnd = false; // an erase's: to the end of the screen, else of the line
        TLook Look;
    };
    // Where a field of the screen was accepted: the surface's entry field.
    struct TAcceptedAt {
        Ref Surface, Entry;
        double Line = 0, Column = 0;
        std::uint32_t Component = 0;
    };

    // Changes the screen's element of the component.
    void ChangeField(Ref component, const std::function<void(TElement&)>& change);

    void Remember(Ref component, EKind kind, double line, double column, std::int32_t size, std::string_view text,
                  std::int32_t identifier = 0, TLook look = {});

    // A field's value as the terminal shows it: its columns, blank-padded.
    static std::string FieldText(const TElement& element);

    static bool Member(const std::set<std::uint32_t>* members, const TElement& element);

    // False when a button finds no room on the surface.
    Flag WriteOnto(Ref surface, const std::set<std::uint32_t>* members, bool erases);

    Flag AcceptOnto(Ref surface, const std::set<std::uint32_t>* members);

    std::pair<double, double> LastPlace(const std::set<std::uint32_t>* members);

    // The value of a field accepted on the surface; afterwards its text
    // stays in the field's place, as on a terminal.
    bool GetAccepted(Ref component, Field buffer, std::int32_t length);

    // The program's text for a component; the place on a surface where it
    // was accepted last, if it was, which then shows the text.
    TAcceptedAt SetModel(Ref component, std::string_view text);

    // A field's text, where it was accepted: a terminal leaves it there.
    void PutFieldText(const TAcceptedAt& place);

    // What the client is given for the program's text, remembered with the
    // text so that an unchanged value reads back whole.
    std::string Shown(Ref component, std::string_view text, std::string_view (*cut)(std::string_view) = nullptr);
    // A field put at one line and column.
    struct TPlaced {
        Ref Field;
        bool Shown = false;
        bool Secure = false, Required = false, Auto = false, Full = false;
        std::string Value;   // the program's text
        std::string Picture; // a numeric field's
        bool DecimalComma = false;
        TLook Look;
        std::int32_t Columns = 0;
    };
    // What the client's entry field of `columns` holds (session thread).
    static std::string ClientValue(Ref field, std::int32_t columns);
    // The client's text of a numeric entry field as its item takes it.
    std::string AsTaken(Ref field, std::string text);
    using TAt = std::pair<std::int32_t, std::int32_t>;

    static Ref Placement(double left, double top, double width, double height);

    // A text keeps its leading blanks, so that in the one fixed-pitch font
    // it starts at its own column, as a value written later does; its
    // trailing blanks are dropped.
    Ref MakeLabel(double line, double column, double height, double width, std::string_view text);

    Ref MakeField(std::int32_t identifier, double line, double column, double lines, double size,
                  std::string_view value);

    Ref MakeButton(std::int32_t identifier, double line, double column, double size, std::string_view text);

    TAt PlaceOnPage(double line, double column);

    // Writes the text from its place, going on at column 1 of the next line
    // past a line's end, as far as the screen goes; the count of columns
    // written. A column holds one character of the program's encoding,
    // whatever its bytes. Under the lock.
    std::size_t Write(TAt at, std::string_view text, TLook look = {});
    // Writes the text into its line as far as the line goes. Under the lock.
    std::size_t WriteInLine(TAt at, std::string_view text, TLook look);
    // Blanks from a cell to the end of its line, or of the screen, in a look.
    // Under the lock.
    void Blank(TAt at, bool screenEnd, TLook look);

    // The runs of a line's cells that are not plain, for its label:
    // "from,count,fore,back,flags" joined by ';' (from counts columns from 0).
    std::string Runs(std::size_t line) const;

    // The bytes of the text's first `columns` characters.
    static std::size_t ColumnBytes(std::string_view text, std::size_t columns);

    // The fields that start within `columns` columns from `at`, on its line
    // and the next ones, go (but the one at `at` when `keepAt`). Under the lock.
    void HideFields(TAt at, std::size_t columns, bool keepAt);
    // The placed field that holds the cell at a line and column. Under the lock.
    TPlaced* FieldAt(std::int32_t line, std::int32_t column);

    void Hide(TPlaced& placed);

    // The line labels, once, with the texts the lines hold; they join the
    // panel before the page is made. Under the lock.
    void MakeLines();

    // On the session thread, before the page is made or shown again: the
    // lines written, then the components' work in the order the program
    // asked.
    void ApplyLater();

    void Style(Ref component);

    Ref FOwner;
    std::atomic<std::uint32_t> FWindow{0};
    Ref FPage;
    Ref FPanel;
    Ref FFont;
    std::atomic<std::uint32_t> FDefinitions{0};
    std::mutex FReadLock;
    std::string FRead;
    std::int32_t FReadSize = 0;
    struct TShownValue {
        std::string Set;   // the program's bytes
        std::string Shown; // what the client was given
    };
    std::mutex FShownLock;
    std::map<std::uint32_t, TShownValue> FShown;
    // Positioned texts and fields, and the work they leave for the session
    // thread, under the lock.
    std::mutex FLaterLock;
    std::vector<std::string> FLines;
    // The look of each cell of each line, and the lines whose label was given runs.
    std::vector<std::vector<TLook>> FLooks;
    std::set<std::int32_t> FWithRuns;
    std::vector<Ref> FLineLabels;
    std::set<std::int32_t> FDirty;
    std::map<TAt, TPlaced> FFields;
    std::map<TAt, TPlaced> FButtons;
    std::vector<std::function<void()>> FLater;
    std::atomic<bool> FBuilt{false};
    TAt FCursor{0, 0};
    // The screen's texts and fields as the program set them, the fields
    // accepted on a surface, and for a group its screen and fields.
    std::mutex FModelLock;
    std::vector<TElement> FElements;
    // The fields of the last accept, by the screen's components.
    std::map<std::uint32_t, TAcceptedAt> FAccepted;
    Ref FRoot;
    std::set<std::uint32_t> FMembers;
};

} // namespace ombrels_gui
