// Shared helpers of the registry tests: a private folder with a registry file.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "compat/registry.h"

namespace regtest {

// A path that cannot be opened gives an empty string, just as an empty file does, so callers
// compare or search the text rather than expect an error.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A temporary folder holding "test.reg", made the registry in use.
class RegistryFile : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/registry-test.XXXXXX";
        // mkdtemp replaces the X's in place, so the template has to be a writable array, and dir_
        // may be taken from it only after the call has succeeded.
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        dir_ = tmpl;
        path_ = dir_ + "/test.reg";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    void Load(const std::string& text) {
        WriteFile(path_, text);
        compat::registry::UseFile(path_);
    }

    HKEY Open(const char* sub, REGSAM access = KEY_ALL_ACCESS) {
        HKEY k = nullptr;
        EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, sub, 0, access, &k)) << sub;
        return k;
    }

    HKEY Create(const char* sub) {
        HKEY k = nullptr;
        EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, sub, 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, &k, nullptr));
        return k;
    }

    std::string dir_;
    std::string path_;
};

// The value's data as bytes; "<error N>" when the query fails.
inline std::string Query(HKEY key, const char* name, DWORD* type = nullptr) {
    DWORD size = 0;
    // Passing no buffer asks for the size alone: a stored dword answers 4, and the second call
    // then fills a string of exactly that many bytes.
    LONG rc = RegQueryValueExA(key, name, nullptr, type, nullptr, &size);
    if (rc != ERROR_SUCCESS) return "<error " + std::to_string(rc) + ">";
    std::string data(size, '\0');
    rc = RegQueryValueExA(key, name, nullptr, type, reinterpret_cast<BYTE*>(data.data()), &size);
    if (rc != ERROR_SUCCESS) return "<error " + std::to_string(rc) + ">";
    data.resize(size);
    return data;
}

// The terminator is counted in the size, as is usual for REG_SZ, so "x" is stored as two bytes.
inline LONG SetString(HKEY key, const char* name, const std::string& text) {
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1));
}

// Gives the bytes Query returns for a text stored with its terminator; comparing with the bare
// text would fail by one byte.
inline std::string Sz(const std::string& text) { return text + std::string(1, '\0'); }

}  // namespace regtest
