// Counted objects known by a name, and the version strings of a file.
#pragma once

#include "om/Holders.h"

#include <string>
#include <utility>
#include <vector>

// Counted: the count starts at 0; the release that reaches zero deletes the object.
class TOmNamedObject : public TOmCountedHandle<TOmNamedObject> {
public:
    explicit TOmNamedObject(std::string name) : FName(std::move(name)) {}
    virtual ~TOmNamedObject() = default;

    // The text that the derived class stands for.
    virtual std::string GetDescription() const = 0;
    const std::string& GetName() const { return FName; }

private:
    std::string FName;
};

using TOmNamedObjectRef = TOmRefHolder<TOmNamedObject>;

// The version strings that the build wrote into a file (its name is the path;
// "/proc/self/exe" for the program). Without them every getter answers "".
class TOmFileVersionInfo : public TOmNamedObject {
public:
    explicit TOmFileVersionInfo(const std::string& path);

    // The file description.
    std::string GetDescription() const override { return GetFileDescription(); }

    // Eight lower-case hexadecimal digits, language then code page (040904b0).
    const std::string& GetTranslation() const { return FTranslation; }
    std::string GetProductName() const { return Get("ProductName"); }
    std::string GetProductVersion() const { return Get("ProductVersion"); }
    std::string GetCompanyName() const { return Get("CompanyName"); }
    std::string GetComments() const { return Get("Comments"); }
    std::string GetFileVersion() const { return Get("FileVersion"); }
    std::string GetFileDescription() const { return Get("FileDescription"); }
    std::string GetInternalName() const { return Get("InternalName"); }

private:
    std::string Get(const char* name) const;

    std::string FTranslation;
    std::vector<std::pair<std::string, std::string>> FStrings;
};

using TOmFileVersionInfoRef = TOmRefHolder<TOmFileVersionInfo>;

// Never null.
TOmFileVersionInfoRef OmGetFileVersionInfo(const std::string& path);
