// Counted handles of shared libraries, folder listing and temporary files.
#pragma once

#include "om/Holders.h"
#include "om/Text.h"

#include <mutex>
#include <string>

// An open shared library (dlopen with RTLD_NOW | RTLD_LOCAL). The count starts
// at 0; the release that reaches zero closes the library. Keep a reference for
// as long as any address from GetSymbol is in use.
class TOmSharedLibrary : public TOmCountedHandle<TOmSharedLibrary> {
public:
    // Stores the path and opens it; false when it cannot be opened.
    bool Open(const std::string& path);
    // The exported function or variable of that name, or null.
    void* GetSymbol(const std::string& name);
    // The last error of the library functions, "Unknown" when there is none.
    std::string GetErrorText() const;
    std::string GetPath() const { return FPath; }

private:
    friend class TOmCountedHandle<TOmSharedLibrary>;
    friend TOmRefHolder<TOmSharedLibrary> OmLoadSharedLibrary(const std::string&, std::string*);
    TOmSharedLibrary() = default;
    ~TOmSharedLibrary();

    std::string FPath;
    void* FHandle = nullptr;
    mutable std::mutex FErrorLock;  // look-ups may run on several threads at once
    std::string FError;
};

using TOmSharedLibraryRef = TOmRefHolder<TOmSharedLibrary>;

// The opened library, or null; then `error` (when given) receives the system's
// error text, which names the file.
TOmSharedLibraryRef OmLoadSharedLibrary(const std::string& path, std::string* error = nullptr);

// Appends the entries of `directory` whose names match `pattern` ("*" and "?",
// letters in any case), in the system's order, "." and ".." included: the name,
// or directory + "/" + name when `fullPath` is set. "\" is read as "/"; an empty
// directory lists "/". A missing directory leaves the list as it was.
void OmListFiles(TOmTextList& list, const std::string& directory, const std::string& pattern, bool fullPath);

// The path of a new empty file (mode 0600) in $TMPDIR, else /tmp; "" on failure.
std::string OmGetTempFileName();
