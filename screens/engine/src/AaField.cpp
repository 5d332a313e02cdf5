// Labels, fields, image and choice items of a decoded screen.
#include "adis/AaField.h"

#include "adis/AaHandles.h"
#include "adis/AaLog.h"

#include <algorithm>
#include <cstring>

namespace {

// Attribute 6 makes a field secure; the others are only reported.
const char* const kAttributeNames[22] = {
    nullptr, "COMMA", "BEEP", "NUMERIC_FREE_FORMAT", "EDITED_FREE_FORMAT", "SELECT", nullptr,
    "FULL", "REQUIRED", "AUTO", "PROMPT", "PREDISPLAY", "UPPER_CASE", "ECHO", "ZERO_FILL",
    "AUTOCLEAR", "EMPTY", "RIGHT_JUSTIFY", "SIGN_TRAILING", "MIXED", "BTAB_ON", "FTAB_ON"};
// The name table has a null entry at this index, so the reporting loop must pass over it.
constexpr int kSecureAttribute = 6;

const char kNumericPicture[] = "-(11)9.9(7)";
// Allows leading spaces, then up to 12 digits and, after a point, up to 7 more: " 123.45" fits, as
// does empty text, but "-1" does not.
const char kNumericPattern[] = " *(\\d{0,12}(\\.\\d{0,7})?)?";

} // namespace

// Sets the members without registering a handle. TAaField builds on it, so that it is registered
// once, as a field, and not first as a label.
TAaLabel::TAaLabel(TNoHandle, int32_t line, int32_t column, int32_t length, uint16_t attribute, std::string text,
                   const char* ownText, int32_t dataOffset)
    : m_line(line), m_column(column), m_length(length), m_attribute(attribute), m_text(std::move(text)),
      m_dataBuffer(ownText), m_dataOffset(dataOffset)
{
}

TAaLabel::TAaLabel(int32_t line, int32_t column, int32_t length, uint16_t attribute, std::string text,
                   const char* ownText, int32_t dataOffset)
    : TAaLabel(TNoHandle{}, line, column, length, attribute, std::move(text), ownText, dataOffset)
{
    m_handle = AaHandleAdd(this, EAaHandleKind::Label);
}

// Also releases the handle of a TAaField, which stores its own in the same member.
TAaLabel::~TAaLabel() { AaHandleRelease(m_handle); }

// Writes the text back at its offset, filling the item's whole width: "AB" in a length of 5
// becomes "AB" and three spaces. Longer text is cut, and no NUL is added.
void TAaLabel::StoreValue(char* dataBlock) const
{
    // A label with text of its own has no place in the data block; its offset of 0 would overwrite
    // the first item.
    AaAssert(m_dataBuffer == nullptr, aa_check::kStoreOwnText);
    // A negative length counts as 0, as the cast alone would turn it into a huge size.
    const std::size_t length = static_cast<std::size_t>(std::max(m_length, 0));
    const std::size_t n = std::min(m_text.size(), length);
    char* target = dataBlock + m_dataOffset;
    std::memcpy(target, m_text.data(), n);
    std::memset(target + n, ' ', length - n);
}

void TAaLabel::LoadValue(const char* dataBlock)
{
    const char* source = m_dataBuffer ? m_dataBuffer : dataBlock + m_dataOffset;
    std::size_t n = static_cast<std::size_t>(std::max(m_length, 0));
    // Only NULs at the end are dropped, while spaces stay: "AB" and two NULs in a length of 4 load
    // as "AB". An item full of NULs loads as empty text.
    while (n > 0 && source[n - 1] == '\0')
        --n;
    m_text.assign(source, n);
}

std::string TAaLabel::Describe() const
{
    // Takes the text through LoggedText, whose TAaField version gives stars for a secure field.
    // Using the raw text here would put it into the log.
    return LoggedText() + " (" + std::to_string(m_line) + "," + std::to_string(m_column) + ") [" +
           std::to_string(m_length) + "]";
}

std::string TAaLabel::Dump() const { return "Label: " + Describe(); }

bool TAaLabel::IsAfter(int32_t line, int32_t column) const
{
    return line < m_line || (line == m_line && column < m_column);
}

// Passes no text address of its own to the base, so a field's value is loaded from and stored to
// the data block at its offset.
TAaField::TAaField(int32_t line, int32_t column, int32_t length, uint16_t attribute, std::string picture,
                   bool editable, std::string text, int32_t dataOffset)
    : TAaLabel(TNoHandle{}, line, column, length, attribute, std::move(text), nullptr, dataOffset),
      m_picture(std::move(picture)), m_editable(editable ? 1 : 0)
{
    m_handle = AaHandleAdd(this, EAaHandleKind::Field);
}

// Only the one numeric picture, compared character by character, has a pattern; any other picture
// lets all text on a line through.
std::string TAaField::GetPattern() const { return m_picture == kNumericPicture ? kNumericPattern : ".*"; }

std::string TAaField::Dump() const
{
    return "Field: " + Describe() + " {" + m_picture + "}" + (m_editable ? " -editable-" : "");
}

std::string TAaField::LoggedText() const
{
    // A secure field's text never reaches the log: as many stars as the field is long.
    return m_secure ? std::string(static_cast<std::size_t>(std::max(Length(), 0)), '*') : GetText();
}

void TAaField::ApplyAcceptAttributes(const uint8_t (&flags)[22])
{
    // Starts at 1 because index 0 has no name in the table.
    for (int number = 1; number < 22; ++number)
        if (number != kSecureAttribute && flags[number])
            AaLog("Unimplemented Accept Attribute: %s\n", kAttributeNames[number]);
    // Set either way, so a field that follows a switched-off secure attribute shows its text
    // again.
    m_secure = flags[kSecureAttribute] ? 1 : 0;
}

// Registers the object's address, so it must stay where it is until the destructor releases the
// handle.
TAaImageField::TAaImageField(std::string name, int32_t a, int32_t b, int32_t c, int32_t d)
    : m_name(std::move(name)), m_values{a, b, c, d}, m_handle(AaHandleAdd(this, EAaHandleKind::Image))
{
}

TAaImageField::~TAaImageField() { AaHandleRelease(m_handle); }

// Replaces the contents but not the handle, so ScreenForImage still finds the screen cached for
// this image.
void TAaImageField::Update(std::string name, int32_t a, int32_t b, int32_t c, int32_t d)
{
    m_name = std::move(name);
    m_values[0] = a;
    m_values[1] = b;
    m_values[2] = c;
    m_values[3] = d;
}

TAaChoiceField::TAaChoiceField(std::string items, std::string value, int32_t a, int32_t b, int32_t c)
    : m_items(std::move(items)), m_value(std::move(value)), m_values{a, b, c},
      m_handle(AaHandleAdd(this, EAaHandleKind::Choice))
{
}

TAaChoiceField::~TAaChoiceField() { AaHandleRelease(m_handle); }

// The chosen value comes first and the item text follows in brackets, so the value "B" with the
// items "A,B" reads "B (A,B)".
std::string TAaChoiceField::Describe() const { return m_value + " (" + m_items + ")"; }
