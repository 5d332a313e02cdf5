// Registry stand-in: the Win32 registry subset the system uses, over one text
// file in the .reg export format ("Windows Registry Editor Version 5.00" or
// "REGEDIT4"). Key and value names are case-insensitive and keep their first
// spelling and insertion order. Every write is saved at once, atomically
// (temporary file, fsync, rename; mode 0600). The file is re-read at each key
// open when it changed on disk, so other modules and processes see each
// other's saves. All functions are thread-safe.
#pragma once

#include <cstdint>
#include <string>

struct OmRegistryKeyTag;
using HKEY = OmRegistryKeyTag*;
using DWORD = uint32_t;
using LONG = int32_t;
using BYTE = uint8_t;
using REGSAM = uint32_t;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000003u)))

constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_NO_MORE_ITEMS = 259;
constexpr LONG ERROR_BADDB = 1009;
constexpr LONG ERROR_CANTWRITE = 1013;
constexpr LONG ERROR_KEY_DELETED = 1018;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Sub-key paths use "\" between names; an empty or null path names the key
// itself. A null or empty value name is the key's default value ("@" in the
// file). Names longer than the Win32 limits (key 255, value 16383 bytes), with
// control characters, and paths with empty, "." or ".." components are refused
// with ERROR_INVALID_PARAMETER.
//
// Handles name their key by path: after a reload they reach the key of the new
// tree, and after their key is deleted they answer ERROR_KEY_DELETED. A closed
// or unknown handle answers ERROR_INVALID_HANDLE. Rights: queries and value
// enumeration need KEY_QUERY_VALUE, sub-key enumeration KEY_ENUMERATE_SUB_KEYS,
// setting and deleting values KEY_SET_VALUE, creating a key KEY_CREATE_SUB_KEY
// on its parent, deleting a key or tree any write right; otherwise
// ERROR_ACCESS_DENIED. A failed save answers ERROR_CANTWRITE and leaves the
// tree as it was.
LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, REGSAM access, HKEY* result);
// Only non-volatile keys: other options answer ERROR_INVALID_PARAMETER.
LONG RegCreateKeyExA(HKEY key, const char* subKey, DWORD reserved, char* keyClass, DWORD options,
                     REGSAM access, void* securityAttributes, HKEY* result, DWORD* disposition);
// data null with size given answers the size; a buffer too small answers
// ERROR_MORE_DATA with the needed size in *size.
LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* size);
LONG RegSetValueExA(HKEY key, const char* valueName, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD size);
// nameLen: buffer size in characters on entry (with the NUL), length without
// the NUL on return. Past the last entry: ERROR_NO_MORE_ITEMS.
LONG RegEnumValueA(HKEY key, DWORD index, char* valueName, DWORD* valueNameLen, DWORD* reserved,
                   DWORD* type, BYTE* data, DWORD* size);
// lastWriteTime, when given, points to a FILETIME (8 bytes), which is zeroed.
LONG RegEnumKeyExA(HKEY key, DWORD index, char* name, DWORD* nameLen, DWORD* reserved,
                   char* keyClass, DWORD* keyClassLen, void* lastWriteTime);
LONG RegDeleteValueA(HKEY key, const char* valueName);
// Refuses (ERROR_ACCESS_DENIED) a key that has sub-keys.
LONG RegDeleteKeyA(HKEY key, const char* subKey);
// Deletes the sub-key and everything below it; with a null or empty subKey,
// everything below the key and its values, keeping the key.
LONG RegDeleteTreeA(HKEY key, const char* subKey);
LONG RegQueryInfoKeyA(HKEY key, char* keyClass, DWORD* keyClassLen, DWORD* reserved,
                      DWORD* subKeys, DWORD* maxSubKeyLen, DWORD* maxClassLen, DWORD* values,
                      DWORD* maxValueNameLen, DWORD* maxValueLen, DWORD* securityDescriptorLen,
                      void* lastWriteTime);
LONG RegCloseKey(HKEY key);
// Writes are saved at once; this only checks the handle.
LONG RegFlushKey(HKEY key);

#define RegOpenKeyEx RegOpenKeyExA
#define RegCreateKeyEx RegCreateKeyExA
#define RegQueryValueEx RegQueryValueExA
#define RegSetValueEx RegSetValueExA
#define RegEnumValue RegEnumValueA
#define RegEnumKeyEx RegEnumKeyExA
#define RegDeleteValue RegDeleteValueA
#define RegDeleteKey RegDeleteKeyA
#define RegDeleteTree RegDeleteTreeA
#define RegQueryInfoKey RegQueryInfoKeyA

namespace compat::registry {

// The file in use: OMBREL_REGISTRY if set (made absolute at first use), else
// "ombrel.reg" beside the running program.
std::string FilePath();

// Switches to another file and loads it (tests and tools). Open handles stay
// valid and name their keys in the new tree.
void UseFile(const std::string& path);

// Puts the absolute path of the file in use into OMBREL_REGISTRY, so that
// child processes read the same file. Call it before starting threads that
// read the environment.
void ExportPath();

// Counts the loads and changes of the tree in this process. What a reader
// found stands while the count does, as far as this process knows; another
// process's edit counts once a registry call has looked at the file again.
uint64_t ChangeCount();

// Empty when the last load was clean; otherwise one line per problem, each
// naming the file and line.
std::string LastLoadError();

// Why the file of the last load exists but could not be read (the system's
// reason, "not a regular file", or a link that leads to no file); empty when
// it was read or is truly missing.
std::string UnreadableReason();

}  // namespace compat::registry
