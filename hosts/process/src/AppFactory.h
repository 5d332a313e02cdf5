// The process host's application list: the programs (".exe"), command scripts
// (".cmd") and shared libraries (".so", each listing its own applications) of
// the application folder, read once at start-up.
#pragma once

#include "om/SharedLibrary.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class TZtAppFactory {
public:
    static TZtAppFactory& Instance();

    // Lists the application folder; failures of single entries are logged.
    void Load();

    int32_t Count() const { return static_cast<int32_t>(FNames.size()); }
    // The name at a valid index.
    const std::string& Name(int32_t index) const { return FNames[static_cast<std::size_t>(index)]; }
    // The buffer size, without the terminating zero, that any name fits in.
    int32_t MaxNameSize() const { return FMaxNameSize; }

    // An application that the server does not serve was asked for: when the
    // folder holds its program now, it was added after the start, and the
    // system log says so once, with the restart that serves it.
    void NoteUnserved(const std::string& name);

    // False for a name that is not listed.
    bool RequiresImmediateAuthentication(const std::string& name) const;
    // The program that runs the application: the program or script of the
    // folder, else the host program of library applications.
    std::string GetProgramPath(const std::string& name) const;
    // The library's file name for a library application, else "-".
    std::string GetSecondArgument(const std::string& name) const;

private:
    // Adds one application (a name listed twice keeps its first file and flag).
    void Add(const std::string& name, const std::string& file, bool immediate);
    // False when the library lacks one of the list functions.
    bool LoadLibraryApps(TOmSharedLibrary& library, const std::string& fileName);
    void LoadEntry(const std::string& name, const std::string& path);
    std::string FileOf(const std::string& name) const;

    std::vector<std::string> FLoadedLibraries;
    std::vector<std::string> FNames;
    std::map<std::string, std::string> FFiles;
    std::map<std::string, bool> FImmediate;
    int32_t FMaxNameSize = 100;
    std::mutex FNotedLock;
    std::set<std::string> FNoted;
};

// Whether the file name ends with the extension (".so", ".exe", ".cmd") in any
// letter case.
bool OmZtHasExtension(const std::string& fileName, const std::string& extension);
