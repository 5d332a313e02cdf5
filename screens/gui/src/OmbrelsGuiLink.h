/* ombrels-gui-link: the entries that preprocessed programs call through
 * procedure pointers. Every parameter arrives by reference; a handle cell is
 * pointer-sized and holds an object's 32-bit handle zero-extended. Each entry
 * answers the calling thread's RETURN-CODE. */
#pragma once

#include <stdint.h>

#define GUI_LINK_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Texts: titles and file names end at their NUL within 100 bytes, debug texts
 * within 4,999; texts with a length are read for that length. A key status
 * and a colour have 3 bytes.
 * A screen cell holding null names the current window's page: the screen
 * that window displayed last, else one made for it. Labels and text edits
 * added there are positioned (clamped to the page): a label's text is
 * written into its line, replacing what it covers, fields there included; a
 * text edit stays until a text covers it, and when the page is shown already
 * and has none at that place, a page made in its place takes the lines and
 * the text edit. CobGuiDisplay of a null screen says that the program writes
 * at positions (the pages it shows from then on get lines) and blanks them;
 * the window is then one surface, as a terminal is: a screen displayed or
 * accepted on it is written onto its page (a group: the texts, buttons and
 * fields added to it), and an accept makes only that screen's fields (a
 * group's own) entry fields. */
GUI_LINK_EXPORT int32_t CobDebugMsg(const char* text);
GUI_LINK_EXPORT int32_t CobGuiInit(void);
GUI_LINK_EXPORT int32_t CobGuiAdisConfig(uint8_t* function, char* parameters);
GUI_LINK_EXPORT int32_t CobGuiOpenWindow(void** window, const int32_t* type, const char* title, const int32_t* x,
                                         const int32_t* y, const int32_t* size1, const int32_t* size2,
                                         const uint8_t* colour);
GUI_LINK_EXPORT int32_t CobGuiCloseWindow(void* const* window);
GUI_LINK_EXPORT int32_t CobGuiCreateScreen(void** screen);
GUI_LINK_EXPORT int32_t CobGuiCreateScreenOwd(void** screen, const char* file);
GUI_LINK_EXPORT int32_t CobGuiDisplay(void* const* window, void* const* screen);
GUI_LINK_EXPORT int32_t CobGuiAccept(void* const* screen, uint8_t* keyStatus, void** component);
GUI_LINK_EXPORT int32_t CobGuiGetValue(void* const* screen, void* const* component, char* buffer,
                                       const int32_t* length);
GUI_LINK_EXPORT int32_t CobGuiSetValue(void* const* screen, void* const* component, const char* text,
                                       const int32_t* length);
/* On return the length holds the columns the text takes: its characters. */
GUI_LINK_EXPORT int32_t CobGuiAddLabel(void** component, void* const* screen, const double* line,
                                       const double* column, const double* lines, const char* text,
                                       int32_t* length);
GUI_LINK_EXPORT int32_t CobGuiAddButton(void** component, void* const* screen, const int32_t* id, const double* line,
                                        const double* column, const double* size, const char* text,
                                        const int32_t* length);
GUI_LINK_EXPORT int32_t CobGuiAddTextEdit(void** component, void* const* screen, const int32_t* id,
                                          const double* line, const double* column, const double* lines,
                                          const double* size, const char* text, const int32_t* length);
GUI_LINK_EXPORT int32_t CobGuiCreateGroup(void** group, void* const* screen);
GUI_LINK_EXPORT int32_t CobGuiDisplayGroup(void* const* window, void* const* group);
GUI_LINK_EXPORT int32_t CobGuiAcceptGroup(void* const* group, uint8_t* keyStatus, void** component);
GUI_LINK_EXPORT int32_t CobGuiGrpAddTextEdit(void* const* group, void* const* component);
GUI_LINK_EXPORT int32_t CobGuiGetWindow(void** window);
GUI_LINK_EXPORT int32_t CobGuiSetWindow(void* const* window);
GUI_LINK_EXPORT int32_t CobGuiShowDocument(const char* url, const int32_t* urlLength, const char* target,
                                           const int32_t* targetLength);
/* Erases as a terminal does from a line and column to the end of the screen
 * (Eos) or of the line (Eol): on the current page at once for a null screen,
 * else where the screen is written, before what it writes after. */
GUI_LINK_EXPORT int32_t CobGuiEraseEos(void** component, void* const* screen, const double* line,
                                       const double* column);
GUI_LINK_EXPORT int32_t CobGuiEraseEol(void** component, void* const* screen, const double* line,
                                       const double* column);
/* A field of a screen: bit 1 of the mode, secure (its value is never shown);
 * bit 2, required (an accept does not end on Enter while it is empty); bit
 * 4, AUTO (the cursor moves on from the field when it is full); bit 8, FULL
 * (an accept does not end on Enter while the field is neither empty nor
 * written from its first column to its last). */
GUI_LINK_EXPORT int32_t CobGuiFieldMode(void* const* screen, void* const* component, const int32_t* mode);
/* The look of the item the program adds or puts next (a text, or a field
 * with the text it leaves): COBOL colour numbers of the text and of its
 * ground (-1: the screen's own), and the video attributes as bits: 1
 * HIGHLIGHT, 2 LOWLIGHT, 4 BLINK, 8 REVERSE-VIDEO, 16 UNDERLINE. The
 * numbers reach the client as given. */
GUI_LINK_EXPORT int32_t CobGuiNextLook(const int32_t* foreground, const int32_t* background, const int32_t* flags);
/* CURSOR IS: the line and column where the cursor stood when the last
 * ACCEPT ended, into the program's item of `length` (4: LLCC, 6: LLLCCC)
 * digits; an item of another length, or an ACCEPT that ended with no field
 * under the cursor, keeps its value. */
GUI_LINK_EXPORT int32_t CobGuiCursor(char* item, const int32_t* length);
/* CURSOR IS before an ACCEPT: the next ACCEPT starts in the field that holds
 * the line and column the item's digits name (4: LLCC, 6: LLLCCC); in its
 * first field when they name none. */
GUI_LINK_EXPORT int32_t CobGuiCursorAt(const char* item, const int32_t* length);
/* A numeric field of the screen (a null screen: the field an ACCEPT AT put
 * on the current page): its picture's `length` bytes and whether the
 * program's decimal point is a comma (non-zero). An accept does not end on
 * Enter while the field holds an entry its item cannot take; an entry
 * typed in the picture's shape is read group by group. */
GUI_LINK_EXPORT int32_t CobGuiFieldPicture(void* const* screen, void* const* component, const char* picture,
                                           const int32_t* length, const int32_t* decimalComma);
/* An entry read as a number: every character of the first `count` of
 * `dropped` goes from the text's `length` bytes, which close up and end in
 * blanks. */
GUI_LINK_EXPORT int32_t CobGuiNumberText(char* text, const int32_t* length, const char* dropped,
                                         const int32_t* count);
/* The entry of a field of the screen is not a number: the bridge log says so
 * with the field's line, column and text (a secure field's text hidden). */
GUI_LINK_EXPORT int32_t CobGuiNotNumber(void* const* screen, void* const* component);
/* STOP with a literal: the literal at the start of the window's last line,
 * and the program waits there for the user's key. */
GUI_LINK_EXPORT int32_t CobGuiStopLiteral(const char* text, const int32_t* length);
/* The program's entry item (a procedure pointer) and its start count. */
GUI_LINK_EXPORT int32_t CobGuiStart(void* const* entry, int32_t* count);

/* Bound by every preprocessed program but not supported: each logs
 * "<entry>: not supported" and changes nothing. */
GUI_LINK_EXPORT int32_t CobGuiSetProperty(void* component, void* property, void* value);
GUI_LINK_EXPORT int32_t CobGuiGetProperty(void* component, void* property, void* value);
GUI_LINK_EXPORT int32_t CobGuiAcceptSingle(void* screen, void* keyStatus, void* component);

/* The program itself: returns at once. */
GUI_LINK_EXPORT int32_t ombrels0gui0link(void* parameter);
GUI_LINK_EXPORT int32_t OMBRELS0GUI0LINK(void* parameter);

#ifdef __cplusplus
}

#include <cobrt/cobrt.hpp>

/* The classes the program names, resolved once per process under the
 * program lock before its first entry runs. */
struct TGuiLinkClasses {
    cobrt::Ref Application;
    cobrt::Ref AppFactory;
    cobrt::Ref Screen;
};
const TGuiLinkClasses& GuiLinkClasses();

/* At the program's end (application thread): when it wrote on its window's
 * surface since its last accept, the surface is shown with a line that says
 * so and waits for a key, as a terminal does. */
void GuiHoldLastSurface();
#endif
