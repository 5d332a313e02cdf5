#include <cstdio>
#include <atomic>
#include <thread>

#include "registry_support.h"

using namespace regtest;

namespace {

using RegistryThreads = RegistryFile;

// The whole file as one consistent version: key Pair with `count` values of `width` characters.
std::string Version(int count, int width) {
    std::string text = "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\Pair]\n";
    for (int i = 0; i < count; ++i)
        text += "\"" + std::string(1, static_cast<char>('A' + i)) + "\"=\"" + std::string(width, 'x') + "\"\n";
    return text;
}

// One thread swaps whole file versions under the registry (as another process would) and
// opens a key so that each is loaded; another writes through the API; a reader asks for the
// key's summary in one call and must see one version or the other, never a mix.
TEST_F(RegistryThreads, ReaderNeverSeesHalfWrittenTree) {
    Load(Version(5, 4));
    const std::string versions[2] = {Version(5, 4), Version(3, 8)};
    std::atomic<bool> done{false};
    std::thread swapper([&] {
        for (int i = 0; i < 200; ++i) {
            WriteFile(path_ + ".next", versions[i % 2]);
            EXPECT_EQ(0, std::rename((path_ + ".next").c_str(), path_.c_str()));
            HKEY k = nullptr;
            EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Pair", 0, KEY_READ, &k));
            RegCloseKey(k);
        }
        done = true;
    });
    std::thread writer([&] {
        for (int i = 0; !done; ++i) {
            HKEY k = nullptr;
            LONG rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Written", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                                      nullptr);
            EXPECT_EQ(ERROR_SUCCESS, rc);
            rc = SetString(k, "N", std::to_string(i));
            EXPECT_TRUE(rc == ERROR_SUCCESS || rc == ERROR_KEY_DELETED) << rc;
            RegCloseKey(k);
        }
    });
    HKEY pair = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Pair", 0, KEY_READ, &pair));
    int reads = 0;
    while (!done || reads == 0) {
        DWORD values = 0, maxLen = 0;
        ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKeyA(pair, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                  &values, nullptr, &maxLen, nullptr, nullptr));
        EXPECT_TRUE((values == 5 && maxLen == 5) || (values == 3 && maxLen == 9)) << values << " " << maxLen;
        ++reads;
    }
    swapper.join();
    writer.join();
    compat::registry::UseFile(path_);
    EXPECT_EQ("", compat::registry::LastLoadError());
}

}  // namespace
