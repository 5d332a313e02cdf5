/*
 * Formats text in the manner of printf, with extra conversions for UTF-16 text, time stamps,
 * thread ids, signals and error texts. The format is walked once: plain text is copied, and each
 * specification is measured, rebuilt for the C library with its stars filled in, and handed to
 * snprintf together with an argument of the matching type. Arguments are taken strictly in the
 * order of the format, so a type that does not match its conversion also spoils those after it.
 * errno is read at entry and put back at the end, so a call does not disturb the error it reports.
 */
#include "om/Format.h"

#include "om/Thread.h"

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/time.h>

namespace {

// The argument type chosen by the length letters. LongDouble on an integer conversion is read as
// long long.
enum class TLength { None, Char, Short, Long, LongLong, IntMax, Size, LongDouble };

bool IsFlag(char c)
{
    return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0';
}

bool IsConversion(char c)
{
    // strchr also finds the terminator of its list, so the end of the format must be excluded
    // first.
    return c != '\0' && std::strchr("cdiouxXeEfgGsAQWDTtSmp", c) != nullptr;
}

// Appends snprintf's output for one C library conversion.
void AppendFormatted(std::string& out, const char* spec, ...)
{
    va_list arguments;
    va_start(arguments, spec);
    va_list again;
    // The first vsnprintf uses up its list; a second pass over the same arguments needs its own
    // copy.
    va_copy(again, arguments);
    char small[256];
    const int length = std::vsnprintf(small, sizeof small, spec, arguments);
    va_end(arguments);
    if (length > 0) {
        // A result of 255 characters still fits beside its terminator. From 256 on, the text is
        // written again straight into out, with one extra place for the terminator that is then
        // cut off. A negative result, an error, appends nothing.
        if (static_cast<std::size_t>(length) < sizeof small) {
            out.append(small, static_cast<std::size_t>(length));
        } else {
            const std::size_t start = out.size();
            out.resize(start + static_cast<std::size_t>(length) + 1);
            std::vsnprintf(&out[start], static_cast<std::size_t>(length) + 1, spec, again);
            out.resize(start + static_cast<std::size_t>(length));
        }
    }
    va_end(again);
}

std::string ErrorText(int error)
{
    char buffer[256];
    // GNU strerror_r answers a pointer that may or may not be the buffer.
    return strerror_r(error, buffer, sizeof buffer);
}

void AppendUtf8(std::string& out, const char16_t* text)
{
    while (*text) {
        uint32_t code = *text++;
        // A surrogate pair makes one code point: D83D DE00 gives 10000 + (3D << 10) + 200 = 1F600
        // in hexadecimal, written as F0 9F 98 80. Looking ahead is harmless at the end of the
        // text, because the terminator is no low surrogate.
        if (code >= 0xD800 && code <= 0xDBFF && *text >= 0xDC00 && *text <= 0xDFFF)
            code = 0x10000 + ((code - 0xD800) << 10) + (*text++ - 0xDC00);
        else if (code >= 0xD800 && code <= 0xDFFF)
            code = 0xFFFD;  // an unpaired surrogate
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
}

// Local date and time as "YYYY-MM-DD HH:MM:SS.uuuuuu".
std::string TimeStamp()
{
    timeval now{};
    ::gettimeofday(&now, nullptr);
    tm local{};
    const time_t seconds = now.tv_sec;
    ::localtime_r(&seconds, &local);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%06ld", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<long>(now.tv_usec));
    return buffer;
}

// Replaces the "*" of a width or precision by its argument's value.
void AppendStar(std::string& spec, int value, bool precision)
{
    if (precision) {
        if (value < 0) {  // a negative precision counts as none
            // The point was already copied, and leaving it alone would mean a precision of zero.
            if (spec.back() == '.')
                spec.pop_back();
        } else {
            spec += std::to_string(value);
        }
    } else {
        // A negative width means left alignment, so -5 becomes "-5" in the specification. The
        // smallest int has no positive counterpart and becomes the largest one instead.
        if (value < 0) {
            spec += '-';
            value = value == INT32_MIN ? INT32_MAX : -value;
        }
        spec += std::to_string(value);
    }
}

const char* LengthText(TLength length)
{
    switch (length) {
    case TLength::Char: return "hh";
    case TLength::Short: return "h";
    case TLength::Long: return "l";
    case TLength::LongLong: return "ll";
    case TLength::IntMax: return "j";
    case TLength::Size: return "z";
    case TLength::LongDouble: return "L";
    case TLength::None: break;
    }
    return "";
}

// The type read by va_arg must agree with the length text put into spec. The list is passed by
// reference so that the caller goes on after the argument taken here.
void AppendSigned(std::string& out, const std::string& spec, TLength length, va_list& arguments)
{
    const char* s = spec.c_str();
    switch (length) {
    case TLength::Long: AppendFormatted(out, s, va_arg(arguments, long)); break;
    case TLength::LongLong:
    case TLength::LongDouble: AppendFormatted(out, s, va_arg(arguments, long long)); break;
    case TLength::IntMax: AppendFormatted(out, s, va_arg(arguments, intmax_t)); break;
    case TLength::Size: AppendFormatted(out, s, va_arg(arguments, ssize_t)); break;
    // char and short arguments arrive promoted to int; the "hh" or "h" in spec narrows them again.
    default: AppendFormatted(out, s, va_arg(arguments, int)); break;
    }
}

void AppendUnsigned(std::string& out, const std::string& spec, TLength length, va_list& arguments)
{
    const char* s = spec.c_str();
    switch (length) {
    case TLength::Long: AppendFormatted(out, s, va_arg(arguments, unsigned long)); break;
    case TLength::LongLong:
    case TLength::LongDouble: AppendFormatted(out, s, va_arg(arguments, unsigned long long)); break;
    case TLength::IntMax: AppendFormatted(out, s, va_arg(arguments, uintmax_t)); break;
    case TLength::Size: AppendFormatted(out, s, va_arg(arguments, size_t)); break;
    default: AppendFormatted(out, s, va_arg(arguments, unsigned int)); break;
    }
}

}  // namespace

std::string OmFormatStringV(const char* format, va_list args)
{
    // Saved before anything else, as the library calls below may change errno while %m and %p must
    // report the caller's error.
    const int lastError = errno;
    std::string out;
    if (!format)
        return out;
    va_list arguments;
    // Work on a copy leaves the caller's list alone, and gives a true va_list to pass by
    // reference: where that type is an array, the parameter is only a pointer.
    va_copy(arguments, args);

    const char* p = format;
    while (*p) {
        if (*p != '%') {
            const char* next = std::strchr(p, '%');
            const std::size_t count = next ? static_cast<std::size_t>(next - p) : std::strlen(p);
            out.append(p, count);
            p += count;
            continue;
        }
        if (p[1] == '%') {
            out += '%';
            p += 2;
            continue;
        }

        // Find where the specification ends before any argument is taken.
        const char* end = p + 1;
        // The terminator is tested first because strchr would match it and let the scan run past
        // the format.
        while (*end && (IsFlag(*end) || (*end >= '0' && *end <= '9') || *end == '.' || *end == '*' ||
                        std::strchr("hlLjzq", *end)))
            ++end;
        // An unknown or unfinished specification takes no argument and stays as text: "%5y" copies
        // "%5" here and "y" as plain text in the next round, and a lone "%" at the end is kept.
        if (!IsConversion(*end)) {
            out.append(p, static_cast<std::size_t>(end - p));
            p = end;
            continue;
        }
        const char conversion = *end;

        // Rebuild it for the C library: stars become numbers, length letters are
        // normalised and decide the argument type.
        std::string spec = "%";
        // For example, "%-*.*hhd" with 5 and 2 builds "%-5.2" and sets Char, and the conversion
        // below completes it to "%-5.2hhd". Stars take their arguments before the value itself, as
        // in printf.
        TLength length = TLength::None;
        bool inPrecision = false;
        for (const char* c = p + 1; c < end; ++c) {
            switch (*c) {
            case '*':
                AppendStar(spec, va_arg(arguments, int), inPrecision);
                break;
            case '.':
                inPrecision = true;
                spec += '.';
                break;
            case 'h':
                // A second h turns Short into Char, as a second l below turns Long into LongLong.
                length = length == TLength::Short ? TLength::Char : TLength::Short;
                break;
            case 'l':
                length = length == TLength::Long ? TLength::LongLong : TLength::Long;
                break;
            case 'q':
                length = TLength::LongLong;
                break;
            case 'L':
                length = TLength::LongDouble;
                break;
            case 'j':
                length = TLength::IntMax;
                break;
            case 'z':
                length = TLength::Size;
                break;
            default:
                spec += *c;
                break;
            }
        }
        p = end + 1;

        switch (conversion) {
        case 'd':
        case 'i':
            AppendSigned(out, spec + LengthText(length) + conversion, length, arguments);
            break;
        case 'o':
        case 'u':
        case 'x':
        case 'X':
            AppendUnsigned(out, spec + LengthText(length) + conversion, length, arguments);
            break;
        case 'c':
            AppendFormatted(out, (spec + 'c').c_str(), va_arg(arguments, int));
            break;
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'G':
            // Only L changes the type here; a float arrives promoted to double.
            if (length == TLength::LongDouble)
                AppendFormatted(out, (spec + 'L' + conversion).c_str(), va_arg(arguments, long double));
            else
                AppendFormatted(out, (spec + conversion).c_str(), va_arg(arguments, double));
            break;
        case 's': {
            const char* text = va_arg(arguments, const char*);
            // The replacement for null still obeys width and precision.
            AppendFormatted(out, (spec + 's').c_str(), text ? text : "(null)");
            break;
        }
        case 'W': {
            const char16_t* text = va_arg(arguments, const char16_t*);
            std::string utf8;
            if (text)
                AppendUtf8(utf8, text);
            else
                utf8 = "(null)";
            // Width and precision count bytes of the UTF-8 text, not characters.
            AppendFormatted(out, (spec + 's').c_str(), utf8.c_str());
            break;
        }
        case 'A':
            // Flags, width and precision are ignored from here on, though their stars have already
            // taken arguments.
            AppendFormatted(out, "%f", va_arg(arguments, double));
            break;
        case 'Q':
            // The argument must be 64 bits wide whatever length letters were given.
            AppendFormatted(out, "%" PRIu64, va_arg(arguments, uint64_t));
            break;
        case 'S':
            AppendFormatted(out, "signal %d", va_arg(arguments, int));
            break;
        case 't':
            AppendFormatted(out, "%u", static_cast<unsigned>(OmGetCurrentThreadId()));
            break;
        case 'D':
            out += TimeStamp();
            break;
        case 'T':
            // The date and the space after it take 11 characters, which leaves "HH:MM:SS.uuuuuu".
            out += TimeStamp().substr(11);
            break;
        case 'm':
            out += ErrorText(lastError);
            break;
        // Takes a text, not an address, and writes it before the error's description, as perror
        // does.
        case 'p': {
            const char* text = va_arg(arguments, const char*);
            out += text ? text : "(null)";
            out += ": ";
            out += ErrorText(lastError);
            break;
        }
        }
    }
    va_end(arguments);
    errno = lastError;
    return out;
}

std::string OmFormatString(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::string out = OmFormatStringV(format, arguments);
    va_end(arguments);
    return out;
}
