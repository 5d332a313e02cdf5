// Placeholder until the file-backed implementation lands.
#include "compat/registry.h"

LONG RegOpenKeyExA(HKEY, const char*, DWORD, REGSAM, HKEY*) { return ERROR_FILE_NOT_FOUND; }
LONG RegCreateKeyExA(HKEY, const char*, DWORD, char*, DWORD, REGSAM, void*, HKEY*, DWORD*) {
    return ERROR_CANTWRITE;
}
LONG RegQueryValueExA(HKEY, const char*, DWORD*, DWORD*, BYTE*, DWORD*) { return ERROR_INVALID_HANDLE; }
LONG RegSetValueExA(HKEY, const char*, DWORD, DWORD, const BYTE*, DWORD) { return ERROR_INVALID_HANDLE; }
LONG RegEnumValueA(HKEY, DWORD, char*, DWORD*, DWORD*, DWORD*, BYTE*, DWORD*) { return ERROR_INVALID_HANDLE; }
LONG RegEnumKeyExA(HKEY, DWORD, char*, DWORD*, DWORD*, char*, DWORD*, void*) { return ERROR_INVALID_HANDLE; }
LONG RegDeleteValueA(HKEY, const char*) { return ERROR_INVALID_HANDLE; }
LONG RegDeleteKeyA(HKEY, const char*) { return ERROR_INVALID_HANDLE; }
LONG RegDeleteTreeA(HKEY, const char*) { return ERROR_INVALID_HANDLE; }
LONG RegQueryInfoKeyA(HKEY, char*, DWORD*, DWORD*, DWORD*, DWORD*, DWORD*, DWORD*, DWORD*, DWORD*, DWORD*, void*) {
    return ERROR_INVALID_HANDLE;
}
LONG RegCloseKey(HKEY) { return ERROR_INVALID_HANDLE; }
LONG RegFlushKey(HKEY) { return ERROR_INVALID_HANDLE; }

namespace compat::registry {
std::string FilePath() { return {}; }
void UseFile(const std::string&) {}
void ExportPath() {}
std::string LastLoadError() { return {}; }
}  // namespace compat::registry
