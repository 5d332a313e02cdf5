// The C functions that the COBOL classes call inside their library: the system
// log, the debug file "mfcobolout.log" and number texts. Hidden in every image.
#pragma once

#include <stdint.h>

#define COBOL_BASE_HIDDEN __attribute__((visibility("hidden")))

#ifdef __cplusplus
#include <string_view>

extern "C" {
#endif

// One system-log entry: level 0 DEBUG, 1 ERROR, 3 WARNING, any other INFO; the
// source is the category. Nothing is written while the log is not started;
// every failure prints "Exception in BaseLogMessage()\n" and is swallowed.
COBOL_BASE_HIDDEN void BaseLogMessage(int32_t level, const char* source, const char* message);

// The text and a newline, appended to "mfcobolout.log" in the current directory.
COBOL_BASE_HIDDEN void BaseDebugMsg(const char* text);

// The "%lf" text of the double and a NUL; the point is '.' whatever the locale.
// The area holds any double's text with kBaseFormatDoubleSize bytes.
COBOL_BASE_HIDDEN void BaseFormatDouble(char* area, const double* value);

#ifdef __cplusplus
}

// The longest "%lf" text of a double: sign, 309 integer digits, point, six
// decimals and the NUL.
inline constexpr int kBaseFormatDoubleSize = 320;

// Writes one entry of "mfcobolout.log", cut to 4,999 characters: the process's
// first entry empties the file and puts the start line before it. Every debug
// function writes through here; entries of several threads never interleave.
COBOL_BASE_HIDDEN void BaseWriteDebugEntry(std::string_view entry);
#endif
