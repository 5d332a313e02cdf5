// The Base functions that only the multi-application host has. No class of
// the library calls them and none is exported; each prints
// "Exception in <name>()\n" for a failure and returns.
#pragma once

#include <cobol/BaseFunctions.h>

#include <cstdint>

extern "C" {

// 100 bytes: at most 99 characters of the window's title, then NULs.
COBOL_BASE_HIDDEN void BaseGetTitle(uint32_t window, char* title);
// The window's session's protocol version (major * 65536 + minor). The
// application's BaseGetProtocolVersion holds the name: its report line is
// that name.
COBOL_BASE_HIDDEN void BaseGetWindowProtocolVersion(uint32_t window, int32_t* version);
// As BaseSetAttribute, with the COBOL string's bytes sent as they are.
COBOL_BASE_HIDDEN void BaseSetStringAttribute(uint32_t component, uint8_t* changed, const char* name,
                                              const char* qualifier, uint32_t string);
// Registers the component in its window under the name, then sets "$n".
COBOL_BASE_HIDDEN void BaseSetScriptingName(uint32_t component, const char* name);
// Takes the component out of its window, then destroys it; 0 does nothing.
COBOL_BASE_HIDDEN void BaseDelete(uint32_t component);
// Stores the attribute in the component without sending it.
COBOL_BASE_HIDDEN void BaseStoreAttribute(uint32_t component, uint8_t* changed, const char* name,
                                          const char* qualifier, const char* value);
// Gives the application entry another COBOL factory; the one replaced is finalised.
COBOL_BASE_HIDDEN void BaseAppFactorySetCobolReference(uintptr_t entry, uint32_t factory);

} // extern "C"
