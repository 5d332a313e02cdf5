// A numeric field's entry read by the field's picture.
#include "adis/AaPictureEntry.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <vector>

namespace {

// A picture's longest repeat count that is read: no picture holds more.
constexpr std::size_t kLongestRepeat = 1000;
// Groups of at most this many digits may be typed without their leading
// zeros where they are not thousands (a day, a month); a wider one (a
// year) typed short would be a guess.
constexpr std::size_t kShortGroup = 2;

struct TGroup {
    char Separator = 0; // what precedes the group in the picture; 0 for the first
    std::size_t Width = 0;
};

// How a picture shows a number.
struct TShape {
    std::vector<TGroup> Groups; // the integer part's digit groups, left to right
    std::size_t Fraction = 0;
    bool Signed = false;
    bool Currency = false;
    bool Stars = false;
    // Inserted zeros or scaling: the entry is read as a plain number only.
    bool Plain = false;

    std::size_t Integers() const
    {
        std::size_t n = 0;
        for (const TGroup& group : Groups)
            n += group.Width;
        return n;
    }
};

std::string Expanded(std::string_view picture)
{
    std::string symbols;
    for (std::size_t i = 0; i < picture.size(); ++i) {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(picture[i])));
        if (c == '(') {
            std::size_t n = 0;
            for (++i; i < picture.size() && std::isdigit(static_cast<unsigned char>(picture[i])); ++i)
                n = std::min(n * 10 + static_cast<std::size_t>(picture[i] - '0'), kLongestRepeat);
            if (!symbols.empty() && n > 0)
                symbols.append(n - 1, symbols.back());
            continue;
        }
        symbols += c;
    }
    return symbols;
}

TShape ShapeOf(std::string_view picture, char point, char grouping)
{
    const std::string symbols = Expanded(picture);
    TShape shape;
    // A floating string's first symbol is the sign or the currency sign, the
    // others hold digits.
    const auto floating = [&](char c) { return std::count(symbols.begin(), symbols.end(), c) > 1; };
    bool seen[256] = {};
    bool integer = true;
    TGroup group;
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        const char c = symbols[i];
        const bool first = !seen[static_cast<unsigned char>(c)];
        seen[static_cast<unsigned char>(c)] = true;
        const bool digit = c == '9' || c == 'Z' || c == '*' || ((c == '+' || c == '-' || c == '$') && floating(c) && !first);
        if (c == '*')
            shape.Stars = true;
        if (c == '$')
            shape.Currency = true;
        if (c == 'S' || c == '+' || c == '-')
            shape.Signed = true;
        if ((c == 'C' && i + 1 < symbols.size() && symbols[i + 1] == 'R') ||
            (c == 'D' && i + 1 < symbols.size() && symbols[i + 1] == 'B')) {
            shape.Signed = true;
            ++i;
            continue;
        }
        if (digit) {
            if (integer)
                ++group.Width;
            else
                ++shape.Fraction;
        } else if (c == 'V' || c == point) {
            integer = false;
        } else if (c == grouping || c == '/' || c == 'B') {
            if (!integer)
                shape.Plain = true;
            else if (group.Width > 0) {
                shape.Groups.push_back(group);
                group = TGroup{c == 'B' ? ' ' : c, 0};
            }
        } else if (c == '0' || c == 'P') {
            shape.Plain = true;
        }
        if (!integer && group.Width > 0) {
            shape.Groups.push_back(group);
            group = {};
        }
    }
    if (group.Width > 0)
        shape.Groups.push_back(group);
    return shape;
}

bool AllDigits(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::size_t Significant(std::string_view digits)
{
    const std::size_t first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? 0 : digits.size() - first;
}

bool EndsWithNoCase(std::string_view text, std::string_view part)
{
    return text.size() >= part.size() &&
           std::equal(part.begin(), part.end(), text.end() - static_cast<std::ptrdiff_t>(part.size()),
                      [](char a, char b) { return a == std::toupper(static_cast<unsigned char>(b)); });
}

// Strips one sign, leading or trailing; false when there are two.
bool TakeSign(std::string_view& text, bool& negative)
{
    int signs = 0;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
        ++signs;
    }
    if (!text.empty() && (text.back() == '+' || text.back() == '-')) {
        negative = text.back() == '-';
        text.remove_suffix(1);
        ++signs;
    } else if (EndsWithNoCase(text, "CR") || EndsWithNoCase(text, "DB")) {
        negative = true;
        text.remove_suffix(2);
        ++signs;
    }
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    return signs <= 1;
}

TAaEntryReading Refused(EAaEntry why) { return {why, {}}; }

// The integer part typed with the picture's separators, group by group.
TAaEntryReading PlaceGroups(const TShape& shape, std::string_view integer, char grouping)
{
    struct TTyped {
        char Separator;
        std::string_view Digits;
    };
    std::vector<TTyped> typed;
    char separator = 0;
    for (std::size_t from = 0;;) {
        std::size_t at = from;
        while (at < integer.size() && integer[at] >= '0' && integer[at] <= '9')
            ++at;
        typed.push_back({separator, integer.substr(from, at - from)});
        if (at == integer.size())
            break;
        separator = integer[at];
        from = at + 1;
    }
    const bool thousands = std::all_of(shape.Groups.begin() + 1, shape.Groups.end(),
                                       [&](const TGroup& group) { return group.Separator == grouping; });
    if (typed.size() > shape.Groups.size() || (!thousands && typed.size() != shape.Groups.size()))
        return Refused(EAaEntry::NotNumber);
    // Right-aligned: the last group typed is the picture's last.
    const std::size_t offset = shape.Groups.size() - typed.size();
    std::string text;
    for (std::size_t i = 0; i < typed.size(); ++i) {
        const TGroup& group = shape.Groups[offset + i];
        std::string_view digits = typed[i].Digits;
        const bool leftmost = i == 0;
        if ((i > 0 && typed[i].Separator != group.Separator) || digits.empty())
            return Refused(EAaEntry::NotNumber);
        if (digits.size() > group.Width) {
            // Leading zeros of the first group are no digits of the number.
            if (!leftmost || Significant(digits) > group.Width)
                return Refused(EAaEntry::TooLong);
            digits.remove_prefix(digits.size() - group.Width);
        }
        if (digits.size() < group.Width && !leftmost && (thousands || group.Width > kShortGroup))
            return Refused(EAaEntry::NotNumber);
        if (i > 0)
            text += group.Separator;
        if (!(leftmost && thousands))
            text.append(group.Width - digits.size(), '0');
        text += digits;
    }
    return {EAaEntry::Number, text};
}

} // namespace

TAaEntryReading AaReadEntry(std::string_view picture, bool decimalComma, std::string_view entry)
{
    const char point = decimalComma ? ',' : '.';
    const char grouping = decimalComma ? '.' : ',';
    const TShape shape = ShapeOf(picture, point, grouping);
    std::string_view text = entry;
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    if (text.empty())
        return {EAaEntry::Number, {}};
    bool negative = false;
    if (!TakeSign(text, negative))
        return Refused(EAaEntry::NotNumber);
    if (shape.Currency && !text.empty() && text.front() == '$')
        text.remove_prefix(1);
    if (shape.Stars)
        while (!text.empty() && text.front() == '*')
            text.remove_prefix(1);
    const std::size_t at = text.find(point);
    std::string_view integer = text.substr(0, at);
    const std::string_view fraction = at == std::string_view::npos ? std::string_view() : text.substr(at + 1);
    if (integer.empty() && fraction.empty())
        return Refused(EAaEntry::NotNumber);
    if (!AllDigits(fraction))
        return Refused(EAaEntry::NotNumber);
    // Digits past the picture's fraction would be cut off unless they are zeros.
    if (fraction.size() > shape.Fraction && fraction.find_first_not_of('0', shape.Fraction) != std::string_view::npos)
        return Refused(shape.Fraction == 0 ? EAaEntry::Point : EAaEntry::TooLong);

    TAaEntryReading reading{EAaEntry::Number, {}};
    if (AllDigits(integer)) {
        if (Significant(integer) > shape.Integers())
            return Refused(EAaEntry::TooLong);
        reading.Text = integer.empty() ? std::string("0") : std::string(integer);
    } else {
        const bool separators =
            !shape.Plain && shape.Groups.size() > 1 && std::all_of(integer.begin(), integer.end(), [&](char c) {
                return (c >= '0' && c <= '9') ||
                       std::any_of(shape.Groups.begin() + 1, shape.Groups.end(),
                                   [&](const TGroup& group) { return group.Separator == c; });
            });
        if (!separators)
            return Refused(EAaEntry::NotNumber);
        reading = PlaceGroups(shape, integer, grouping);
        if (reading.Result != EAaEntry::Number)
            return reading;
    }
    // Only a number that is one but for its sign is refused for the sign.
    if (negative && !shape.Signed)
        return Refused(EAaEntry::Signed);
    if (negative)
        reading.Text.insert(0, 1, '-');
    if (!fraction.empty() && shape.Fraction > 0) {
        reading.Text += point;
        reading.Text += fraction.substr(0, shape.Fraction);
    }
    return reading;
}
