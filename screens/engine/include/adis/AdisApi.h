/* The engine's C entries: the screen handler and item entries that
 * libadis_bridge.so exports, and the functions that the bridge's COBOL classes
 * call inside the library. No entry lets an exception out. */
#pragma once

#include <stdint.h>
#include <uchar.h>

#define ADIS_EXPORT __attribute__((visibility("default")))
#define ADIS_HIDDEN __attribute__((visibility("hidden")))

#ifdef __cplusplus
extern "C" {
#endif

/* One ACCEPT, DISPLAY or x"AF" call: code block, data block (0 or 1: none), an
 * argument that is not read, control block of at least 40 bytes. */
ADIS_EXPORT void OmbrelsAdis(void* code, void* data, void* unused, void* control);
/* The cell holds 0 before the first display, then the item's handle. */
ADIS_EXPORT void OaDisplayImageImp(void** cell, const char* name, int32_t a, int32_t b, int32_t c, int32_t d);
ADIS_EXPORT void OaDisplayChoiceImp(void** cell, const char* items, const char* value, int32_t length, int32_t a,
                                    int32_t b, int32_t c);
/* `choice`: the handle held in the choice's cell; `keyBytes`: 3 bytes. */
ADIS_EXPORT void OaAcceptChoiceImp(void* choice, char* result, int32_t length, char* keyBytes);
ADIS_EXPORT void OaDisplayPanelImp(uint32_t panel);
ADIS_EXPORT void OaAddWindowImp(uint32_t window);
/* 80-character fields. */
ADIS_EXPORT void OaMessageBoxImp(const char* first, const char* second);
ADIS_EXPORT void OaErrorDialogImp(const char* text);
ADIS_EXPORT void OaAppInitialize(void);

ADIS_EXPORT void OaLogMessageImp(const char* text);
/* 256 UTF-16 code units, one per 8-bit code, from the 256-byte line-drawing table. */
ADIS_EXPORT void OaInitializeAsciiToUnicodeMap(char16_t* map, const uint8_t* lineDraw);

/* Logging stubs of the GUI family; only OgAccept reads an argument (its second: 4 bytes). */
ADIS_EXPORT void OgInitialize(void);
ADIS_EXPORT void OgOpenWindow(void);
ADIS_EXPORT void OgCloseWindow(void);
ADIS_EXPORT void OgGetProperty(void);
ADIS_EXPORT void OgSetProperty(void);
ADIS_EXPORT void OgAddTextEdit(void);
ADIS_EXPORT void OgAddLabel(void);
ADIS_EXPORT void OgAddButton(void);
ADIS_EXPORT void OgDisplay(void);
ADIS_EXPORT void OgAccept(void* first, char* second);
ADIS_EXPORT void OgAcceptSingle(void);

/* Called by the bridge's COBOL classes. */
ADIS_HIDDEN void OaDebugPrint(const char* text);
ADIS_HIDDEN void OaDebugMsgFmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
ADIS_HIDDEN void OaForceLink(void);
/* An x"AF" call of a rewritten program, without a control block. */
ADIS_HIDDEN void OaAdisConfig(const uint8_t* function, const char* parameters);
/* When the named key ends an accept of the application: flag 1 and the key's
 * type, code and 0 in the 3-byte area; else flag 0 and the area untouched. */
ADIS_HIDDEN void OaCheckExitKey(uint32_t app, uint8_t* flag, char* keyArea, const char* name);
/* Installs the application's active keys, when they changed, on this thread. */
ADIS_HIDDEN void OaSetActiveKeys(uint32_t app);

/* The page's reads of a screen: every handle is the engine's own; a handle
 * that is not a live object of the kind, or an index out of range, prints
 * "Exception in <name>()" on standard output and leaves the results alone.
 * Texts are areas of 500 or 100 bytes, NUL-filled. */
ADIS_HIDDEN void BaseScreenGetCountLabels(uint32_t screen, int32_t* count);
ADIS_HIDDEN void BaseScreenGetLabel(uint32_t screen, int32_t index, uint32_t* label);
ADIS_HIDDEN void BaseScreenGetCountFields(uint32_t screen, int32_t* count);
ADIS_HIDDEN void BaseScreenGetField(uint32_t screen, int32_t index, uint32_t* field);
ADIS_HIDDEN void BaseScreenGetCountImages(uint32_t screen, int32_t* count);
ADIS_HIDDEN void BaseScreenGetImageField(uint32_t screen, int32_t index, uint32_t* image);
ADIS_HIDDEN void BaseScreenGetCountChoices(uint32_t screen, int32_t* count);
ADIS_HIDDEN void BaseScreenGetCountPanels(uint32_t screen, int32_t* count);
ADIS_HIDDEN void BaseScreenGetChoiceField(uint32_t screen, int32_t index, uint32_t* choice);
ADIS_HIDDEN void BaseScreenGetPanel(uint32_t screen, int32_t index, uint32_t* panel);
ADIS_HIDDEN void BaseLabelGetInfo(uint32_t label, int32_t* row, int32_t* column, int32_t* length,
                                  int16_t* attributes, char* text);
ADIS_HIDDEN void BaseFieldGetInfo(uint32_t field, int32_t* row, int32_t* column, int32_t* length,
                                  int16_t* attributes, int16_t* active, int16_t* secure, char* value,
                                  char* pattern, char* thirdText);
ADIS_HIDDEN void BaseImageFieldGetInfo(uint32_t image, int32_t* a, int32_t* b, int32_t* c, int32_t* d, char* name);
ADIS_HIDDEN void BaseChoiceFieldGetInfo(uint32_t choice, int32_t* a, int32_t* b, int32_t* c, int32_t* active,
                                        char* items, char* value);
ADIS_HIDDEN void BaseFieldSetValue(uint32_t field, const char* text);
ADIS_HIDDEN void BaseChoiceSetValue(uint32_t choice, const char* text);

#ifdef __cplusplus
}
#endif
