/* The entries of the screen bridge's COBOL side that the engine, the start-up
 * code and the run time call: object references are the run time's 32-bit
 * handles, texts fixed fields read up to their NUL or width. Every entry
 * answers 0, but CobCallAdisAppEntrypoint the program's return code. */
#pragma once

#include <stdint.h>

#define ADIS_LINK_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* ombrels-adis-link-adis: 500-byte texts for logs, messages and errors,
 * 100-byte ones for names and titles; the key block has 3 bytes. */
ADIS_LINK_EXPORT int32_t CobAdisLog(const char* text);
ADIS_LINK_EXPORT int32_t CobAdisScreenDisplay(uint32_t screen);
ADIS_LINK_EXPORT int32_t CobAdisScreenAccept(uint32_t screen, int32_t* timeOut, char* keyName);
ADIS_LINK_EXPORT int32_t CobAdisScreenDestroy(uint32_t screen);
ADIS_LINK_EXPORT int32_t CobAdisScreenCreate(uint32_t* screen, uint32_t engineScreen, const char* name);
ADIS_LINK_EXPORT int32_t CobAdisGetKey(char* keyBlock);
ADIS_LINK_EXPORT int32_t CobAdisGetApplication(uint32_t* application);
ADIS_LINK_EXPORT int32_t CobAdisKeyGroupCreate(uint32_t* group);
ADIS_LINK_EXPORT int32_t CobAdisKeyGroupAddKey(uint32_t group, const char* keyName);
ADIS_LINK_EXPORT int32_t CobAdisSetKeyGroup(uint32_t application, uint32_t group);
ADIS_LINK_EXPORT int32_t CobAddWindow(uint32_t application, uint32_t window);
ADIS_LINK_EXPORT int32_t CobMessageBox(uint32_t application, const char* title, const char* text);
ADIS_LINK_EXPORT int32_t CobErrorDialog(uint32_t application, const char* text);
/* The cell holds a native procedure pointer; it is copied whole. */
ADIS_LINK_EXPORT int32_t CobSetAdisAppEntrypoint(void* const* entry);
ADIS_LINK_EXPORT int32_t CobCallAdisAppEntrypoint(void);

/* ombrels-adis-link-lib: the factory into the cell; the 100-byte name field. */
ADIS_LINK_EXPORT int32_t CreateOmbrelsAdisAppFactory(uint32_t* factory);
ADIS_LINK_EXPORT int32_t GetAppName(char* name);

/* Programs called by name; the monitor and display queue take the bridge
 * application's reference (4 bytes). */
ADIS_LINK_EXPORT int32_t ombrels0adis0link0adis(void* parameter);
ADIS_LINK_EXPORT int32_t OMBRELS0ADIS0LINK0ADIS(void* parameter);
ADIS_LINK_EXPORT int32_t ombrels0adis0link0lib(void* parameter);
ADIS_LINK_EXPORT int32_t OMBRELS0ADIS0LINK0LIB(void* parameter);
ADIS_LINK_EXPORT int32_t ombrels0adis0entry0link(void* parameter);
ADIS_LINK_EXPORT int32_t OMBRELS0ADIS0ENTRY0LINK(void* parameter);
ADIS_LINK_EXPORT int32_t ombrels0adis0monitor(void* parameter);
ADIS_LINK_EXPORT int32_t OMBRELS0ADIS0MONITOR(void* parameter);
ADIS_LINK_EXPORT int32_t ombrels0adis0display0queue(void* parameter);
ADIS_LINK_EXPORT int32_t OMBRELS0ADIS0DISPLAY0QUEUE(void* parameter);

#ifdef __cplusplus
}
#endif
