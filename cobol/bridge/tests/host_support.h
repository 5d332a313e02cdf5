// Test support for programs linked against libcobol_app_api.so: a private
// folder whose registry puts the library's log there, the library's log
// entries, a recording object counter and the recording of a factory class.
#pragma once

#include <cobapi/OmbrelsAppfactory.h>
#include <cobapi/cobapi.h>
#include <om/ObjectCounter.h>
#include <test_sandbox.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace bridge_test {

// The sandbox as registry (also the library's) and current directory; the
// library's log goes to its "system" folder.
class THostSandbox {
public:
    explicit THostSandbox(const std::string& keys = "") : FCurrentDir(FBox.Dir())
    {
        FBox.WriteRegistry(FBox.LogSettings() + keys);
        // The library keeps a registry of its own, which finds the file so.
        ::setenv("OMBREL_REGISTRY", FBox.RegFile().c_str(), 1);
    }

    const om_test::TRegistrySandbox& Box() const { return FBox; }
    // The library's entries at that level (any level when empty).
    std::vector<om_test::TLogEntry> Entries(const std::string& level = "") const
    {
        std::vector<om_test::TLogEntry> out;
        for (const auto& e : FBox.LogEntries())
            if (e.Name == "cobol_app_host" && (level.empty() || e.Level == level))
                out.push_back(e);
        return out;
    }

private:
    om_test::TRegistrySandbox FBox;
    om_test::TCurrentDir FCurrentDir;
};

inline om_test::TLogEntry Error(const std::string& category, const std::string& message)
{
    return {"cobol_app_host", category, "ERROR", message};
}

// "+Class" at each creation, "-Class" at each destruction.
class TRecordingCounter : public IOmObjectCounter {
public:
    void CountCreate(const char* name) override { Add(std::string("+") + name); }
    void CountDestroy(const char* name) override { Add(std::string("-") + name); }
    std::vector<std::string> Calls() const
    {
        std::lock_guard guard(FLock);
        return FCalls;
    }
    // How many calls are exactly this one.
    std::size_t Count(const std::string& call) const
    {
        std::lock_guard guard(FLock);
        return static_cast<std::size_t>(std::count(FCalls.begin(), FCalls.end(), call));
    }

private:
    void Add(std::string call)
    {
        std::lock_guard guard(FLock);
        FCalls.push_back(std::move(call));
    }
    mutable std::mutex FLock;
    std::vector<std::string> FCalls;
};

// Makes the named class the process's application factory class.
inline void RecordFactoryClass(std::string_view name)
{
    const uint32_t cls = cobrt::find_class(name).id;
    ASSERT_NE(cls, 0u) << name;
    CobSetAppFactoryClass(&cls);
}

} // namespace bridge_test
