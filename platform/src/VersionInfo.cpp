/*
 * Reads a file's version strings once at construction and answers lookups from that copy.
 */
#include "om/VersionInfo.h"

#include <compat/version.h>

TOmFileVersionInfo::TOmFileVersionInfo(const std::string& path) : TOmNamedObject(path)
{
    compat::version::TVersionStrings strings;
    // A failed read isn't reported: both fields stay empty and Get answers "" for every name.
    if (compat::version::ReadVersionSection(path, strings)) {
        FTranslation = std::move(strings.Translation);
        FStrings = std::move(strings.Values);
    }
}

std::string TOmFileVersionInfo::Get(const char* name) const
{
    for (const auto& [key, value] : FStrings) {
        if (key == name)
            return value;
    }
    return "";
}

TOmFileVersionInfoRef OmGetFileVersionInfo(const std::string& path)
{
    return TOmFileVersionInfoRef(new TOmFileVersionInfo(path));
}
