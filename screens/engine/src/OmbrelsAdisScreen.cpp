// "ombrels-adis-screen": one decoded screen as the components of a page
// window. It reads the screen only through the Base queries and keeps one
// component per item, at the item's position. Values typed by the client mark
// their item; only marked items are written back, so an untouched item keeps
// its bytes.
#include "adis/AdisApi.h"

#include <cobol/foundation/OmbBase.h>
#include <cobrt/cobrt.hpp>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <string>

using cobrt::Field;
using cobrt::Flag;
using cobrt::Ref;

namespace {

OmbClassRef gCollection("ordrdcll");
OmbClassRef gFont("ombrels-font");
OmbClassRef gColor("ombrels-color");
OmbClassRef gImageMode("ombrels-image-mode");
OmbClassRef gPlacement("ombrels-layout-placement");
OmbClassRef gAnchoringPanel("ombrels-anchoring-panel");
OmbClassRef gTextLabel("ombrels-text-label");
OmbClassRef gTextField("ombrels-text-field");
OmbClassRef gImageComponent("ombrels-image-component");
OmbClassRef gChoice("ombrels-choice");
OmbClassRef gServices("ombrels-adis-services");

// The character grid is turned into pixels with these sizes: a page of 80 columns and 25 rows is
// 640 by 400 pixels.
constexpr std::int32_t kCellWidth = 8;
constexpr std::int32_t kCellHeight = 16;
// Label and field boxes are 18 and 19 pixels high, more than the 16 of a row, so boxes on
// neighbouring rows overlap by a few pixels.
constexpr std::int32_t kLabelHeight = kCellHeight + 2;
constexpr std::int32_t kFieldHeight = kCellHeight + 3;
constexpr std::int32_t kPageWidth = 80 * kCellWidth;
constexpr std::int32_t kPageHeight = 25 * kCellHeight;
// kBold and kBlue are bits tested separately in an item's attributes, so a value of 5 gives bold
// and blue.
constexpr std::int16_t kBold = 1;
constexpr std::int16_t kBlue = 4;

// Row and Column count from 1 and Length is in characters; the pixel position is worked out when
// the component is placed.
struct TLabelInfo {
    std::int32_t Row = 0, Column = 0, Length = 0;
    std::int16_t Attributes = 0;
    cobrt::PicX<500> Text;
};

struct TFieldInfo {
    std::uint32_t Handle = 0;
    std::int32_t Row = 0, Column = 0, Length = 0;
    std::int16_t Attributes = 0, Active = 0, Secure = 0;
    cobrt::PicX<500> Value;
    cobrt::PicX<100> Pattern, Third;
};

// Unlike the other items, an image gives its position and size directly in pixels, so no cell size
// is applied to it.
struct TImageInfo {
    std::int32_t Left = 0, Top = 0, Width = 0, Height = 0;
    cobrt::PicX<500> Name;
};

struct TChoiceInfo {
    std::uint32_t Handle = 0;
    std::int32_t Row = 0, Column = 0, Length = 0, Active = 0;
    cobrt::PicX<500> Items;
    cobrt::PicX<100> Value;
};

// Wraps the Base getters that share this signature, so one helper serves labels, fields, images,
// choices and panels. The index counts from 0, and the answer stays 0 if the getter writes
// nothing.
std::uint32_t Item(void (*get)(std::uint32_t, std::int32_t, std::uint32_t*), std::uint32_t screen, std::int32_t i)
{
    std::uint32_t item = 0;
    get(screen, i, &item);
    return item;
}

std::int32_t Count(void (*count)(std::uint32_t, std::int32_t*), std::uint32_t screen)
{
    // Starting from 0 means that a query which writes nothing leaves the loops over the items with
    // no work to do.
    std::int32_t n = 0;
    count(screen, &n);
    return n;
}

TLabelInfo LabelAt(std::uint32_t screen, std::int32_t i)
{
    TLabelInfo l;
    // Base gets a bare pointer for the text and no size, so the PicX lengths in these structs must
    // be large enough for whatever it writes. The same holds for the other three readers below.
    BaseLabelGetInfo(Item(BaseScreenGetLabel, screen, i), &l.Row, &l.Column, &l.Length, &l.Attributes, l.Text.data());
    return l;
}

TFieldInfo FieldAt(std::uint32_t screen, std::int32_t i)
{
    TFieldInfo f;
    // The handle is kept because store_values needs it to write the value back.
    f.Handle = Item(BaseScreenGetField, screen, i);
    BaseFieldGetInfo(f.Handle, &f.Row, &f.Column, &f.Length, &f.Attributes, &f.Active,
                     &f.Secure, f.Value.data(), f.Pattern.data(), f.Third.data());
    return f;
}

TImageInfo ImageAt(std::uint32_t screen, std::int32_t i)
{
    TImageInfo m;
    BaseImageFieldGetInfo(Item(BaseScreenGetImageField, screen, i), &m.Left, &m.Top, &m.Width, &m.Height,
                          m.Name.data());
    return m;
}

TChoiceInfo ChoiceAt(std::uint32_t screen, std::int32_t i)
{
    TChoiceInfo c;
    c.Handle = Item(BaseScreenGetChoiceField, screen, i);
    BaseChoiceFieldGetInfo(c.Handle, &c.Row, &c.Column, &c.Length, &c.Active,
                           c.Items.data(), c.Value.data());
    return c;
}

Ref Placement(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height)
{
    return cobrt::invoke(gPlacement.get(), "create", left, top, width, height).ref();
}

// Finalizes the object and clears the caller's reference, so a second call on the same variable
// does nothing and a null reference is accepted.
void Release(Ref& object)
{
    if (object)
        cobrt::invoke(object, "finalize");
    object = Ref();
}

// Fields and choices share one place on the grid: the box starts two pixels
// left of its column, except at the left edge.
Ref InputPlacement(std::int32_t row, std::int32_t column, std::int32_t length)
{
    std::int32_t left = (column - 1) * kCellWidth;
    if (left > 0)
        left -= 2;
    // For row 3, column 5 and length 10 the box starts at 30 (4 * 8 - 2) and 34 (2 * 16 + 2) and
    // is 86 wide and 19 high. In column 1 the left edge stays at 0 rather than going to -2.
    return Placement(left, (row - 1) * kCellHeight + 2, length * kCellWidth + 6, kFieldHeight);
}

// The four fonts of one build or update, released together.
struct TFonts {
    TFonts()
        : LabelPlain(Make("P", 14)), LabelBold(Make("B", 14)), FieldPlain(Make("P", 12)), FieldBold(Make("B", 12))
    {
    }
    // The fonts are finalized when add_all_components or update_page returns, so a reference got
    // from Label or Field must not be kept beyond that call.
    ~TFonts()
    {
        for (Ref* font : {&LabelPlain, &LabelBold, &FieldPlain, &FieldBold})
            Release(*font);
    }
    // A copy would finalize the same four fonts a second time, so copying is ruled out.
    TFonts(const TFonts&) = delete;
    TFonts& operator=(const TFonts&) = delete;
    Ref Label(std::int16_t attributes) const { return (attributes & kBold) ? LabelBold : LabelPlain; }
    Ref Field(std::int16_t attributes) const { return (attributes & kBold) ? FieldBold : FieldPlain; }

    static Ref Make(std::string_view style, std::int32_t size)
    {
        return cobrt::invoke(gFont.get(), "create", "Courier", style, size).ref();
    }
    Ref LabelPlain, LabelBold, FieldPlain, FieldBold;
};

// Answers null when the blue bit is not set; callers then leave the component's own colour alone.
Ref Colour(std::int16_t attributes)
{
    return (attributes & kBlue) ? cobrt::invoke(gColor.get(), "get-blue").ref() : Ref();
}

// The first NUL-ended text of the component's value, at most size - 1 bytes.
std::string WholeValue(Ref component, std::int32_t size)
{
    // The area starts out filled with NULs, so the text ends properly even where the component
    // writes fewer bytes. The size counts the closing NUL and must not be negative; store_values
    // passes at least 1.
    std::string area(static_cast<std::size_t>(size), '\0');
    const Field out(area.data(), area.size());
    cobrt::invoke(component, "get-value-with-size", size, out);
    return std::string(out.z());
}

} // namespace

class OmbrelsAdisScreen : public cobrt::Object {
public:
    using Super = cobrt::Object;
    static constexpr std::string_view cobol_name = "ombrels-adis-screen";

    static Ref create(Ref cls, Ref application, std::int32_t screen, Field name)
    {
        return OmbBase::create_instance(cls, application, screen, name);
    }

    void initialize(Ref application, std::int32_t screen, Field name)
    {
        FBridgeApplication = application;
        // Screen numbers arrive signed but Base takes them unsigned. The cast keeps the bits, so a
        // number above the signed range, which arrives negative, becomes the right one again.
        FScreen = static_cast<std::uint32_t>(screen);
        // A null page means that nothing has been built yet, and show_page chooses between
        // building and updating by it.
        FPage = Ref();
        FScreenName.set_padded(name.bytes());
        FLabels = NewCollection();
        FFields = NewCollection();
        FImages = NewCollection();
        FChoices = NewCollection();
    }

    Ref finalize() override
    {
        // The components belong to the page window, which outlives the screen.
        for (Ref* collection : {&FLabels, &FFields, &FImages, &FChoices})
            Release(*collection);
        return Super::finalize();
    }

    void make_page()
    {
        // The page is made with this screen as its content, and its add-all-components calls back
        // into the method of the same name here with the panel to fill.
        FPage = cobrt::invoke(FBridgeApplication, "create-page", self(), FScreenName.field()).ref();
    }

    void on_value_change(Ref event)
    {
        // The source is looked up among the fields first and among the choices only if that fails.
        // The application is told about the entry even when there is no event or the source is in
        // neither list.
        const Ref source = event ? cobrt::invoke(event, "get-source-component").ref() : Ref();
        if (source && !Mark(FFields, FFieldChanged, source))
            Mark(FChoices, FChoiceChanged, source);
        cobrt::invoke(FBridgeApplication, "on-data-entered");
    }

    // The first call builds the page and later calls refresh the same components, so a screen
    // keeps one page for its whole life. Either way the page is then brought to the front.
    void show_page()
    {
        if (!FPage)
            cobrt::invoke(self(), "make-page");
        else
            cobrt::invoke(self(), "update-page");
        cobrt::invoke(FPage, "activate");
    }

    void do_display() { cobrt::invoke(self(), "show-page"); }

    void do_accept()
    {
        // The page must be shown first, because building or updating it is what picks the
        // component that request-focus uses.
        cobrt::invoke(self(), "show-page");
        cobrt::invoke(self(), "request-focus");
    }

    void done_accept() {}

    void add_all_components(Ref container)
    {
        // The framework may build the page inside create-page, before make-page
        // has its answer: the container's window is the page.
        if (!FPage)
            FPage = cobrt::invoke(container, "get-window").ref();
        // Cleared so that Enable picks the first active item of this build.
        FFocus = Ref();
        const Ref fit = cobrt::invoke(gImageMode.get(), "get-image-fit").ref();
        Ref placement = Placement(0, 0, 1, 1);
        const Ref panel = cobrt::invoke(gAnchoringPanel.get(), "create", placement, FPage, kPageWidth, kPageHeight).ref();
        // The placement variable is used again for each item below, and each use ends with a
        // release, so only one placement exists at a time.
        Release(placement);
        cobrt::invoke(container, "add-component", panel);
        const TFonts fonts;

        // Each loop adds its components in the order of the Base index, so item i sits at position
        // i + 1 of its collection. update_page and store_values depend on that match and would
        // reach the wrong component if an item were skipped here.
        for (std::int32_t i = 0, n = Count(BaseScreenGetCountLabels, FScreen); i < n; ++i) {
            const TLabelInfo l = LabelAt(FScreen, i);
            // A label at row 2, column 11 with length 5 gets left 80, top 16, width 40 and height
            // 18.
            placement = Placement((l.Column - 1) * kCellWidth, (l.Row - 1) * kCellHeight, l.Length * kCellWidth,
                                  kLabelHeight);
            const Ref colour = Colour(l.Attributes);
            const Ref label = cobrt::invoke(gTextLabel.get(), "create", placement, l.Text.z(), FPage).ref();
            cobrt::invoke(label, "set-fill", "N");
            cobrt::invoke(label, "set-anchor", "NW");
            cobrt::invoke(label, "set-font", fonts.Label(l.Attributes));
            if (colour)
                cobrt::invoke(label, "set-fg-color", colour);
            cobrt::invoke(label, "set-weight-x", std::int32_t{0});
            cobrt::invoke(label, "set-weight-y", std::int32_t{0});
            cobrt::invoke(label, "set-opaque", Flag(0));
            Append(panel, FLabels, label, placement);
        }

        for (std::int32_t i = 0, n = Count(BaseScreenGetCountFields, FScreen); i < n; ++i) {
            const TFieldInfo f = FieldAt(FScreen, i);
            placement = InputPlacement(f.Row, f.Column, f.Length);
            const Ref colour = Colour(f.Attributes);
            const Ref field = cobrt::invoke(gTextField.get(), "create", placement, FPage).ref();
            cobrt::invoke(field, "set-fill", "N");
            cobrt::invoke(field, "set-anchor", "NW");
            cobrt::invoke(field, "set-font", fonts.Field(f.Attributes));
            if (colour)
                cobrt::invoke(field, "set-fg-color", colour);
            cobrt::invoke(field, "set-max-length", f.Length);
            cobrt::invoke(field, "set-width", f.Length);
            cobrt::invoke(field, "set-weight-x", std::int32_t{0});
            cobrt::invoke(field, "set-weight-y", std::int32_t{0});
            cobrt::invoke(field, "set-height", kFieldHeight);
            // The value is set before the listener is added further down, so the initial value
            // cannot mark the field as changed by the client.
            cobrt::invoke(field, "set-value", f.Value.z());
            cobrt::invoke(field, "set-valid-pattern", f.Pattern.z());
            cobrt::invoke(field, "set-password-mode", Flag(f.Secure != 0 ? 1 : 0));
            // Fields are enabled before choices are built, so the first active field gets the
            // focus and a choice gets it only when no field is active.
            Enable(field, f.Active != 0);
            cobrt::invoke(panel, "add-component", field);
            cobrt::invoke(field, "add-value-change-listener", self(), "on-value-change ");
            cobrt::invoke(FFields, "add", field);
            // One mark is added per field, in step with FFields, so that the mark at index i
            // belongs to field i.
            FFieldChanged.emplace_back(false);
            Release(placement);
        }

        for (std::int32_t i = 0, n = Count(BaseScreenGetCountImages, FScreen); i < n; ++i) {
            const TImageInfo m = ImageAt(FScreen, i);
            placement = Placement(m.Left, m.Top, m.Width, m.Height);
            const Ref image = cobrt::invoke(gImageComponent.get(), "create", placement, " ", FPage).ref();
            cobrt::invoke(image, "set-image-set-name", m.Name.z());
            cobrt::invoke(image, "set-fill", "B");
            cobrt::invoke(image, "set-anchor", "NW");
            cobrt::invoke(image, "set-weight-x", std::int32_t{100});
            cobrt::invoke(image, "set-weight-y", std::int32_t{100});
            cobrt::invoke(image, "set-image-mode", fit);
            Append(panel, FImages, image, placement);
        }

        for (std::int32_t i = 0, n = Count(BaseScreenGetCountChoices, FScreen); i < n; ++i) {
            const TChoiceInfo c = ChoiceAt(FScreen, i);
            placement = InputPlacement(c.Row, c.Column, c.Length);
            const Ref choice = cobrt::invoke(gChoice.get(), "create", placement, FPage).ref();
            // The items go in before the value, since the value has to be one of them.
            cobrt::invoke(choice, "set-items-from-string", c.Items.z());
            cobrt::invoke(choice, "set-value", c.Value.z());
            cobrt::invoke(choice, "set-fill", "B");
            cobrt::invoke(choice, "set-anchor", "NW");
            cobrt::invoke(choice, "set-weight-x", std::int32_t{100});
            cobrt::invoke(choice, "set-weight-y", std::int32_t{100});
            Enable(choice, c.Active != 0);
            cobrt::invoke(choice, "add-value-change-listener", self(), "on-value-change ");
            // The mark and the component are added as a pair, as for fields. The listener again
            // comes after set-value, so the starting value leaves no mark.
            FChoiceChanged.emplace_back(false);
            Append(panel, FChoices, choice, placement);
        }

        for (std::int32_t i = 0, n = Count(BaseScreenGetCountPanels, FScreen); i < n; ++i) {
            // For a panel the number that Base answers is itself an object reference, so it can be
            // invoked directly. That object builds its own content into the page; no collection
            // keeps it, and update_page does not touch it.
            const Ref handle(Item(BaseScreenGetPanel, FScreen, i));
            // The services object is made for the first panel and shared by the others; a screen
            // without panels never makes one.
            if (!FServices)
                FServices = cobrt::invoke(gServices.get(), "create", FBridgeApplication).ref();
            cobrt::invoke(handle, "create-panel", FServices, FPage, panel);
        }
    }

    // Brings the existing components up to date with the screen instead of building new ones.
    // Positions, sizes, input patterns and password modes stay as add_all_components set them. It
    // relies on the screen still having the same items in the same order as when the page was
    // built.
    void update_page()
    {
        // Which items are active may have changed since the last display, so the focus is chosen
        // afresh by the Enable calls below.
        FFocus = Ref();
        const TFonts fonts;
        for (std::int32_t i = 0, n = Count(BaseScreenGetCountLabels, FScreen); i < n; ++i) {
            const TLabelInfo l = LabelAt(FScreen, i);
            const Ref label = At(FLabels, i);
            cobrt::invoke(label, "set-value", l.Text.z());
            cobrt::invoke(label, "set-font", fonts.Label(l.Attributes));
        }
        for (std::int32_t i = 0, n = Count(BaseScreenGetCountFields, FScreen); i < n; ++i) {
            const TFieldInfo f = FieldAt(FScreen, i);
            const Ref field = At(FFields, i);
            cobrt::invoke(field, "set-font", fonts.Field(f.Attributes));
            cobrt::invoke(field, "set-value", f.Value.z());
            // Cleared after set-value, not before: if the new value raises a change event at once,
            // the mark it leaves is removed here too. Otherwise a value set by the program would
            // be written back as if the client had typed it.
            Unmark(FFieldChanged, i);
            Enable(field, f.Active != 0);
        }
        for (std::int32_t i = 0, n = Count(BaseScreenGetCountImages, FScreen); i < n; ++i)
            cobrt::invoke(At(FImages, i), "set-value", ImageAt(FScreen, i).Name.z());
        for (std::int32_t i = 0, n = Count(BaseScreenGetCountChoices, FScreen); i < n; ++i) {
            const TChoiceInfo c = ChoiceAt(FScreen, i);
            const Ref choice = At(FChoices, i);
            cobrt::invoke(choice, "set-value", c.Value.z());
            Unmark(FChoiceChanged, i);
            Enable(choice, c.Active != 0);
        }
    }

    void request_focus()
    {
        // With no active item on the page there is nothing to focus, and the call does nothing.
        if (FFocus)
            cobrt::invoke(FFocus, "request-focus");
    }

    // Writes what the client entered back into the screen through Base. It goes through the same
    // lists as update_page and visits fields first, then choices.
    void store_values()
    {
        for (std::int32_t i = 0, n = Count(BaseScreenGetCountFields, FScreen); i < n; ++i) {
            // The test also clears the mark, so a second call without new input writes nothing.
            if (!Changed(FFieldChanged, i))
                continue;
            const TFieldInfo f = FieldAt(FScreen, i);
            // A field of length 10 is read with 11 bytes, ten for text and one for the NUL. A
            // negative length counts as 0, which leaves room for the NUL alone and gives an empty
            // value.
            const std::string value = WholeValue(At(FFields, i), std::max(f.Length, std::int32_t{0}) + 1);
            BaseFieldSetValue(f.Handle, value.c_str());
        }
        for (std::int32_t i = 0, n = Count(BaseScreenGetCountChoices, FScreen); i < n; ++i) {
            if (!Changed(FChoiceChanged, i))
                continue;
            const TChoiceInfo c = ChoiceAt(FScreen, i);
            // A choice's value is one of its items, which may be longer than its box.
            const std::int32_t size = std::max(c.Length + 1, static_cast<std::int32_t>(c.Value.size()));
            // With a box length of 12 the choice is read with 100 bytes, the size of the Value
            // area, rather than 13, so a longer item is not cut to the width of its box.
            const std::string value = WholeValue(At(FChoices, i), size);
            BaseChoiceSetValue(c.Handle, value.c_str());
        }
    }

    static void define(cobrt::ClassDef<OmbrelsAdisScreen>& c)
    {
        using S = OmbrelsAdisScreen;
        // The listener text on-value-change and the calls made through self() are resolved by
        // these names, so renaming an entry means changing those strings as well.
        c.alias("aa-screen")
            .factory("create", &S::create)
            .method("initialize", &S::initialize)
            .method("finalize", &S::finalize)
            .method("make-page", &S::make_page)
            .method("on-value-change", &S::on_value_change)
            .method("show-page", &S::show_page)
            .method("do-display", &S::do_display)
            .method("do-accept", &S::do_accept)
            .method("done-accept", &S::done_accept)
            .method("add-all-components", &S::add_all_components)
            .method("update-page", &S::update_page)
            .method("request-focus", &S::request_focus)
            .method("store-values", &S::store_values);
    }

private:
    // Marks are set and read on the session thread (store-values runs there
    // too); the lists only grow while the page is built.
    using TMarks = std::deque<std::atomic<bool>>;

    static Ref NewCollection()
    {
        return cobrt::invoke(gCollection.get(), "ofreferences", std::int32_t{1}).ref();
    }
    // Collections count from 1 while Base and the marks count from 0; the shift is made here so
    // that callers can use the Base index throughout.
    static Ref At(Ref collection, std::int32_t i) { return cobrt::invoke(collection, "at", i + 1).ref(); }

    // Takes the placement by reference so that the caller's variable is null afterwards and ready
    // for the next item.
    void Append(Ref panel, Ref collection, Ref component, Ref& placement)
    {
        cobrt::invoke(panel, "add-component", component);
        cobrt::invoke(collection, "add", component);
        Release(placement);
    }

    // Input-enabled items take input; the first of them takes the focus.
    void Enable(Ref component, bool active)
    {
        // The order of the calls matters: whichever active component comes first after FFocus was
        // cleared keeps the focus.
        cobrt::invoke(component, "set-enabled", Flag(active ? 1 : 0));
        if (active && !FFocus)
            FFocus = component;
    }

    static bool Mark(Ref collection, TMarks& marks, Ref component)
    {
        // The position counts from 1, and a value below 1 means not found; position 3 sets
        // marks[2]. A position beyond the marks is refused too, which covers a component whose
        // mark has not been added yet.
        const std::int32_t position = cobrt::invoke(collection, "firstindexof", component).int32();
        if (position < 1 || static_cast<std::size_t>(position) > marks.size())
            return false;
        marks[static_cast<std::size_t>(position - 1)].store(true);
        return true;
    }
    static void Unmark(TMarks& marks, std::int32_t i)
    {
        // An index without a mark is ignored; a negative one turns into a huge unsigned number and
        // fails the same test.
        if (static_cast<std::size_t>(i) < marks.size())
            marks[static_cast<std::size_t>(i)].store(false);
    }
    // Answers the mark and clears it.
    static bool Changed(TMarks& marks, std::int32_t i)
    {
        // The exchange reads and clears in one step, so a change that arrives between the two
        // cannot be lost. An index without a mark counts as unchanged.
        return static_cast<std::size_t>(i) < marks.size() && marks[static_cast<std::size_t>(i)].exchange(false);
    }

    Ref FBridgeApplication;
    std::uint32_t FScreen = 0;
    // Set by make_page or, if the page is built earlier, by add_all_components.
    Ref FPage;
    cobrt::PicX<100> FScreenName;
    Ref FServices;
    // The component that request_focus uses; null when the last build or update found no active
    // item.
    Ref FFocus;
    Ref FFields;
    Ref FLabels;
    Ref FImages;
    Ref FChoices;
    // Atomics can be neither copied nor moved, so a vector could not grow with them. A deque adds
    // elements at the end without moving those already there.
    TMarks FFieldChanged;
    TMarks FChoiceChanged;
};

namespace {
const cobrt::Registrar<OmbrelsAdisScreen> gClass;
} // namespace
