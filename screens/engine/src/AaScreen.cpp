// Decoded screens, their composites, and display and accept through the COBOL side.
#include "adis/AaScreen.h"

#include "adis/AaAppRepository.h"
#include "adis/AaCobolSide.h"
#include "adis/AaField.h"
#include "adis/AaHandles.h"
#include "adis/AaKeys.h"
#include "adis/AaLog.h"

#include <cstring>
#include <stdexcept>

namespace {

// Names are unique in the process: two screens of one name would pass for shown already.
std::atomic<int32_t> gScreenNumber{0};

// Size of the buffer ScreenAccept writes a key's name into. Reading the name back is held to the
// same size, so a name without a closing zero byte still ends at 100 characters.
constexpr std::size_t kKeyNameSize = 100;

// Address 1 counts as no block just as null does, so loading and storing skip both in the same
// way.
bool NoDataBlock(const char* data) { return data == nullptr || data == reinterpret_cast<const char*>(1); }

// Checked read behind the plain screen's getters: with 3 items, indices 0 to 2 pass, while -1 and
// 3 throw std::out_of_range.
template <class T>
T At(const std::vector<T>& list, int32_t index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= list.size())
        throw std::out_of_range("screen item index");
    return list[static_cast<std::size_t>(index)];
}

// Item `index` of the two parts' lists one after the other.
template <class T, class Count, class Get>
T Combined(const TAaScreen& first, const TAaScreen& second, int32_t index, Count count, Get get)
{
    // With 3 items in the first part, index 2 reads the first part's item 2 and index 3 the second
    // part's item 0. There is no range check here: a negative index goes to the first part and one
    // too large to the second, whose own getter has to refuse it.
    const int32_t n = (first.*count)();
    return index < n ? (first.*get)(index) : (second.*get)(index - n);
}

} // namespace

// One lock for the items of all screens, built on the first call. std::mutex is not recursive, so
// code that holds it must not call a method that takes it, such as LoadValues, Dump or
// SetActiveAll.
std::mutex& AaScreenLock()
{
    static std::mutex lock;
    return lock;
}

// fetch_add returns the number before the increment, so the first screen is "Screen-0". A screen
// that borrows its items holds pointers owned by other screens and leaves them alone when it is
// destroyed.
TAaScreen::TAaScreen(bool borrowsItems)
    : m_name("Screen-" + std::to_string(gScreenNumber.fetch_add(1))), m_borrowsItems(borrowsItems ? 1 : 0),
      m_handle(AaHandleAdd(this, EAaHandleKind::Screen))
{
}

TAaScreen::~TAaScreen()
{
    // The handle is released before the COBOL screen and the items that it leads to are torn down.
    AaHandleRelease(m_handle);
    // GetCobScreen creates the COBOL screen on first use, so a screen that was neither displayed
    // nor accepted has none to destroy.
    if (m_cobScreen) {
        AaCobolSide().ScreenDestroy(m_cobScreen);
        m_cobScreen = cobrt::Ref();
    }
    // An owning screen deletes its labels, fields and image fields; choice fields and panels are
    // left alone here. Deleting borrowed items would free them a second time when their owner
    // goes.
    if (!m_borrowsItems) {
        for (TAaLabel* label : m_labels)
            delete label;
        for (TAaField* field : m_fields)
            delete field;
        for (TAaImageField* image : m_imageFields)
            delete image;
    }
}

// True when this screen's partial clear reaches at least one label or field of the other. A clear
// of the whole screen sets a different flag and does not count here, and a screen is not held to
// clear itself.
bool TAaScreen::ClearsItemsOf(const TAaScreen& other) const
{
    return &other != this && m_clearToEnd && other.HasItemsAfter(m_clearRow, m_clearColumn);
}

// The same question from the other side: this screen's items against the other's clear position.
bool TAaScreen::IsClearedBy(const TAaScreen& other) const
{
    return &other != this && other.m_clearToEnd && HasItemsAfter(other.m_clearRow, other.m_clearColumn);
}

// An index out of range throws from At; for the page's reads, Query in AaScreenQueries.cpp catches
// that and prints it.
TAaLabel* TAaScreen::GetLabel(int32_t index) const { return At(m_labels, index); }
TAaField* TAaScreen::GetField(int32_t index) const { return At(m_fields, index); }
TAaImageField* TAaScreen::GetImageField(int32_t index) const { return At(m_imageFields, index); }
TAaChoiceField* TAaScreen::GetChoiceField(int32_t index) const { return At(m_choiceFields, index); }
uint32_t TAaScreen::GetPanel(int32_t index) const { return At(m_panels, index); }

// The label also becomes the anchor, the label or field added last, whose position SetClearFrom
// prefers to the one it is given. Image fields, choices and panels do not move the anchor.
void TAaScreen::AddLabel(TAaLabel* label)
{
    m_labels.push_back(label);
    m_anchor = label;
}

void TAaScreen::AddField(TAaField* field)
{
    m_fields.push_back(field);
    m_anchor = field;
}

void TAaScreen::AddLabel(std::unique_ptr<TAaLabel> label)
{
    // The pointer is released after the list has taken it. If push_back throws, the unique_ptr
    // still owns the label and frees it.
    AddLabel(label.get());
    label.release();
}

void TAaScreen::AddField(std::unique_ptr<TAaField> field)
{
    AddField(field.get());
    field.release();
}

void TAaScreen::AddImageField(TAaImageField* image) { m_imageFields.push_back(image); }
void TAaScreen::AddChoiceField(TAaChoiceField* choice) { m_choiceFields.push_back(choice); }
void TAaScreen::AddPanel(uint32_t panel) { m_panels.push_back(panel); }

std::string TAaScreen::Dump() const
{
    std::string text = "Screen ID: " + m_name + "\n";
    if (m_clearsScreen)
        text += "Clears screen\n";
    else if (m_clearToEnd)
        text += "Clears to end of screen from: Row " + std::to_string(m_clearRow) + ", Column " +
                std::to_string(m_clearColumn) + "\n";
    std::lock_guard lock(AaScreenLock());
    for (const TAaLabel* label : m_labels)
        text += label->Dump() + "\n";
    for (const TAaField* field : m_fields)
        text += field->Dump() + "\n";
    for (const TAaChoiceField* choice : m_choiceFields)
        text += choice->Describe() + "\n";
    char panel[32];
    for (uint32_t handle : m_panels) {
        // The 32-bit handle is widened through uintptr_t before it becomes a pointer, and snprintf
        // cuts the line to the buffer.
        std::snprintf(panel, sizeof panel, "Panel: %p\n", reinterpret_cast<void*>(static_cast<uintptr_t>(handle)));
        text += panel;
    }
    return text;
}

// Labels and fields both take their text from the block, while StoreValues writes back fields
// alone. The lock spans the whole load, so a query sees the values from before it or after it, not
// a mixture.
void TAaScreen::LoadValues(const char* dataBlock)
{
    if (NoDataBlock(dataBlock)) {
        AaLog("NOTE: Data block %p\n", static_cast<const void*>(dataBlock));
        return;
    }
    std::lock_guard lock(AaScreenLock());
    for (TAaLabel* label : m_labels)
        label->LoadValue(dataBlock);
    for (TAaField* field : m_fields)
        field->LoadValue(dataBlock);
}

void TAaScreen::StoreValues(char* dataBlock)
{
    // Without a data block there is nowhere to store: writing at address 0 would end the process.
    if (NoDataBlock(dataBlock)) {
        // A screen without fields has nothing to store, so the missing block is not worth a log
        // line.
        if (!m_fields.empty())
            AaLog("NOTE: Data block %p\n", static_cast<void*>(dataBlock));
        return;
    }
    std::lock_guard lock(AaScreenLock());
    for (TAaField* field : m_fields)
        field->StoreValue(dataBlock);
}

void TAaScreen::CheckChoiceTag(const TAaChoiceField* tag) const
{
    // The emptiness test comes first because reading element 0 of an empty vector is undefined.
    // The check passes for the first choice field alone, not for a later one in the list.
    AaAssert(!m_choiceFields.empty() && tag == m_choiceFields[0], aa_check::kChoiceTag);
}

void TAaScreen::CheckImageTag(const TAaImageField* tag) const
{
    AaAssert(!m_imageFields.empty() && tag == m_imageFields[0], aa_check::kImageTag);
}

// Positions 0,0 and 1,1 both mean the whole screen. Any other clear starts at the anchor if there
// is one: after a label at row 5, column 10, a call with 7,1 records 5,10. The position is copied
// now, so the call has to come after the item it follows and before the next one is added.
void TAaScreen::SetClearFrom(int32_t row, int32_t column)
{
    if ((row == 0 && column == 0) || (row == 1 && column == 1)) {
        m_clearsScreen = 1;
        return;
    }
    m_clearToEnd = 1;
    m_clearRow = m_anchor ? m_anchor->Line() : row;
    m_clearColumn = m_anchor ? m_anchor->Column() : column;
}

// The lists are read through the getters, not the vectors, so that a composite can answer for both
// its parts. Image fields, choices and panels are not looked at.
bool TAaScreen::HasItemsAfter(int32_t row, int32_t column) const
{
    for (int32_t i = 0, n = GetCountLabels(); i < n; ++i) {
        const TAaLabel* label = GetLabel(i);
        // A label counts by its start alone: for a clear at 5,10 a label at 5,10 stays and one at
        // 5,11 is reached.
        if (label->Line() > row || (label->Line() == row && label->Column() > column))
            return true;
    }
    for (int32_t i = 0, n = GetCountFields(); i < n; ++i) {
        const TAaField* field = GetField(i);
        // A field counts by its end: for a clear at 5,10 a field at 5,8 of length 4 gives 12 and
        // is reached, while one at 5,6 gives 10 and is not.
        if (field->Line() > row || (field->Line() == row && field->Column() + field->Length() > column))
            return true;
    }
    return false;
}

// The COBOL screen is made once and its reference kept, so later displays and accepts of this
// screen use the same one until the destructor destroys it.
cobrt::Ref TAaScreen::GetCobScreen()
{
    if (!m_cobScreen) {
        AaLog("Creating COBOL Screen: %s\n", m_name.c_str());
        AaLog("\tthis == %p\n", static_cast<void*>(this));
        AaLog("\t&m_cobScreen == %p\n", static_cast<void*>(&m_cobScreen));
        // The COBOL side gets the handle, not a pointer to the object; the BaseScreen queries look
        // a screen up by that same number.
        AaCobolSide().ScreenCreate(&m_cobScreen, m_handle, m_name.c_str());
        AaLog("Created COBOL Screen: %p\n", reinterpret_cast<void*>(static_cast<uintptr_t>(m_cobScreen.id)));
    }
    return m_cobScreen;
}

// The screen lock is not held across the COBOL call. The queries take it themselves and would have
// to wait until the display returned.
void TAaScreen::Display()
{
    AaLog("Get screen\n");
    const cobrt::Ref screen = GetCobScreen();
    void* shown = reinterpret_cast<void*>(static_cast<uintptr_t>(screen.id));
    AaLog("Display screen %p\n", shown);
    AaCobolSide().ScreenDisplay(screen);
    AaLog("Done display screen %p\n", shown);
}

// Accepts again and again until the COBOL side reports no key name or the application knows the
// key as an exit key; any other key starts another round. keyBytes must have room for three bytes:
// type, code and a zero, or three zeros when there was no name.
void TAaScreen::WaitForExitKey(TAaApplication& app, int32_t timeOut, char* keyBytes)
{
    for (;;) {
        app.SetActiveKeys();
        // Worked out afresh in each round, because ScreenAccept gets its address and may change
        // it. The kOwnTimeOut value stands for the application's own time-out.
        int32_t effective = timeOut == TAaApplication::kOwnTimeOut ? app.TimeOut() : timeOut;
        char keyName[kKeyNameSize] = {};
        const cobrt::Ref screen = GetCobScreen();
        AaCobolSide().ScreenAccept(screen, &effective, keyName);
        const std::string name(keyName, strnlen(keyName, kKeyNameSize));
        AaLog("Exit key: %s\n", name.c_str());
        if (name.empty()) {
            std::memset(keyBytes, 0, 3);
            return;
        }
        char type = 0;
        uint8_t code = 0;
        if (app.IsExitKey(name, type, code)) {
            // The type is checked before it is written, so an unknown one does not reach the
            // caller's bytes as a key.
            AaAssert(AaIsKeyType(type), aa_check::kKeyType);
            keyBytes[0] = type;
            keyBytes[1] = static_cast<char>(code);
            keyBytes[2] = 0;
            return;
        }
    }
}

void TAaScreen::AcceptIntoControl(char* control, TAaApplication& app, uint16_t timeOut)
{
    // The key goes to bytes 20 to 22 of the control block, the ones HandleCall zeroes beforehand.
    // An uint16_t widens to 0 to 65535, so this path cannot pass the -1 that a choice uses.
    WaitForExitKey(app, timeOut, control + 20);
}

void TAaScreen::Accept(TAaChoiceField* choice, char* destination, int32_t length, TAaApplication& app,
                       char* keyBytes)
{
    AaLog("Called TAaScreen::Accept\n");
    // -1, not 0xFFFF: the application's time-out does not apply to a choice.
    WaitForExitKey(app, -1, keyBytes);
    std::string value;
    {
        std::lock_guard lock(AaScreenLock());
        // BaseChoiceSetValue changes the value under the same lock. The copy taken here lets the
        // logging and the write to the destination run without it.
        value = choice->Value();
    }
    AaLog("TAaScreen::Accept: Value = \"%s\"\n", value.c_str());
    // A negative length becomes 0; cast as it is, it would turn into a huge size.
    cobrt::Field(destination, static_cast<std::size_t>(std::max(length, 0))).set_padded(value);
}

// The caller must hold the screen lock. Going through the getters lets a composite reach the
// fields and choices of both parts.
void TAaScreen::SetActiveAllLocked(bool active)
{
    for (int32_t i = 0, n = GetCountFields(); i < n; ++i)
        GetField(i)->SetActive(active);
    for (int32_t i = 0, n = GetCountChoices(); i < n; ++i)
        GetChoiceField(i)->SetActive(active);
}

void TAaScreen::SetActiveAll(bool active)
{
    std::lock_guard lock(AaScreenLock());
    SetActiveAllLocked(active);
}

// This is the merged screen and `accepted` the part whose input is wanted. The order matters
// because the two share items: switching everything off last would disable the accepted fields
// again. One lock covers both steps, so a query cannot catch the screen with everything inactive.
void TAaScreen::PrepareAccept(TAaScreen& accepted)
{
    std::lock_guard lock(AaScreenLock());
    SetActiveAllLocked(false);
    accepted.SetActiveAllLocked(true);
}

// As PrepareAccept, but a single choice ends up active; the other choices and all fields of the
// screen are off.
void TAaScreen::PrepareChoiceAccept(TAaChoiceField* choice)
{
    std::lock_guard lock(AaScreenLock());
    SetActiveAllLocked(false);
    choice->SetActive(true);
}

// A later screen that clears to the end needs a composite that drops the items it wiped; otherwise
// the two parts are simply joined. Both results keep pointers to the parts, which must outlive
// them.
TAaScreen* TAaScreen::Merge(TAaScreen* later)
{
    AaLog("new compound...\n");
    if (later->ClearsToEnd()) {
        AaLog("new TAaPartialClearScreen...\n");
        return new TAaPartialClearScreen(this, later);
    }
    AaLog("new TAaCompoundScreen...\n");
    return new TAaCompoundScreen(this, later);
}

// Its own item lists stay empty, since the add methods below refuse, so the base destructor finds
// no items to delete and the parts keep theirs.
TAaCompoundScreen::TAaCompoundScreen(TAaScreen* first, TAaScreen* second)
    : TAaScreen(false), m_first(first), m_second(second)
{
}

// The second part is the one merged last, and the composite does not count as clearing it. For
// another screen, a clear in either part is enough.
bool TAaCompoundScreen::ClearsItemsOf(const TAaScreen& other) const
{
    if (&other == m_second)
        return false;
    return m_second->ClearsItemsOf(other) || m_first->ClearsItemsOf(other);
}

bool TAaCompoundScreen::IsClearedBy(const TAaScreen& other) const
{
    // Without a clear to the end the other screen cannot wipe anything, so the parts need not be
    // searched.
    if (&other == m_second || !other.ClearsToEnd())
        return false;
    return m_second->IsClearedBy(other) || m_first->IsClearedBy(other);
}

// The counts must add the parts in the same way as Combined splits an index: with 3 and 2 labels
// the count is 5, and indices 3 and 4 belong to the second part.
int32_t TAaCompoundScreen::GetCountLabels() const { return m_first->GetCountLabels() + m_second->GetCountLabels(); }
int32_t TAaCompoundScreen::GetCountFields() const { return m_first->GetCountFields() + m_second->GetCountFields(); }
int32_t TAaCompoundScreen::GetCountImages() const { return m_first->GetCountImages() + m_second->GetCountImages(); }
int32_t TAaCompoundScreen::GetCountChoices() const
{
    return m_first->GetCountChoices() + m_second->GetCountChoices();
}
int32_t TAaCompoundScreen::GetCountPanels() const { return m_first->GetCountPanels() + m_second->GetCountPanels(); }

TAaLabel* TAaCompoundScreen::GetLabel(int32_t index) const
{
    return Combined<TAaLabel*>(*m_first, *m_second, index, &TAaScreen::GetCountLabels, &TAaScreen::GetLabel);
}
TAaField* TAaCompoundScreen::GetField(int32_t index) const
{
    return Combined<TAaField*>(*m_first, *m_second, index, &TAaScreen::GetCountFields, &TAaScreen::GetField);
}
TAaImageField* TAaCompoundScreen::GetImageField(int32_t index) const
{
    return Combined<TAaImageField*>(*m_first, *m_second, index, &TAaScreen::GetCountImages,
                                    &TAaScreen::GetImageField);
}
TAaChoiceField* TAaCompoundScreen::GetChoiceField(int32_t index) const
{
    return Combined<TAaChoiceField*>(*m_first, *m_second, index, &TAaScreen::GetCountChoices,
                                     &TAaScreen::GetChoiceField);
}
uint32_t TAaCompoundScreen::GetPanel(int32_t index) const
{
    return Combined<uint32_t>(*m_first, *m_second, index, &TAaScreen::GetCountPanels, &TAaScreen::GetPanel);
}

// A composite only combines: nothing is added to it, and it has no data block of its own.
void TAaCompoundScreen::AddLabel(TAaLabel*) { AaAssertFailed(aa_check::kCompositeAddLabel); }
void TAaCompoundScreen::AddField(TAaField*) { AaAssertFailed(aa_check::kCompositeAddField); }
void TAaCompoundScreen::AddImageField(TAaImageField*) { AaAssertFailed(aa_check::kCompositeAddImage); }
void TAaCompoundScreen::AddChoiceField(TAaChoiceField*) { AaAssertFailed(aa_check::kCompositeAddChoice); }
void TAaCompoundScreen::AddPanel(uint32_t) { AaAssertFailed(aa_check::kCompositeAddPanel); }
void TAaCompoundScreen::LoadValues(const char*) { AaAssertFailed(aa_check::kCompositeLoad); }
void TAaCompoundScreen::StoreValues(char*) { AaAssertFailed(aa_check::kCompositeStore); }
void TAaCompoundScreen::CheckChoiceTag(const TAaChoiceField*) const { AaAssertFailed(aa_check::kCompositeChoiceTag); }
void TAaCompoundScreen::CheckImageTag(const TAaImageField*) const { AaAssertFailed(aa_check::kCompositeImageTag); }

std::string TAaCompoundScreen::Dump() const
{
    // No lock here: each part takes it for its own items, and holding it around those calls would
    // deadlock.
    return "Screen 1: " + m_first->Dump() + "\nScreen2: " + m_second->Dump();
}

bool TAaCompoundScreen::HasName(const std::string& name) const
{
    return m_first->HasName(name) || m_second->HasName(name);
}

// A composite adds no entry for itself. The first part comes before the second, so the list keeps
// the order in which the screens were merged.
void TAaCompoundScreen::CollectScreens(std::vector<const TAaScreen*>& screens) const
{
    m_first->CollectScreens(screens);
    m_second->CollectScreens(screens);
}

// The inner screen holds what is left after the second part's clear. It borrows the items, because
// the two parts still own them.
TAaPartialClearScreen::TAaPartialClearScreen(TAaScreen* first, TAaScreen* second)
    : TAaCompoundScreen(first, second), m_inner(std::make_unique<TAaScreen>(true))
{
    AaLog("Creating TAaPartialClearScreen\n");
    const int32_t row = second->ClearRow(), column = second->ClearColumn();
    const TAaScreen* parts[] = {first, second};
    // Labels and fields that start after the clear position are gone; a
    // field's length does not count here.
    for (const TAaScreen* part : parts)
        for (int32_t i = 0, n = part->GetCountLabels(); i < n; ++i)
            if (TAaLabel* label = part->GetLabel(i); !label->IsAfter(row, column))
                m_inner->AddLabel(label);
    for (const TAaScreen* part : parts)
        for (int32_t i = 0, n = part->GetCountFields(); i < n; ++i)
            if (TAaField* field = part->GetField(i); !field->IsAfter(row, column))
                m_inner->AddField(field);
    // Image fields, choices and panels are taken over whole; the clear position does not filter
    // them.
    for (const TAaScreen* part : parts)
        for (int32_t i = 0, n = part->GetCountImages(); i < n; ++i)
            m_inner->AddImageField(part->GetImageField(i));
    for (const TAaScreen* part : parts)
        for (int32_t i = 0, n = part->GetCountChoices(); i < n; ++i)
            m_inner->AddChoiceField(part->GetChoiceField(i));
    for (const TAaScreen* part : parts)
        for (int32_t i = 0, n = part->GetCountPanels(); i < n; ++i)
            m_inner->AddPanel(part->GetPanel(i));
}

// The dump lists both parts in full, including labels and fields that the clear kept out of the
// inner screen.
std::string TAaPartialClearScreen::Dump() const { return "Partial Clear:\n" + TAaCompoundScreen::Dump(); }
