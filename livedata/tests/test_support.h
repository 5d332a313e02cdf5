// Helpers of the tests that load real supplier libraries through liblive_data.so.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "supplier_fixture.h"

namespace fixture {

// Waits for a condition that another thread brings about; fails after 20 s.
inline bool WaitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Whether the library is mapped, by its own name or as the private copy it is
// loaded from (".<name>.<pid>-<n>" beside it).
inline bool IsMapped(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string copy =
        slash == std::string::npos ? std::string() : path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".";
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(path) != std::string::npos || (!copy.empty() && line.find(copy) != std::string::npos))
            return true;
    return false;
}

inline bool ThreadExists(pid_t tid) {
    struct stat info;
    return stat(("/proc/self/task/" + std::to_string(tid)).c_str(), &info) == 0;
}

inline TRtSupplierArgPtr MakeArgs(Probe* probe, const char* id = nullptr) {
    auto* list = new TRtSupplierArgList;
    if (probe) list->SetItem(new ProbeItem(probe));
    if (id) list->SetItem(new Item(IdTag(), 0, id));
    TRtSupplierArgPtr args(list);
    list->Release();
    return args;
}

// A supplier library loaded for one test; unloaded with force at the end,
// waiting until its library is unmapped.
class Loaded {
 public:
    explicit Loaded(const char* path, const char* id = nullptr) : path_(path) {
        char error[4096] = "";
        loaded_ = RtLoadSupplierWithArgs(path, error, &id_, MakeArgs(&probe, id));
        EXPECT_TRUE(loaded_) << error;
    }
    ~Loaded() { Unload(); }
    void Unload() {
        if (!loaded_) return;
        loaded_ = false;
        char error[64];
        EXPECT_TRUE(RtUnloadSupplier(id_, true, error));
        WaitUntilGone();
    }
    // For a test that unloaded the supplier itself.
    void Unloaded() {
        loaded_ = false;
        WaitUntilGone();
    }
    void WaitUntilGone() {
        EXPECT_TRUE(WaitUntil([&] { return probe.released == 1 && !IsMapped(path_); })) << path_;
    }
    const TRtSupplierId& id() const { return id_; }

    Probe probe;

 private:
    std::string path_;
    TRtSupplierId id_;
    bool loaded_ = false;
};

// Records every value it is called with.
class Recorder {
 public:
    void OnValue(const TRtItemId& item, const TRtSupplierId&, TRtDataPtr value) {
        std::lock_guard<std::mutex> lock(mutex_);
        items_.push_back(item.GetText());
        numbers_.push_back(NumberOf(value));
        threads_.push_back(ThreadId());
    }
    TRtCallback Callback() { return makeFunctor(*this, &Recorder::OnValue); }
    size_t Count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return numbers_.size();
    }
    std::vector<long> Numbers() {
        std::lock_guard<std::mutex> lock(mutex_);
        return numbers_;
    }
    pid_t LastThread() {
        std::lock_guard<std::mutex> lock(mutex_);
        return threads_.empty() ? 0 : threads_.back();
    }
    bool WaitForCount(size_t count) {
        return WaitUntil([&] { return Count() >= count; });
    }

 private:
    std::mutex mutex_;
    std::vector<std::string> items_;
    std::vector<long> numbers_;
    std::vector<pid_t> threads_;
};

}  // namespace fixture
