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

// The copies made by this process: the original's real path -> the copy's
// path, and every copy's path for the removal at exit. Never destroyed, for
// threads that still load at the exit.
struct TCopies {
    std::mutex Lock;
    std::map<std::string, std::string> ByOriginal;
    std::vector<std::string> Made;
    std::string TempFolder;
    bool ExitHandler = false;
};

TCopies& Copies()
{
    static TCopies* copies = new TCopies;
    return *copies;
}

void RemoveCopiesAtExit()
{
    TCopies& copies = Copies();
    std::lock_guard guard(copies.Lock);
    for (const std::string& path : copies.Made)
        ::unlink(path.c_str());
    if (!copies.TempFolder.empty())
        ::rmdir(copies.TempFolder.c_str());
}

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

// Removes copies in the folder that processes now gone left behind (a crash
// runs no exit handler): hidden names "." + file + "." + pid + "-" + n.
void RemoveStaleCopies(const std::string& folder)
{
    const std::unique_ptr<DIR, TDirClose> dir(::opendir(folder.c_str()));
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        const size_t dash = name.rfind('-');
        const size_t dot = name.rfind('.', dash);
        if (name.size() < 2 || name[0] != '.' || dash == std::string::npos || dot == std::string::npos || dot == 0 ||
            dash + 1 == name.size() || dot + 1 == dash ||
            name.find_first_not_of("0123456789", dash + 1) != std::string::npos ||
            name.find_first_not_of("0123456789", dot + 1) != dash)
            continue;
        const long pid = std::strtol(name.substr(dot + 1, dash - dot - 1).c_str(), nullptr, 10);
        if (pid > 0 && pid != ::getpid() && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            ::unlinkat(::dirfd(dir.get()), name.c_str(), 0);
    }
}

// Creates the copy's file beside the original, else in the private temporary
// folder; the caller holds the copies' lock.
int CreateCopyFile(TCopies& copies, const std::string& original, std::string& copyPath)
{
    static std::atomic<unsigned> serial{0};
    const std::string name = "." + BaseName(original) + "." + std::to_string(::getpid()) + "-" +
                             std::to_string(serial.fetch_add(1) + 1);
    const std::string beside = RealPath(Folder(original));
    RemoveStaleCopies(beside);
    copyPath = beside + "/" + name;
    int fd = ::open(copyPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0500);
    if (fd >= 0)
        return fd;
    if (copies.TempFolder.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string folder = (tmp && *tmp ? std::string(tmp) : std::string("/tmp")) + "/ombrel-libraries-XXXXXX";
        if (::mkdtemp(folder.data()) == nullptr)
            return -1;
        copies.TempFolder = folder;
    }
    copyPath = copies.TempFolder + "/" + name;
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

// The copy of the file that is loaded now, or "".
std::string LoadedCopy(TCopies& copies, const std::string& realPath)
{
    const auto found = copies.ByOriginal.find(realPath);
    if (found == copies.ByOriginal.end())
        return {};
    void* handle = ::dlopen(found->second.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        return {};
    ::dlclose(handle);
    return found->second;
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
}

bool TOmSharedLibrary::Open(const std::string& path)
{
    FPath = path;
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

TOmSharedLibraryRef OmLoadSharedLibrary(const std::string& path, std::string* error)
{
    std::string copy;
    if (!path.empty()) {
        TCopies& copies = Copies();
        std::lock_guard guard(copies.Lock);
        copy = LoadedCopy(copies, RealPath(path));
    }
    TOmSharedLibraryRef library(new TOmSharedLibrary);
    if (!library->Open(copy.empty() ? path : copy)) {
        if (error)
            *error = library->GetErrorText();
        return {};
    }
    library->FPath = path;
    return library;
}

TOmSharedLibraryRef OmLoadSharedLibraryCopy(const std::string& path, std::string* error, struct timespec* modified,
                                            std::string* notCopied)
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

    // Already in the process (loaded by its own name, or copied before and
    // still loaded): that one library, not a second one beside it.
    std::string copyPath;
    TCopies& copies = Copies();
    const std::string realPath = RealPath(path);
    {
        std::lock_guard guard(copies.Lock);
        if (void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
            ::dlclose(handle);
            copyPath = path;
        } else {
            copyPath = LoadedCopy(copies, realPath);
        }
        if (copyPath.empty()) {
            const TFd copy(CreateCopyFile(copies, path, copyPath));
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
                copies.ByOriginal[realPath] = copyPath;
        }
    }
    TOmSharedLibraryRef library(new TOmSharedLibrary);
    if (!library->Open(copyPath)) {
        if (copyPath != path) {
            std::lock_guard guard(copies.Lock);
            if (LoadedCopy(copies, realPath).empty()) {
                copies.ByOriginal.erase(realPath);
                ::unlink(copyPath.c_str());
            }
        }
        return fail(TellOfOriginal(library->GetErrorText(), copyPath, path));
    }
    library->FPath = path;
    return library;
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
