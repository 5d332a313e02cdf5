// The C functions that the COBOL classes call inside their library: the system
// log, the debug file "mfcobolout.log", text helpers and the character map
// between COBOL bytes and the client's UTF-8. Hidden in every image, except
// BaseSetAsciiToUnicodeMap, which the screen bridge calls by name.
#pragma once

#include <stdint.h>

#define COBOL_BASE_HIDDEN __attribute__((visibility("hidden")))
#define COBOL_BASE_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
#include <cobrt/cobrt.hpp>

#include <cstdio>
#include <string>
#include <string_view>

extern "C" {
#endif

// One system-log entry: level 0 DEBUG, 1 ERROR, 3 WARNING, any other INFO; the
// source is the category. Nothing is written while the log is not started;
// every failure prints "Exception in BaseLogMessage()\n" and is swallowed.
COBOL_BASE_HIDDEN void BaseLogMessage(int32_t level, const char* source, const char* message);

// The text and a newline, appended to "mfcobolout.log" in the current directory.
COBOL_BASE_HIDDEN void BaseDebugMsg(const char* text);
// The format with "%s" replaced by the text and "%%" by a percent; any other
// conversion is written as it stands. No newline is added.
COBOL_BASE_HIDDEN void BaseDebugFmtMsg(const char* format, const char* text);
// The first `length` characters of the text (all when negative) and a newline.
COBOL_BASE_HIDDEN void BaseDebugMsgLen(const char* text, int32_t length);
// The text and a newline on standard output.
COBOL_BASE_HIDDEN void BasePrintMsg(const char* text);

// The "%lf" text of the double and a NUL; the point is '.' whatever the locale.
// The area holds any double's text with kBaseFormatDoubleSize bytes.
COBOL_BASE_HIDDEN void BaseFormatDouble(char* area, const double* value);
// The text escaped for a protocol line (line feed as backslash-n, carriage
// return dropped, a lone backslash doubled, backslash-n kept), cut to size - 1
// characters and a NUL; an escape is never cut in half.
COBOL_BASE_HIDDEN void BaseEscapeString(char* out, const char* text, int32_t size);

// Installs the table of 256 client code points (entry i for COBOL byte i) and
// adds its inverse to the reverse map; the table must outlive the process.
COBOL_BASE_EXPORT void BaseSetAsciiToUnicodeMap(const uint16_t* table);

#ifdef __cplusplus
}

// The longest "%lf" text of a double: sign, 309 integer digits, point, six
// decimals and the NUL.
inline constexpr int kBaseFormatDoubleSize = 320;

// Writes one entry of "mfcobolout.log", cut to 4,999 characters: the process's
// first entry empties the file and puts the start line before it. Every debug
// function writes through here; entries of several threads never interleave.
COBOL_BASE_HIDDEN void BaseWriteDebugEntry(std::string_view entry);

// Prints "Exception in <name>()\n" on standard output.
COBOL_BASE_HIDDEN void BaseReportException(const char* name);

// The guard of every guarded Base function: the body's exceptions end in the
// report line with the function's name and a normal return, so out-parameters
// keep what they held unless the body wrote them last. A run-time thread's
// exit passes through.
template <class F>
void BaseGuard(const char* name, F&& body)
{
    try {
        body();
    } catch (const cobrt::ThreadExit&) {
        throw;
    } catch (...) {
        BaseReportException(name);
    }
}

// COBOL text to client text (UTF-8) through the installed table, and back.
// Malformed client text is never read past: each invalid, truncated or
// four-byte sequence, and a character that the map cannot give, becomes one '?'.
// Neither result carries a terminator in its length.
COBOL_BASE_HIDDEN std::string OmMfTextToClient(std::string_view text);
COBOL_BASE_HIDDEN std::string OmMfTextFromClient(std::string_view text);
#endif
