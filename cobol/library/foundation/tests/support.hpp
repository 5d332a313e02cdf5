// Test support: the library used by name in a private folder with the system
// log started, fields with canary bytes, and reading run-time objects back.
#pragma once

#include <cobrt/cobrt.hpp>
#include <test_sandbox.h>

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace foundation_test {

using cobrt::Flag;
using cobrt::Ref;

inline Ref cls(std::string_view name) { return cobrt::find_class(name); }

// The bytes of a character array, read by name.
std::string text_of(Ref chararray);

// "finalize" sent to each.
void release(std::initializer_list<Ref> objects);

// A text field of N bytes followed by canary bytes that no write may reach.
template <std::size_t N>
class TGuarded {
public:
    explicit TGuarded(char fill = '#') { reset(fill); }
    cobrt::Field field() { return cobrt::Field(FBytes, N); }
    // The text up to its NUL, never past the field.
    std::string_view z() const { return {FBytes, ::strnlen(FBytes, N)}; }
    std::string_view bytes() const { return {FBytes, N}; }
    bool canary_intact() const { return std::string_view(FBytes + N, kCanary) == std::string(kCanary, kCanaryByte); }
    void reset(char fill = '#')
    {
        std::memset(FBytes, fill, N);
        std::memset(FBytes + N, kCanaryByte, kCanary);
    }

private:
    static constexpr std::size_t kCanary = 16;
    static constexpr char kCanaryByte = '\x5A';
    char FBytes[N + kCanary];
};

// The run time's reports, collected.
class TReports {
public:
    TReports();
    ~TReports();
    std::vector<std::string> lines() const;
    void clear();

private:
    mutable std::mutex FLock;
    std::vector<std::string> FLines;
};

// Each test in a private folder that is also the current directory, with the
// system log started there and the library's exception handler installed.
class TLibraryTest : public ::testing::Test {
protected:
    TLibraryTest();
    ~TLibraryTest() override;

    // The system log's entries so far.
    std::vector<om_test::TLogEntry> entries() const;
    // The entries as "LEVEL category: message", for short expectations.
    std::vector<std::string> lines() const;
    std::string debug_log() const { return om_test::ReadFile(FBox.Dir() + "/mfcobolout.log"); }
    const std::string& dir() const { return FBox.Dir(); }

    TReports FReports;

private:
    om_test::TRegistrySandbox FBox;
    std::string FOldDir;
};

// A raise as a recording handler saw it.
struct TRaise {
    Ref raiser;
    std::int32_t number;
    std::vector<std::string> texts;
};

// Installs a recording system handler in place of the library's for its scope.
class TRecordingHandler {
public:
    TRecordingHandler();
    ~TRecordingHandler();
    std::vector<TRaise> raises() const;

private:
    Ref FCallback;
    Ref FPrevious;
};

} // namespace foundation_test
