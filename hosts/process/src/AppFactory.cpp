/*
 * Builds the process host's list of applications from one folder and answers, by name, how each is
 * started. Load hands the folder's entries to LoadEntry, which takes one name from a program or
 * script and, through LoadLibraryApps, the names a library reports; Add stores them. The lookups
 * turn a name into its file and choose by extension between starting that file and starting the
 * library host. NoteUnserved later checks the folder for names the list lacks. Only its set of
 * noted names is locked, so Load must be finished before other threads use the object.
 */
#include "AppFactory.h"

#include "ProcessHostTexts.h"

#include "om/Configuration.h"
#include "om/Exceptions.h"
#include "om/Format.h"
#include "om/SystemLog.h"
#include "om/Text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace {

using TSizeFunction = int32_t (*)();
using TNameFunction = void (*)(int32_t, char*);
using TFlagFunction = int32_t (*)(const char*);

// A name buffer larger than this is not taken from a library.
constexpr int32_t MaxLibraryNameSize = 1 << 20;
// No file name is longer, with its extension.
constexpr std::size_t MaxNoteNameSize = NAME_MAX - 4;

enum class TFileKind { None, Application, NotExecutable };

// A program (an executable regular file named .exe), a script (.cmd) or a
// library (.so); folders and other files are none.
TFileKind Classify(const std::string& name, const std::string& path)
{
    struct stat info;
    // stat follows symbolic links, so a link to a regular file counts as one. An entry that has
    // vanished since the listing is passed over silently.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return TFileKind::None;
    // Only a program needs the execute permission here; scripts and libraries are accepted without
    // that test.
    if (OmZtHasExtension(name, ".exe"))
        return ::access(path.c_str(), X_OK) == 0 ? TFileKind::Application : TFileKind::NotExecutable;
    return OmZtHasExtension(name, ".cmd") || OmZtHasExtension(name, ".so") ? TFileKind::Application
                                                                             : TFileKind::None;
}

void LogNotExecutable(const std::string& path)
{
    OmLogWarning(zt::FactoryCategory, path + zt::NotExecutable + path + zt::AndRestart);
}

}  // namespace

// Only the file name's end is lowered, so the extension must be passed in lower case: "A.EXE"
// matches ".exe". The size test comes first because a shorter name would make the subtraction wrap
// around.
bool OmZtHasExtension(const std::string& fileName, const std::string& extension)
{
    return fileName.size() >= extension.size() &&
           OmAsciiToLower(fileName.substr(fileName.size() - extension.size())) == extension;
}

TZtAppFactory& TZtAppFactory::Instance()
{
    static TZtAppFactory factory;
    return factory;
}

void TZtAppFactory::Add(const std::string& name, const std::string& file, bool immediate)
{
    // emplace leaves an existing entry alone, which is how the first file and flag win.
    FFiles.emplace(name, file);
    FImmediate.emplace(name, immediate);
    FNames.push_back(name);
}

void TZtAppFactory::Load()
{
    TOmTextList entries;
    OmListFiles(entries, zt::AppFolder, "*", false);
    for (const std::string& name : entries) {
        bool loaded = false;
        for (const std::string& library : FLoadedLibraries)
            loaded = loaded || library == name;
        // Folder and name are joined without a separator, so the folder constant has to end with
        // one.
        if (!loaded)
            LoadEntry(name, zt::AppFolder + name);
    }
}

void TZtAppFactory::LoadEntry(const std::string& name, const std::string& path)
{
    const TFileKind kind = Classify(name, path);
    if (kind == TFileKind::NotExecutable)
        LogNotExecutable(path);
    if (kind != TFileKind::Application)
        return;
    OmLogInfo(zt::FactoryCategory, "Loading " + name + " (" + path + ")");
    // Failures are caught per entry, so one bad library does not keep the rest of the folder from
    // loading.
    try {
        if (OmZtHasExtension(name, ".so")) {
            const TOmSharedLibraryRef library = OmLoadSharedLibrary(path);
            if (!library)
                throw EExException(OmFormatString(zt::LibraryLoadFailed, path.c_str()).c_str());
            // False comes back only before the first Add, so a refused library leaves no names in
            // the list.
            if (!LoadLibraryApps(*library, name))
                throw EExException(zt::LibraryListFailed);
        } else if (OmZtHasExtension(name, ".cmd") || OmZtHasExtension(name, ".exe")) {
            // Both extensions have four characters: "Report.exe" gives "Report".
            const std::string application = name.substr(0, name.size() - 4);
            Add(application, name, OmGetAppConfigValue(application, "DoesAppRequireImmediateAuthentication", "0") == "1");
            // Keeps MaxNameSize large enough for callers' buffers; a name of 120 characters raises
            // it from its starting 100 to 120.
            FMaxNameSize = std::max(FMaxNameSize, static_cast<int32_t>(application.size()));
        }
    } catch (const EExException& e) {
        OmLogError(zt::FactoryCategory, "Loading application library \"" + name + "\": " + e.Message());
    } catch (...) {
        OmLogError(zt::FactoryCategory, "Unexpected error loading application library \"" + name + "\"");
    }
}

bool TZtAppFactory::LoadLibraryApps(TOmSharedLibrary& library, const std::string& fileName)
{
    const auto maxSize = reinterpret_cast<TSizeFunction>(library.GetSymbol("OmAppGetMaxAppNamesSize"));
    const auto count = reinterpret_cast<TSizeFunction>(library.GetSymbol("OmAppGetNumAppNames"));
    const auto getName = reinterpret_cast<TNameFunction>(library.GetSymbol("OmAppGetAppName"));
    const auto immediate =
        reinterpret_cast<TFlagFunction>(library.GetSymbol("OmAppDoesAppRequireImmediateAuthentication"));
    // The fourth function is optional: without it, no application of the library requires
    // immediate authentication.
    if (maxSize == nullptr || count == nullptr || getName == nullptr)
        return false;
    const int32_t size = maxSize();
    // Checked before the size is used for the allocation; a negative one would convert to a huge
    // unsigned number.
    if (size < 0 || size > MaxLibraryNameSize)
        return false;
    FMaxNameSize = std::max(FMaxNameSize, size);
    const auto buffer = std::make_unique<char[]>(static_cast<std::size_t>(size) + 1);
    const int32_t number = count();
    if (number == 0)
        OmLogWarning("Shared library " + fileName + " defines no applications");
    for (int32_t index = 0; index < number; ++index) {
        // Cleared on each pass, so a call that writes nothing gives an empty name and not the
        // previous one.
        buffer[0] = '\0';
        getName(index, buffer.get());
        // The buffer has size + 1 characters, so this is its last one; it ends a name that fills
        // the buffer without a terminator.
        buffer[static_cast<std::size_t>(size)] = '\0';
        const std::string name(buffer.get());
        Add(name, fileName, immediate != nullptr && immediate(name.c_str()) != 0);
    }
    FLoadedLibraries.push_back(fileName);
    return true;
}

void TZtAppFactory::NoteUnserved(const std::string& name)
{
    // The client's name stays one file name in the folder.
    if (name.empty() || name.size() > MaxNoteNameSize || name.find_first_of("/\\") != std::string::npos ||
        FFiles.count(name) != 0)
        return;
    // The first file found decides: with both present, the .exe is reported and the .cmd is not
    // looked at.
    for (const char* extension : {".exe", ".cmd"}) {
        const std::string path = zt::AppFolder + name + extension;
        const TFileKind kind = Classify(name + extension, path);
        if (kind == TFileKind::None)
            continue;
        {
            // Once a name, however often clients ask for it.
            std::lock_guard guard(FNotedLock);
            // insert reports whether the name was new, so the test and the note are one step under
            // the lock; logging happens after it is released.
            if (!FNoted.insert(name).second)
                return;
        }
        if (kind == TFileKind::NotExecutable)
            LogNotExecutable(path);
        else
            OmLogWarning(zt::FactoryCategory, path + zt::AddedAfterStart + name);
        return;
    }
}

bool TZtAppFactory::RequiresImmediateAuthentication(const std::string& name) const
{
    const auto entry = FImmediate.find(name);
    return entry != FImmediate.end() && entry->second;
}

std::string TZtAppFactory::FileOf(const std::string& name) const
{
    // An unlisted name gives an empty file name, which has no extension: GetProgramPath then
    // returns the library host and GetSecondArgument "-".
    const auto entry = FFiles.find(name);
    return entry == FFiles.end() ? std::string() : entry->second;
}

std::string TZtAppFactory::GetProgramPath(const std::string& name) const
{
    const std::string file = FileOf(name);
    if (OmZtHasExtension(file, ".cmd") || OmZtHasExtension(file, ".exe"))
        return zt::ProgramFolder + file;
    return zt::DllHost;
}

std::string TZtAppFactory::GetSecondArgument(const std::string& name) const
{
    const std::string file = FileOf(name);
    return OmZtHasExtension(file, ".so") ? file : "-";
}
