// Configuration expansion and OmFormatString with hostile values.
// Input: "NAME=VALUE" lines up to an empty line define the variables (values
// may hold references of their own: they are never expanded again), the next
// line is the text to expand, and the bytes after it build format
// specifications (flags, widths, precisions, "*", length letters, every
// conversion, and cut-off ones) with values of the type each one takes.
#include "om/Expansion.h"
#include "omtest/FuzzFail.h"
#include "om/Format.h"

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

namespace {

// Checks variable expansion and format strings against properties that must hold for any input,
// and reports a broken one through FuzzFail. The entry point consumes the input from front to
// back: NextLine cuts off the definitions and the text for CheckExpansion, and TBytes turns what
// is left into choices and values for CheckOneFormat. Nothing else feeds the run, so the order of
// the reads is the input format, and changing it gives saved inputs another meaning.
class TMapVariables : public TOmVariableSource {
public:
    std::map<std::string, std::string> Values;
    bool Get(std::string& value, const std::string& name) override
    {
        const auto it = Values.find(name);
        if (it == Values.end())
            return false;
        value = it->second;
        return true;
    }
    bool Set(const std::string& name, const std::string& value) override
    {
        Values[name] = value;
        return true;
    }
};

// Returns a view into the input and moves rest past the newline: "A=1\nB" gives "A=1" and leaves
// "B". Without a newline it takes everything. An empty result may mean an empty line or the end of
// the input.
std::string_view NextLine(std::string_view& rest)
{
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    return line;
}

void CheckExpansion(TMapVariables& source, const std::string& text)
{
    size_t longest = 0;
    for (const auto& [name, value] : source.Values)
        longest = std::max(longest, value.size());
    // Starts with old content to show that it is replaced. With an empty text and a count of 0 the
    // limit below is 0, so five leftover characters would fail.
    std::string out = "stale";
    const int count = OmExpandVariablesFrom(out, text, source);
    // Each expansion may add at most the longest value. If A is "hello", "%A%" has a limit of 3 +
    // 1 * 5 = 8. The sign is tested first because a negative count would become huge in the cast.
    if (count < 0 || out.size() > text.size() + static_cast<size_t>(count) * longest)
        omtest::FuzzFail("%NAME% expansion grew beyond its values");
    std::string braces;
    const int braceCount = OmExpandBraceVariables(braces, text, source);
    if (braceCount < 0 && !braces.empty())
        omtest::FuzzFail("a refused ${ expansion left text behind");
    // Input and output are the same string here, so the expansion must not read text it has
    // already overwritten.
    std::string inPlace = text;
    OmExpandVariablesFrom(inPlace, inPlace, source);
    if (inPlace != out)
        omtest::FuzzFail("expanding in place differs");
}

// Reads past the end give zeros and empty text, so a short input still builds a complete call.
class TBytes {
public:
    explicit TBytes(std::string_view bytes) : FRest(bytes) {}
    bool Empty() const { return FRest.empty(); }
    uint8_t Byte()
    {
        if (FRest.empty())
            return 0;
        const auto b = static_cast<uint8_t>(FRest[0]);
        FRest.remove_prefix(1);
        return b;
    }
    // Copies the bytes that are left, up to the size of T, and leaves the rest zero. T must be a
    // type that may be filled by memcpy.
    template <class T>
    T Value()
    {
        T value{};
        const size_t n = std::min(sizeof value, FRest.size());
        std::memcpy(&value, FRest.data(), n);
        FRest.remove_prefix(n);
        return value;
    }
    // One byte chooses the length: with a limit of 12, a byte of 15 gives 15 % 13 = 2. The text is
    // then cut at its first zero, because it is passed on as a C string; the bytes behind that
    // zero are still consumed.
    std::string Text(size_t most)
    {
        std::string text(FRest.substr(0, std::min<size_t>(Byte() % (most + 1), FRest.size())));
        FRest.remove_prefix(text.size());
        text.resize(std::strlen(text.c_str()));
        return text;
    }

private:
    std::string_view FRest;
};

// The text as a format that prints it.
std::string Escaped(const std::string& text)
{
    // A percent sign is doubled so that it starts no specification: "5%" becomes "5%%".
    std::string format;
    for (char c : text)
        format += c == '%' ? "%%" : std::string(1, c);
    return format;
}

// The arguments for "*" come before the value, width first. Their number must equal the stars in
// the format, or the formatter would take the value from the wrong argument.
template <class T>
std::string Format(const std::string& format, int stars, int first, int second, T value)
{
    switch (stars) {
    case 0: return OmFormatString(format.c_str(), value);
    case 1: return OmFormatString(format.c_str(), first, value);
    default: return OmFormatString(format.c_str(), first, second, value);
    }
}

void CheckOneFormat(TBytes& bytes)
{
    static const char* const lengths[] = {"", "hh", "h", "l", "ll", "j", "z", "L", "q"};
    // "k" and "y" end no specification: it is copied as written. ("%" would start the next one.)
    static const char conversions[] = "cdiouxXeEfgGsAQWDTtSmpky";
    const std::string literal = bytes.Text(12);
    std::string format = Escaped(literal);
    format += '%';
    // Bit 1 asks for a width, 2 for the precision's point and 4 for its number, so 2 alone gives a
    // bare point. 0x40 passes a null string and 0x80 cuts the specification off.
    const uint8_t shape = bytes.Byte();
    for (const char* flag = "-+ #0"; *flag; ++flag)
        if (bytes.Byte() & 1)
            format += *flag;
    int stars = 0;
    auto number = [&](bool present) {
        if (!present)
            return;
        if (bytes.Byte() & 1) {
            format += '*';
            ++stars;
        } else {
            // Keeps a written width or precision between 0 and 999, which limits the size of the
            // output.
            format += std::to_string(bytes.Value<uint16_t>() % 1000);
        }
    };
    number(shape & 1);
    if (shape & 2) {
        format += '.';
        number(shape & 4);
    }
    // The divisor must match the number of entries in lengths.
    const int lengthIndex = bytes.Byte() % 9;
    format += lengths[lengthIndex];
    // The subtraction leaves out the string's terminating zero, since 0 means that there is no
    // conversion.
    const char conversion = (shape & 0x80) ? 0 : conversions[bytes.Byte() % (sizeof conversions - 1)];
    // Without a conversion the specification is cut off by the end of the format.
    if (conversion) {
        format += conversion;
        format += Escaped(bytes.Text(4));
    }
    // Unlike the numbers written into the format, these can be negative.
    const int first = bytes.Value<int16_t>();
    const int second = bytes.Value<int16_t>();

    const std::string length = lengths[lengthIndex];
    const bool wide = length == "ll" || length == "L" || length == "q";
    std::string text;
    std::string textValue = bytes.Text(40);
    std::u16string wideValue;
    for (int n = bytes.Byte() % 8; n > 0; --n)
        wideValue += static_cast<char16_t>(bytes.Value<uint16_t>());
    // The value's type must match what the conversion and length read from the variable arguments.
    // The lengths "hh" and "h" need no case, as such values are passed as int.
    switch (conversion) {
    case 'd': case 'i': case 'o': case 'u': case 'x': case 'X':
        if (wide)
            text = Format(format, stars, first, second, bytes.Value<long long>());
        else if (length == "l")
            text = Format(format, stars, first, second, bytes.Value<long>());
        else if (length == "j")
            text = Format(format, stars, first, second, bytes.Value<intmax_t>());
        else if (length == "z")
            text = Format(format, stars, first, second, bytes.Value<ssize_t>());
        else
            text = Format(format, stars, first, second, bytes.Value<int>());
        break;
    case 'e': case 'E': case 'f': case 'g': case 'G':
        if (length == "L")
            text = Format(format, stars, first, second, static_cast<long double>(bytes.Value<double>()));
        else
            text = Format(format, stars, first, second, bytes.Value<double>());
        break;
    case 'A':
        text = Format(format, stars, first, second, bytes.Value<double>());
        break;
    case 'Q':
        text = Format(format, stars, first, second, bytes.Value<uint64_t>());
        break;
    // The null has the type of the other branch, so the formatter still receives a character
    // pointer.
    case 's': case 'p':
        text = Format(format, stars, first, second, (shape & 0x40) ? nullptr : textValue.c_str());
        break;
    case 'W':
        text = Format(format, stars, first, second, (shape & 0x40) ? nullptr : wideValue.c_str());
        break;
    default:
        // Conversions that take an int or nothing, and cut-off specifications.
        text = Format(format, stars, first, second, bytes.Value<int>());
        break;
    }
    // The literal is compared in its unescaped form, so doubled percent signs must have come out
    // as single ones.
    if (text.compare(0, literal.size(), literal) != 0)
        omtest::FuzzFail("the literal before a conversion was not copied");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    TMapVariables variables;
    while (!rest.empty()) {
        const std::string_view line = NextLine(rest);
        if (line.empty())
            break;
        const size_t equals = line.find('=');
        // Splits at the first equals sign, so "A=1=2" sets A to "1=2". A line without one defines
        // an empty value, and a repeated name keeps its last value.
        variables.Values[std::string(line.substr(0, equals))] =
            equals == std::string_view::npos ? std::string() : std::string(line.substr(equals + 1));
    }
    CheckExpansion(variables, std::string(NextLine(rest)));
    TBytes bytes(rest);
    // At most eight formats are built from one input, and none if no bytes follow the text.
    for (int round = 0; round < 8 && !bytes.Empty(); ++round)
        CheckOneFormat(bytes);
    return 0;
}
