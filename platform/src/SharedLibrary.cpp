#include "om/SharedLibrary.h"

#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <memory>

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
    TOmSharedLibraryRef library(new TOmSharedLibrary);
    if (!library->Open(path)) {
        if (error)
            *error = library->GetErrorText();
        return {};
    }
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
