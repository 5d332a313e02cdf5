// The C functions that the COBOL classes call inside their library: the system
// log, the debug file "mfcobolout.log", text helpers and the character map
// between COBOL bytes and the client's UTF-8. Hidden in every image, except
// BaseSetAsciiToUnicodeMap and BaseSetTextMap, which the screen bridge calls
// by name.
#pragma once

#include <stdint.h>

#define COBOL_BASE_HIDDEN __attribute__((visibility("hidden")))
#define COBOL_BASE_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
#include <cobrt/cobrt.hpp>

#include <cstdio>
#include <cstring>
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
// The screen bridge's map. Without a table, texts are UTF-8 both ways: valid
// sequences pass unchanged and each byte that starts none becomes U+FFFD.
// With one, as BaseSetAsciiToUnicodeMap, except that invalid client text reads
// as U+FFFD, which no byte gives; `unmapped`, when given, hears of each client
// character that the table cannot give (its byte is '?').
typedef void (*TBaseUnmappedReport)(uint32_t codePoint);
COBOL_BASE_EXPORT void BaseSetTextMap(const uint16_t* table, TBaseUnmappedReport unmapped);

// ---- The application (the first argument is its token) ----
COBOL_BASE_HIDDEN void BaseAddWindow(uint32_t app, uint32_t window);
COBOL_BASE_HIDDEN void BaseSetAppReference(uint32_t app, uint32_t cobolApplication);
COBOL_BASE_HIDDEN void BaseMessageBox(uint32_t app, const char* title, const char* message);
COBOL_BASE_HIDDEN void BaseShowErrorDialog(uint32_t app, const char* text);
COBOL_BASE_HIDDEN void BaseShowWorkingDialog(uint32_t app, const char* title, const char* message, int32_t flag);
COBOL_BASE_HIDDEN void BaseCloseWorkingDialog(uint32_t app);
COBOL_BASE_HIDDEN void BaseExecuteOmbrelMenuItem(uint32_t app, const char* item);
// 100 bytes: at most 99 characters, then NULs.
COBOL_BASE_HIDDEN void BaseGetAuthenticatedUserName(uint32_t app, char* name);
COBOL_BASE_HIDDEN void BaseReportServerError(uint32_t app, const char* text);
COBOL_BASE_HIDDEN void BaseSaveUrlToFile(uint32_t app, const char* url, const char* file);
// A new character array of the session attribute's value (or the default).
COBOL_BASE_HIDDEN void BaseGetVariableValue(uint32_t app, uint32_t* string, const char* name,
                                            const char* defaultValue);
COBOL_BASE_HIDDEN void BaseGetPollTime(uint32_t app, int32_t* pollTime);
COBOL_BASE_HIDDEN void BaseSetPollTime(uint32_t app, int32_t pollTime);
COBOL_BASE_HIDDEN void BaseShowDocument(uint32_t app, const char* url, const char* target);
COBOL_BASE_HIDDEN void BaseGetProtocolVersion(uint32_t app, int32_t* version);
COBOL_BASE_HIDDEN void BaseStartOmbrel(uint32_t app, const char* text1, int32_t number, const char* text2,
                                       const char* text3, const char* text4, const char* text5);
COBOL_BASE_HIDDEN void BaseShowOpenDialog(uint32_t app, uint32_t window);
COBOL_BASE_HIDDEN void BaseSendFile(uint32_t app, uint32_t window, const char* text1, int32_t number,
                                    const char* text2);
COBOL_BASE_HIDDEN void BasePrintPdf(uint32_t app, const char* text);
COBOL_BASE_HIDDEN void BasePostEvent(uint32_t app, uint32_t callback);
COBOL_BASE_HIDDEN void BaseRequestAuthentication(uint32_t app, const char* text);

// ---- The push channel (the first argument is the application's token) ----
// Each writes one protocol line through the application's session; flags
// pass as the byte's value.
COBOL_BASE_HIDDEN void BaseRegisterSeeplineChannel(uint32_t app, const char* text1, const char* text2,
                                                   const char* text3, const char* text4, const char* text5,
                                                   int32_t flag);
COBOL_BASE_HIDDEN void BaseAlertWithIcon(uint32_t app, const char* text1, const char* text2, const char* text3,
                                         const char* text4, const char* text5);
COBOL_BASE_HIDDEN void BaseAlertWithAnimatedIcons(uint32_t app, const char* text1, const char* text2, int32_t number,
                                                  const char* text3, const char* text4, const char* text5);
COBOL_BASE_HIDDEN void BaseHideIcon(uint32_t app, const char* text);
COBOL_BASE_HIDDEN void BaseAlertWithPopup(uint32_t app, const char* text1, const char* text2, const char* text3,
                                          const char* text4, int32_t number, const char* text5, const char* text6);
COBOL_BASE_HIDDEN void BaseAlertWithBringToFront(uint32_t app, const char* text1, const char* text2);
COBOL_BASE_HIDDEN void BaseShowIcon(uint32_t app, const char* text1, const char* text2, const char* text3,
                                    const char* text4);
COBOL_BASE_HIDDEN void BaseSetSeeplineChannelToken(uint32_t app, const char* channel, const char* token);

// ---- The user manager ----
// A new character array of the setting into the cell: the default when the
// configuration handle is 0 or stale, else the configuration's section value
// (expanded only for an expand byte of 1). Failures leave the cell as it was.
COBOL_BASE_HIDDEN void BaseGetUserManagerSetting(uint32_t configuration, uint32_t* setting, const char* section,
                                                 const char* application, const char* key,
                                                 const char* defaultValue, int32_t expand);

// ---- Windows (the first argument is the window's token) ----
// Flags count any non-zero low byte as true.
COBOL_BASE_HIDDEN void BaseCreateWindow(uint32_t* window, uint32_t cobolWindow, uint32_t app, int32_t mainFlag,
                                        int32_t frameFlag);
COBOL_BASE_HIDDEN void BaseCreatePageWindow(uint32_t* window, uint32_t cobolWindow, uint32_t app, const char* page,
                                            uint32_t binderWindow, uint32_t binderPanel);
COBOL_BASE_HIDDEN void BaseAddComponent(uint32_t window, uint32_t component);
COBOL_BASE_HIDDEN void BaseAddComponentToPanel(uint32_t window, uint32_t panel, uint32_t component);
COBOL_BASE_HIDDEN void BaseClose(uint32_t window);
COBOL_BASE_HIDDEN void BaseFlush(uint32_t window);
COBOL_BASE_HIDDEN void BaseLocate(uint32_t window, int32_t x, int32_t y, int32_t width, int32_t height);
COBOL_BASE_HIDDEN void BaseSetTitle(uint32_t window, const char* title);
// 100 bytes.
COBOL_BASE_HIDDEN void BaseGetSpec(uint32_t window, char* specification);
COBOL_BASE_HIDDEN void BasePrint(uint32_t window, const char* text);
// The COBOL component under that exact tag, or 0.
COBOL_BASE_HIDDEN void BaseGetComponentByName(uint32_t window, uint32_t* component, const char* name);

// ---- Components (the first argument is the component's token) ----
// Window 0: no window, and no tag until BaseSetWindow.
COBOL_BASE_HIDDEN void BaseCreateComponent(uint32_t* component, uint32_t cobolComponent, const char* type,
                                           int32_t x, int32_t y, int32_t width, int32_t height,
                                           const char* argument, uint32_t window);
// The changed byte gets exactly the framework's answer; only a send byte of 1 sends.
COBOL_BASE_HIDDEN void BaseSetValue(uint32_t component, uint8_t* changed, const char* value, int32_t send);
// 100 bytes.
COBOL_BASE_HIDDEN void BaseGetValue(uint32_t component, char* value);
// The whole value, cut to size - 1 bytes and NUL-filled to size; nothing
// written for a size below 1.
COBOL_BASE_HIDDEN void BaseGetValueWithSize(uint32_t component, char* value, int32_t size);
COBOL_BASE_HIDDEN void BaseSetAttribute(uint32_t component, uint8_t* changed, const char* name,
                                        const char* qualifier, const char* value);
// 100 bytes; the fourth argument is the default text.
COBOL_BASE_HIDDEN void BaseGetAttribute(uint32_t component, char* value, const char* name,
                                        const char* defaultValue);
COBOL_BASE_HIDDEN void BaseSendCommandAttribute(uint32_t component, const char* name, const char* value);
// Forgets the commands named name or "name-..." that wait for the client.
COBOL_BASE_HIDDEN void BaseDropStoredCommands(uint32_t component, const char* name);
// An ordered collection of character arrays, or 0 for an empty list.
COBOL_BASE_HIDDEN void BaseSetItemListAttribute(uint32_t component, const char* name, uint32_t collection);
COBOL_BASE_HIDDEN void BaseSetTag(uint32_t component, const char* tag);
// 100 bytes.
COBOL_BASE_HIDDEN void BaseGetTag(uint32_t component, char* tag);
COBOL_BASE_HIDDEN void BaseSetArg(uint32_t component, const char* argument);
// 2000 bytes: the framework's own specification.
COBOL_BASE_HIDDEN void BaseGetSpecification(uint32_t component, char* specification);
// The framework's own reset.
COBOL_BASE_HIDDEN void BaseReset(uint32_t component);
COBOL_BASE_HIDDEN void BaseSetWindow(uint32_t component, uint32_t window);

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

// Out texts of the Base functions: 100 bytes (2000 for a specification); the
// text cut to one less, then NULs to the end.
inline constexpr std::size_t kBaseTextSize = 100;
inline constexpr std::size_t kBaseSpecificationSize = 2000;
inline void BaseWriteText(char* out, std::string_view text, std::size_t size = kBaseTextSize)
{
    const std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(out, text.data(), n);
    std::memset(out + n, 0, size - n);
}
// A text from COBOL; null reads as empty.
inline std::string BaseText(const char* text) { return text ? std::string(text) : std::string(); }

// COBOL text to client text (UTF-8) through the installed map, and back.
// Malformed client text is never read past: without the screen bridge's map,
// each invalid, truncated or overlong sequence, and a character that the map
// cannot give, becomes one '?'.
// Neither result carries a terminator in its length.
COBOL_BASE_HIDDEN std::string OmMfTextToClient(std::string_view text);
COBOL_BASE_HIDDEN std::string OmMfTextFromClient(std::string_view text);
#endif
