#include "om/SharedLibrary.h"

#include <dirent.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

// The pending dlerror text, or "".
std::string TakeDlError()
{
    const char* text = ::dlerror();
    return text ? text : "";
}

// "*" matches any run of characters, "?" any one; letters match in any case.
bool Matches(const char* pattern, const char* name)
{
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' ||
                   (*pattern && std::tolower(static_cast<unsigned char>(*pattern)) ==
                                    std::tolower(static_cast<unsigned char>(*name)))) {
            ++pattern;
            ++name;
        } else if (star) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}

struct TDirClose {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

std::string RealPath(const std::string& path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

std::string Folder(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// --- Private copies ---------------------------------------------------------

struct TFd {
    int Fd = -1;
    explicit TFd(int fd) : Fd(fd) {}
    ~TFd()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
};

// Which build of a file a copy was made of: a build put over the file by
// `cp` keeps its inode but not its times, one moved onto its name neither.
struct TSource {
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = -1;
    int64_t ModifiedNs = -1;
    int64_t ChangedNs = -1;
    bool operator==(const TSource&) const = default;
};

TSource SourceOf(const struct stat& status)
{
    return {status.st_dev, status.st_ino, status.st_size,
            static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec,
            static_cast<int64_t>(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec};
}

struct TCopy {
    std::string Path;
    TSource Source;
    size_t Users = 0;  // open library handles on it
};

// The copies made by this process: the original's real path -> its copy,
// and every copy's path for the removal at the end. Never destroyed, for
// threads that still load at the exit.
struct TCopies {
    std::mutex Lock;
    std::map<std::string, TCopy> ByOriginal;
    std::vector<std::string> Made;
    // Where the copies of a folder that cannot be written go: a private
    // folder of the temporary directory, one sub-folder for each such folder.
    std::string TempFolder;
    std::map<std::string, std::string> TempFor;
    bool ExitHandler = false;
};

TCopies& Copies()
{
    static TCopies* copies = new TCopies;
    return *copies;
}

// Copies are named ".<file>.ombrel-<pid>-<n>"; the private temporary folders
// "ombrel-libraries-<pid>-XXXXXX". Nothing else is ever removed.
constexpr char CopyMark[] = ".ombrel-";
constexpr char TempPrefix[] = "ombrel-libraries-";
constexpr size_t TempRandom = 6;  // mkdtemp's X's

std::string TempBase()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? std::string(tmp) : std::string("/tmp");
}

bool AllDigits(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The pid of the server that made a copy of this name, or 0 when the name
// is not a copy's.
long CopyMaker(const std::string& name)
{
    const size_t mark = name.rfind(CopyMark);
    if (name.size() < 2 || name[0] != '.' || mark == std::string::npos || mark < 2)
        return 0;
    const std::string rest = name.substr(mark + sizeof CopyMark - 1);
    const size_t dash = rest.find('-');
    if (dash == std::string::npos || !AllDigits(rest.substr(0, dash)) || !AllDigits(rest.substr(dash + 1)) ||
        dash > 9)
        return 0;
    return std::strtol(rest.substr(0, dash).c_str(), nullptr, 10);
}

// The pid of the server that made a private temporary folder of this name, or 0.
long TempFolderMaker(const std::string& name)
{
    const size_t prefix = sizeof TempPrefix - 1;
    if (name.compare(0, prefix, TempPrefix) != 0 || name.size() < prefix + 2 + TempRandom)
        return 0;
    const size_t dash = name.size() - TempRandom - 1;
    if (name[dash] != '-' || !AllDigits(name.substr(prefix, dash - prefix)) || dash - prefix > 9)
        return 0;
    return std::strtol(name.substr(prefix, dash - prefix).c_str(), nullptr, 10);
}

// A process that no longer runs; one of another user's is running for this purpose.
bool Gone(long pid)
{
    return pid > 0 && pid != ::getpid() && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// What a stale folder or its sub-folder holds that this server made: copies
// and the links to the neighbours beside them.
void EmptyStaleFolder(int parent, const char* name, int depth)
{
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    const std::unique_ptr<DIR, TDirClose> dir(::fdopendir(fd));
    if (!dir) {
        ::close(fd);
        return;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string entryName = entry->d_name;
        if (entryName == "." || entryName == "..")
            continue;
        struct stat status {};
        if (::fstatat(fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || status.st_uid != ::geteuid())
            continue;
        if (S_ISLNK(status.st_mode) || (S_ISREG(status.st_mode) && CopyMaker(entryName) != 0))
            ::unlinkat(fd, entry->d_name, 0);
        else if (S_ISDIR(status.st_mode) && depth == 0 && AllDigits(entryName))
            EmptyStaleFolder(fd, entry->d_name, depth + 1);
    }
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

// Removes what servers now gone left in the folder (a crash or kill -9 runs
// no exit handler): their copies, and in the temporary directory their
// private folders. Only names of the copies' own pattern, owned by this user.
void RemoveStaleCopies(const std::string& folder, bool temporary)
{
    const std::unique_ptr<DIR, TDirClose> dir(::opendir(folder.c_str()));
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        const long copyMaker = CopyMaker(name);
        const long folderMaker = temporary ? TempFolderMaker(name) : 0;
        if (copyMaker == 0 && folderMaker == 0)
            continue;
        struct stat status {};
        if (::fstatat(::dirfd(dir.get()), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            status.st_uid != ::geteuid())
            continue;
        if (copyMaker != 0 && S_ISREG(status.st_mode) && Gone(copyMaker))
            ::unlinkat(::dirfd(dir.get()), entry->d_name, 0);
        else if (folderMaker != 0 && S_ISDIR(status.st_mode) && Gone(folderMaker))
            EmptyStaleFolder(::dirfd(dir.get()), entry->d_name, 0);
    }
}

void RemoveCopies(TCopies& copies)
{
    for (const std::string& path : copies.Made)
        ::unlink(path.c_str());
    copies.Made.clear();
    if (copies.TempFolder.empty())
        return;
    const std::string base = Folder(copies.TempFolder);
    const std::string name = BaseName(copies.TempFolder);
    const TFd parent(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.Fd >= 0)
        EmptyStaleFolder(parent.Fd, name.c_str(), 0);
    copies.TempFolder.clear();
    copies.TempFor.clear();
}

void RemoveCopiesAtExit()
{
    OmRemoveLibraryCopies();
}

// Links to every entry of `original` in `folder`, so that "$ORIGIN" of a copy
// in `folder` finds the original's neighbours.
void LinkNeighbours(const std::string& original, const std::string& folder)
{
    const std::unique_ptr<DIR, TDirClose> dir(::opendir(original.c_str()));
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || CopyMaker(name) != 0)
            continue;
        (void)::symlink((original + "/" + name).c_str(), (folder + "/" + name).c_str());
    }
}

// The sub-folder of the private temporary folder for copies of files in
// `beside`, made at first use; "" when none can be made. The caller holds
// the copies' lock.
std::string TempFolderFor(TCopies& copies, const std::string& beside, std::string* placed, int besideError)
{
    if (const auto found = copies.TempFor.find(beside); found != copies.TempFor.end())
        return found->second;
    if (copies.TempFolder.empty()) {
        const std::string base = TempBase();
        RemoveStaleCopies(base, true);
        std::string folder = base + "/" + TempPrefix + std::to_string(::getpid()) + "-XXXXXX";
        if (::mkdtemp(folder.data()) == nullptr)
            return {};
        copies.TempFolder = folder;
    }
    const std::string sub = copies.TempFolder + "/" + std::to_string(copies.TempFor.size() + 1);
    if (::mkdir(sub.c_str(), 0700) != 0)
        return {};
    copies.TempFor[beside] = sub;
    if (placed)
        *placed = beside + " cannot be written (" + std::strerror(besideError) + "): the private copies of its " +
                  "libraries go to " + sub + ", beside links to its files";
    return sub;
}

// Creates the copy's file beside the original, else in the private temporary
// folder; the caller holds the copies' lock.
int CreateCopyFile(TCopies& copies, const std::string& original, std::string& copyPath, std::string* placed)
{
    static std::atomic<unsigned> serial{0};
    const std::string name = "." + BaseName(original) + CopyMark + std::to_string(::getpid()) + "-" +
                             std::to_string(serial.fetch_add(1) + 1);
    const std::string beside = RealPath(Folder(original));
    RemoveStaleCopies(beside, false);
    copyPath = beside + "/" + name;
    int fd = ::open(copyPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0500);
    if (fd >= 0)
        return fd;
    const int besideError = errno;
    const std::string folder = TempFolderFor(copies, beside, placed, besideError);
    if (folder.empty())
        return -1;
    // New files of the folder (a dependency added since) get their link too.
    LinkNeighbours(beside, folder);
    copyPath = folder + "/" + name;
    return ::open(copyPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0500);
}

bool CopyAll(int from, int to)
{
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got == 0)
            return true;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer + done, static_cast<size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            done += put;
        }
    }
}

#if defined(__x86_64__)
constexpr uint16_t OwnMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t OwnMachine = EM_AARCH64;
#else
constexpr uint16_t OwnMachine = EM_NONE;
#endif

bool ReadAt(int fd, void* data, size_t size, off_t offset)
{
    return ::pread(fd, data, size, offset) == static_cast<ssize_t>(size);
}

// Why the file cannot be a library of this process, or "". The loader would
// map a truncated file's missing pages and die of SIGBUS at the first touch,
// and it reports another machine's library as a missing file.
std::string ElfProblem(int fd)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return std::strerror(errno);
    const auto size = static_cast<uint64_t>(status.st_size);
    unsigned char ident[EI_NIDENT] = {};
    if (size < SELFMAG || !ReadAt(fd, ident, SELFMAG, 0) || std::memcmp(ident, ELFMAG, SELFMAG) != 0)
        return "not an ELF file (invalid ELF header)";
    Elf64_Ehdr header{};
    if (size < sizeof header || !ReadAt(fd, &header, sizeof header, 0))
        return "file too short (" + std::to_string(size) + " bytes): truncated";
    if (header.e_ident[EI_CLASS] != ELFCLASS64)
        return "wrong ELF class: a 32-bit file, not for this 64-bit server";
    if (header.e_ident[EI_DATA] != ELFDATA2LSB)
        return "wrong byte order: built for another architecture";
    if (OwnMachine != EM_NONE && header.e_machine != OwnMachine)
        return "built for another architecture (ELF machine " + std::to_string(header.e_machine) +
               ", this server's is " + std::to_string(OwnMachine) + ")";
    if (header.e_type != ET_DYN)
        return "not a shared library (ELF type " + std::to_string(header.e_type) + ")";
    if (header.e_phentsize != sizeof(Elf64_Phdr) ||
        header.e_phoff + uint64_t{header.e_phnum} * sizeof(Elf64_Phdr) > size)
        return "truncated: its program headers lie past its end (" + std::to_string(size) + " bytes)";
    for (uint16_t i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment{};
        if (!ReadAt(fd, &segment, sizeof segment, static_cast<off_t>(header.e_phoff + i * sizeof segment)))
            return std::strerror(errno);
        if (segment.p_type == PT_LOAD && (segment.p_offset > size || segment.p_filesz > size - segment.p_offset))
            return "truncated: " + std::to_string(size) + " bytes, its contents reach byte " +
                   std::to_string(segment.p_offset + segment.p_filesz);
    }
    return {};
}

// The copy of the file that is mapped now and may serve again, or "": one
// that an open handle uses, whatever the file became since (one file is one
// library in the process); else one of the same build (`current`, when
// given), which a refused load's handle may have left mapped. A build put
// over the file since gets a copy and a mapping of its own.
std::string LoadedCopy(TCopies& copies, const std::string& realPath, const TSource* current)
{
    const auto found = copies.ByOriginal.find(realPath);
    if (found == copies.ByOriginal.end())
        return {};
    const TCopy& copy = found->second;
    if (copy.Users == 0 && current != nullptr && !(copy.Source == *current))
        return {};
    void* handle = ::dlopen(copy.Path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        return {};
    ::dlclose(handle);
    return copy.Path;
}

// The system's text about the copy, told of the original: dlerror names the
// copy, and the reader knows only the file.
std::string TellOfOriginal(std::string text, const std::string& copyPath, const std::string& original)
{
    for (size_t at = text.find(copyPath); at != std::string::npos; at = text.find(copyPath, at + original.size()))
        text.replace(at, copyPath.size(), original);
    return text;
}

}  // namespace

TOmSharedLibrary::~TOmSharedLibrary()
{
    if (FHandle)
        ::dlclose(FHandle);
    if (!FCopyOf.empty()) {
        TCopies& copies = Copies();
        std::lock_guard guard(copies.Lock);
        if (const auto found = copies.ByOriginal.find(FCopyOf); found != copies.ByOriginal.end() &&
                                                                 found->second.Users > 0)
            --found->second.Users;
    }
}

bool TOmSharedLibrary::Open(const std::string& path)
{
    FPath = path;
    FLoadedPath = path;
    ::dlerror();
    FHandle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!FHandle)
        FError = TakeDlError();
    return FHandle != nullptr;
}

void* TOmSharedLibrary::GetSymbol(const std::string& name)
{
    if (!FHandle)
        return nullptr;
    ::dlerror();
    void* symbol = ::dlsym(FHandle, name.c_str());
    if (!symbol) {
        std::string error = TakeDlError();
        std::lock_guard<std::mutex> guard(FErrorLock);
        FError = std::move(error);
    }
    return symbol;
}

std::string TOmSharedLibrary::GetErrorText() const
{
    std::lock_guard<std::mutex> guard(FErrorLock);
    return FError.empty() ? "Unknown" : FError;
}

namespace {

// Opens `copyPath`, the copy of `realPath`, and counts the handle as its
// user. The lock is let go meanwhile: a host's constructors run in the open.
bool OpenCopy(TOmSharedLibrary& library, std::unique_lock<std::mutex>& lock, TCopies& copies,
              const std::string& realPath, const std::string& copyPath, std::string& copyOf)
{
    lock.unlock();
    const bool opened = library.Open(copyPath);
    lock.lock();
    if (!opened)
        return false;
    if (const auto found = copies.ByOriginal.find(realPath);
        found != copies.ByOriginal.end() && found->second.Path == copyPath) {
        ++found->second.Users;
        copyOf = realPath;
    }
    return true;
}

// Takes the copies' lock unless a thread stuck in a load holds it: the end
// of the process does not wait for that thread.
bool TryLockForTheEnd(TCopies& copies)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (copies.Lock.try_lock())
            return true;
        ::usleep(5000);
    }
    return false;
}

}  // namespace

TOmSharedLibraryRef OmLoadSharedLibrary(const std::string& path, std::string* error)
{
    TOmSharedLibraryRef library(new TOmSharedLibrary);
    bool opened = false;
    if (!path.empty()) {
        TCopies& copies = Copies();
        std::unique_lock lock(copies.Lock);
        const std::string realPath = RealPath(path);
        const std::string copy = LoadedCopy(copies, realPath, nullptr);
        if (!copy.empty())
            opened = OpenCopy(*library, lock, copies, realPath, copy, library->FCopyOf);
    }
    if (!opened && !library->Open(path)) {
        if (error)
            *error = library->GetErrorText();
        return {};
    }
    library->FPath = path;
    return library;
}

TOmSharedLibraryRef OmLoadSharedLibraryCopy(const std::string& path, std::string* error, struct timespec* modified,
                                            std::string* notCopied, std::string* placed)
{
    const auto fail = [&](const std::string& text) {
        if (error)
            *error = text;
        return TOmSharedLibraryRef();
    };
    const TFd original(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    if (original.Fd < 0 || ::fstat(original.Fd, &status) != 0)
        return fail(path + ": " + std::strerror(errno));
    if (!S_ISREG(status.st_mode))
        return fail(path + ": not a regular file");
    if (modified)
        *modified = status.st_mtim;
    const TSource source = SourceOf(status);

    // Already in the process (loaded by its own name, or copied before and
    // still loaded): that one library, not a second one beside it.
    std::string copyPath;
    TCopies& copies = Copies();
    const std::string realPath = RealPath(path);
    TOmSharedLibraryRef library(new TOmSharedLibrary);
    std::unique_lock lock(copies.Lock);
    if (void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
        ::dlclose(handle);
        copyPath = path;
    } else {
        copyPath = LoadedCopy(copies, realPath, &source);
    }
    if (copyPath.empty()) {
        const TFd copy(CreateCopyFile(copies, path, copyPath, placed));
        if (copy.Fd >= 0) {
            if (!copies.ExitHandler) {
                std::atexit(&RemoveCopiesAtExit);
                copies.ExitHandler = true;
            }
            copies.Made.push_back(copyPath);
        }
        if (copy.Fd < 0 || !CopyAll(original.Fd, copy.Fd)) {
            // No room for a copy (a full disk, a file size limit): the
            // file itself, as a server without copies would.
            if (notCopied)
                *notCopied = std::string("cannot make a private copy: ") + std::strerror(errno);
            if (copy.Fd >= 0)
                ::unlink(copyPath.c_str());
            copyPath = path;
        }
        // Checked in what is loaded, whatever becomes of the file.
        const std::string problem = ElfProblem(copyPath == path ? original.Fd : copy.Fd);
        if (!problem.empty()) {
            if (copyPath != path)
                ::unlink(copyPath.c_str());
            return fail(path + ": " + problem);
        }
        if (copyPath != path)
            copies.ByOriginal[realPath] = TCopy{copyPath, source, 0};
    }
    bool opened;
    if (copyPath == path) {
        lock.unlock();
        opened = library->Open(copyPath);
        lock.lock();
    } else {
        opened = OpenCopy(*library, lock, copies, realPath, copyPath, library->FCopyOf);
    }
    if (!opened) {
        if (copyPath != path && LoadedCopy(copies, realPath, nullptr).empty()) {
            copies.ByOriginal.erase(realPath);
            ::unlink(copyPath.c_str());
        }
        return fail(TellOfOriginal(library->GetErrorText(), copyPath, path));
    }
    library->FPath = path;
    return library;
}

void OmRemoveLibraryCopies() noexcept
{
    TCopies& copies = Copies();
    if (!TryLockForTheEnd(copies))
        return;
    RemoveCopies(copies);
    copies.Lock.unlock();
}

void OmRemoveStaleLibraryCopies(const std::string& folder)
{
    TCopies& copies = Copies();
    std::lock_guard guard(copies.Lock);
    RemoveStaleCopies(RealPath(folder), false);
    RemoveStaleCopies(TempBase(), true);
}

void OmListFiles(TOmTextList& list, const std::string& directory, const std::string& pattern, bool fullPath)
{
    std::string folder = directory;
    for (char& c : folder) {
        if (c == '\\')
            c = '/';
    }
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    std::string wanted = pattern;
    for (char& c : wanted) {
        if (c == '\\')
            c = '/';
    }
    const std::unique_ptr<DIR, TDirClose> dir(::opendir(folder.c_str()));
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (Matches(wanted.c_str(), entry->d_name))
            list.push_back(fullPath ? folder + entry->d_name : std::string(entry->d_name));
    }
}

std::string OmGetTempFileName()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string path = (tmp && *tmp ? std::string(tmp) : std::string("/tmp")) + "/omXXXXXX";
    const int fd = ::mkstemp(path.data());
    if (fd < 0)
        return "";
    ::close(fd);
    return path;
}
