/*
 * Loads fixture libraries, lists folders and makes temporary files on the real file system, using
 * a scratch folder that is removed with its object. Whether a library is resident is asked of the
 * dynamic loader itself, not of the class under test. The listing test shows that matches are
 * appended to what the list already holds.
 */
#include "om/SharedLibrary.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

namespace {

class TempDir {
public:
    TempDir()
    {
        // A writable array, because mkdtemp replaces the X characters in place; the result is
        // copied into FPath before the array goes away.
        char pattern[] = "/tmp/platform-library.XXXXXX";
        FPath = ::mkdtemp(pattern);
    }
    ~TempDir() { std::filesystem::remove_all(FPath); }
    const std::string& Path() const { return FPath; }
    std::string Touch(const std::string& name, const std::string& content = "") const
    {
        // The temporary stream closes at the end of this statement, so the file is written out
        // before its path is returned.
        std::ofstream(FPath + "/" + name) << content;
        return FPath + "/" + name;
    }

private:
    std::string FPath;
};

bool IsLoaded(const char* path)
{
    // RTLD_NOLOAD returns a handle only for a library that is already loaded, but that handle
    // counts as a reference and must be closed again, or the check itself would keep the library
    // loaded.
    void* handle = ::dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        ::dlclose(handle);
    return handle != nullptr;
}

// Directory order is not fixed, so lists are compared sorted; a multiset still notices duplicates.
std::multiset<std::string> Sorted(const TOmTextList& list) { return {list.begin(), list.end()}; }

}  // namespace

TEST(PlatformSharedLibrary, FindsSymbolsAndStaysLoadedWhileReferenced)
{
    ASSERT_FALSE(IsLoaded(OM_PLAIN_FIXTURE));
    TOmSharedLibraryRef first = OmLoadSharedLibrary(OM_PLAIN_FIXTURE);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->GetErrorText(), "Unknown");
    EXPECT_EQ(first->GetPath(), OM_PLAIN_FIXTURE);
    auto* answer = reinterpret_cast<int (*)(int)>(first->GetSymbol("version_fixture_answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(20), 41);
    EXPECT_EQ(first->GetSymbol("no_such_function"), nullptr);
    EXPECT_NE(first->GetErrorText().find("no_such_function"), std::string::npos);

    TOmSharedLibraryRef second = OmLoadSharedLibrary(OM_PLAIN_FIXTURE);
    ASSERT_TRUE(second);
    // Each load gives its own object with its own hold on the library, so only the second Reset()
    // unloads it. `answer` must not be called after that.
    EXPECT_NE(first.Get(), second.Get());
    first.Reset();
    EXPECT_TRUE(IsLoaded(OM_PLAIN_FIXTURE));
    second.Reset();
    EXPECT_FALSE(IsLoaded(OM_PLAIN_FIXTURE));
}

TEST(PlatformSharedLibrary, UnloadableFilesAnswerNullWithTheSystemText)
{
    TempDir dir;
    for (const std::string& path : {dir.Path() + "/missing.so", dir.Touch("x.so", "not a library\n")}) {
        std::string error;
        EXPECT_FALSE(OmLoadSharedLibrary(path, &error)) << path;
        EXPECT_NE(error.find(path), std::string::npos) << error;
    }
}

TEST(PlatformFileList, ListsMatchingEntries)
{
    TempDir dir;
    dir.Touch("One.SO");
    dir.Touch("two.so");
    dir.Touch("three.txt");
    dir.Touch("a.so.bak");
    std::filesystem::create_directory(dir.Path() + "/sub.so");

    TOmTextList plain{"kept"};
    OmListFiles(plain, dir.Path(), "*.so", false);
    // Letter case is ignored, so One.SO matches, and the folder sub.so is listed like a file.
    EXPECT_EQ(Sorted(plain), (std::multiset<std::string>{"kept", "One.SO", "two.so", "sub.so"}));

    TOmTextList slash;
    OmListFiles(slash, dir.Path() + "/", "*.so", false);
    EXPECT_EQ(Sorted(slash), Sorted(TOmTextList(plain.begin() + 1, plain.end())));

    TOmTextList full;
    OmListFiles(full, dir.Path() + "\\", "t?o.*", true);
    EXPECT_EQ(full, TOmTextList{dir.Path() + "/two.so"});

    TOmTextList all;
    OmListFiles(all, dir.Path(), "*", false);
    EXPECT_EQ(std::count(all.begin(), all.end(), "."), 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), ".."), 1);
    // Four files, one folder, and the "." and ".." entries.
    EXPECT_EQ(all.size(), 7u);

    TOmTextList missing{"kept"};
    OmListFiles(missing, dir.Path() + "/nothing", "*", true);
    EXPECT_EQ(missing, TOmTextList{"kept"});
}

TEST(PlatformFileList, TempFileNamesAreFreshEmptyPrivateFiles)
{
    TempDir dir;
    const char* saved = std::getenv("TMPDIR");
    // Copied before setenv, which may invalidate the pointer from getenv; later `saved` serves
    // only to tell set from unset.
    const std::string restore = saved ? saved : "";
    ::setenv("TMPDIR", dir.Path().c_str(), 1);
    std::set<std::string> names;
    for (int i = 0; i < 5; ++i) {
        const std::string name = OmGetTempFileName();
        ASSERT_EQ(name.rfind(dir.Path() + "/", 0), 0u) << name;
        struct stat info {};
        ASSERT_EQ(::stat(name.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_size, 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 5u);
    ::setenv("TMPDIR", (dir.Path() + "/missing").c_str(), 1);
    EXPECT_EQ(OmGetTempFileName(), "");
    if (saved)
        ::setenv("TMPDIR", restore.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}
