// Counted handles of shared libraries, folder listing and temporary files.
#pragma once

#include "om/Holders.h"
#include "om/Text.h"

#include <ctime>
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
    // The file that was opened: a private copy's path for a library loaded
    // from one (OmLoadSharedLibraryCopy), else the path.
    std::string GetLoadedPath() const { return FLoadedPath; }

private:
    friend class TOmCountedHandle<TOmSharedLibrary>;
    friend TOmRefHolder<TOmSharedLibrary> OmLoadSharedLibrary(const std::string&, std::string*);
    friend TOmRefHolder<TOmSharedLibrary> OmLoadSharedLibraryCopy(const std::string&, std::string*, struct timespec*,
                                                                  std::string*, std::string*);
    TOmSharedLibrary() = default;
    ~TOmSharedLibrary();

    std::string FPath;
    std::string FLoadedPath;
    std::string FCopyOf;  // the original's real path, when a private copy was opened
    void* FHandle = nullptr;
    mutable std::mutex FErrorLock;  // look-ups may run on several threads at once
    std::string FError;
};

using TOmSharedLibraryRef = TOmRefHolder<TOmSharedLibrary>;

// The opened library, or null; then `error` (when given) receives the system's
// error text, which names the file. A file that OmLoadSharedLibraryCopy has
// loaded is answered with that copy, so that one file is one library in the
// process (a host that is also a user manager).
TOmSharedLibraryRef OmLoadSharedLibrary(const std::string& path, std::string* error = nullptr);

// Opens a private copy of the file, so that a new build copied over it (which
// rewrites the mapped file in place) or moved onto its name leaves the loaded
// code alone. The copy lies hidden beside the file (".<name>.ombrel-<pid>-<n>"),
// so that "$ORIGIN" still finds the file's neighbours; when the folder cannot
// be written, in a private folder of the temporary directory
// ("ombrel-libraries-<pid>-XXXXXX/<n>/"), beside links to every file of the
// file's folder, and `placed` (when given, the first time for that folder)
// says where and why. Copies are removed when the process exits or by
// OmRemoveLibraryCopies; those of processes that are gone by the next copy
// in that folder and by OmRemoveStaleLibraryCopies. A file already loaded in
// the process is opened as it is, unless no handle uses it any more and a
// new build has been put over the file since: that one gets a new copy and
// a new mapping. `modified` (when given) receives the modification time of
// what was loaded. On failure `error` receives the reason without the copy's
// name: the system's text, the original path in place of the copy's. When no
// copy can be made (a full disk, a file size limit), the file itself is
// opened and `notCopied` (when given) says why.
TOmSharedLibraryRef OmLoadSharedLibraryCopy(const std::string& path, std::string* error = nullptr,
                                            struct timespec* modified = nullptr, std::string* notCopied = nullptr,
                                            std::string* placed = nullptr);

// Removes the copies this process made, for an end that runs no exit
// handlers (_Exit); they stay mapped for whatever still runs.
void OmRemoveLibraryCopies() noexcept;

// Removes the copies that servers no longer running left in the folder and
// in the temporary directory (after a crash or kill -9): only names of the
// copies' own pattern, owned by this user, whose maker's pid is gone.
void OmRemoveStaleLibraryCopies(const std::string& folder);

// Appends the entries of `directory` whose names match `pattern` ("*" and "?",
// letters in any case), in the system's order, "." and ".." included: the name,
// or directory + "/" + name when `fullPath` is set. "\" is read as "/"; an empty
// directory lists "/". A missing directory leaves the list as it was.
void OmListFiles(TOmTextList& list, const std::string& directory, const std::string& pattern, bool fullPath);

// The path of a new empty file (mode 0600) in $TMPDIR, else /tmp; "" on failure.
std::string OmGetTempFileName();
