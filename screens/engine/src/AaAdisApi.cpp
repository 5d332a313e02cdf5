// The logging entries, the line-drawing character map and the GUI-family stubs.
#include "adis/AdisApi.h"

#include "adis/AaEntryGuard.h"
#include "adis/AaLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Formatted lines, with their line feed, fit 5,000 characters with the NUL.
constexpr std::size_t kMaxMessage = 4998;

// Line-drawing codes (two bits per direction: right, left, down, up; 1 single,
// 2 double) and their box-drawing characters, in the order they are assigned.
struct TLineDraw {
    uint8_t Code;
    char16_t Character;
};
constexpr TLineDraw kLineDraw[] = {
    {0xA8, u'\u2563'}, {0xA0, u'\u2551'}, {0x28, u'\u2557'}, {0x88, u'\u255D'}, {0x82, u'\u255A'},
    {0x22, u'\u2554'}, {0x0A, u'\u2550'}, {0xAA, u'\u256C'}, {0x05, u'\u2500'}, {0x50, u'\u2502'},
    {0x54, u'\u2524'}, {0x14, u'\u2510'}, {0x41, u'\u2514'}, {0x45, u'\u2534'}, {0x15, u'\u252C'},
    {0x51, u'\u251C'}, {0x55, u'\u253C'}, {0x44, u'\u2518'}, {0x11, u'\u250C'},
};
constexpr char16_t kUnmapped = u'\u00BF';

void Stub(const char* name)
{
    AaGuardEntry(name, [name] {
        AaLog("%s - start\n", name);
        AaLog("%s - end\n", name);
    });
}

} // namespace

extern "C" {

void OaLogMessageImp(const char* text) { AaLog("%s\n", text ? text : ""); }

void OaDebugPrint(const char* text) { AaLog("%s\n", text ? text : ""); }

void OaDebugMsgFmt(const char* format, ...)
{
    if (!AaLogIsEnabled() || !format)
        return;
    char buffer[kMaxMessage + 2];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, kMaxMessage + 1, format, args);
    va_end(args);
    if (n < 0)
        return;
    const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(n), kMaxMessage);
    buffer[length] = '\n';
    buffer[length + 1] = '\0';
    AaLog("%s", buffer);
}

void OaForceLink(void) {}

void OaInitializeAsciiToUnicodeMap(char16_t* map, const uint8_t* lineDraw)
{
    for (int i = 0; i < 256; ++i)
        map[i] = kUnmapped;
    for (int i = 9; i <= 13; ++i)
        map[i] = static_cast<char16_t>(i);
    for (int i = 32; i <= 127; ++i)
        map[i] = static_cast<char16_t>(i);
    for (const TLineDraw& d : kLineDraw)
        map[lineDraw[d.Code]] = d.Character;
}

void OgInitialize(void) { Stub("OgInitialize"); }
void OgOpenWindow(void) { Stub("OgOpenWindow"); }
void OgCloseWindow(void) { Stub("OgCloseWindow"); }
void OgGetProperty(void) { Stub("OgGetProperty"); }
void OgSetProperty(void) { Stub("OgSetProperty"); }
void OgAddTextEdit(void) { Stub("OgAddTextEdit"); }
void OgAddLabel(void) { Stub("OgAddLabel"); }
void OgAddButton(void) { Stub("OgAddButton"); }
void OgDisplay(void) { Stub("OgDisplay"); }
void OgAcceptSingle(void) { Stub("OgAcceptSingle"); }

void OgAccept(void*, char* second)
{
    AaGuardEntry("OgAccept", [second] {
        AaLog("OgAccept - start\n");
        // "%.4d" is what "%0.4d" prints: the zero flag gives way to the precision.
        char number[16];
        std::snprintf(number, sizeof number, "%.4d", 15);
        if (second)
            std::memcpy(second, number, 4);
        AaLog("\"%.4s\"", number);
        AaLog("OgAccept - end\n");
    });
}

} // extern "C"
