// Reader of the version strings that ombrel_version_info builds into an ELF
// file: section ".omversion", NUL-terminated "name=value" strings, the first
// "Translation=" with eight lower-case hexadecimal digits.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace compat::version {

struct TVersionStrings {
    std::string Translation;
    // The strings after the translation, in section order.
    std::vector<std::pair<std::string, std::string>> Values;
};

// Reads the section of the 64-bit little-endian ELF file at `path`
// ("/proc/self/exe" for the running program). False, with `out` empty, when the
// file cannot be read, is no such ELF file, has no such section, or the section
// does not start with a valid translation. Never reads past the file.
bool ReadVersionSection(const std::string& path, TVersionStrings& out);

}  // namespace compat::version
