// Test support for the tests that drive the built plug-in as the server does:
// opened with dlopen, configured with a registry of fixture applications, and
// handed a configuration object of the test's own.
#pragma once

#include "jvm_fixture.h"

#include "om/IOmAppConfiguration.h"
#include "om/IOmConfiguration.h"
#include "om/IOmHostApp.h"
#include "om/ObjectCounter.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace oj_test {

// The server's configuration as the plug-in sees it: values per application
// (else under "<default>"), with the buffer sizes of every read.
class TTestConfiguration : public IOmConfiguration, public IOmAppConfiguration {
public:
    // `key` is "Section\Key" for section values.
    void Set(const std::string& application, const std::string& key, const std::string& value);
    // The buffer sizes of the reads so far, which are then forgotten.
    std::vector<int> TakeSizes();
    int References() const { return FReferences.load(); }

    int32_t AddRef() override { return ++FReferences; }
    int32_t Release() override { return --FReferences; }
    int GetAppValueText(const char* application, const char* key, const char* defaultValue, uint8_t expand,
                        char* buffer, int bufferSize) override;
    int GetAppSectionValue(const char* section, const char* application, const char* key,
                           const char* defaultValue, uint8_t expand, char* buffer, int bufferSize) override;
    void OnStart() override {}

private:
    int Read(const std::string& application, const std::string& key, const char* defaultValue, uint8_t expand,
             char* buffer, int bufferSize);

    std::atomic<int> FReferences{1};
    std::mutex FLock;
    std::map<std::pair<std::string, std::string>, std::string> FValues;
    std::vector<int> FSizes;
};

// Created and destroyed objects per class name.
class TTestCounter : public IOmObjectCounter {
public:
    void CountCreate(const char* name) override;
    void CountDestroy(const char* name) override;
    int Created(const std::string& name);
    int Live(const std::string& name);

private:
    std::mutex FLock;
    std::map<std::string, std::pair<int, int>> FCounts;
};

// Fixture factories by their registry names.
inline constexpr char kFull[] = "apps.FullFactory";
inline constexpr char kSecondFull[] = "apps.SecondFullFactory";
inline constexpr char kMinimal[] = "apps.MinimalFactory";
inline constexpr char kThrowing[] = "apps.ThrowingFactory";
inline constexpr char kNullName[] = "apps.OddFactories$NullName";
inline constexpr char kNullTitle[] = "apps.OddFactories$NullTitle";
inline constexpr char kNoDefaultConstructor[] = "apps.OddFactories$NoDefaultConstructor";
inline constexpr char kNameless[] = "apps.OddFactories$Nameless";
inline constexpr char kLongContext[] = "apps.OddFactories$LongContext";
inline constexpr char kRebinder[] = "apps.OddFactories$Rebinder";

class TPluginTest : public TJvmTest {
protected:
    void TearDown() override;

    // Settings whose class path holds the fixture applications, and these
    // factory classes in the JavaApps key.
    static TJvmSettings WithApps(const std::vector<std::string>& factories);
    // Writes the registry, opens the plug-in and, when asked, initialises it
    // with Config.
    void Load(const TJvmSettings& settings, bool initialize = true);

    template <class TFunction>
    TFunction* Fn(const char* name)
    {
        auto* function = reinterpret_cast<TFunction*>(Symbol(name));
        EXPECT_NE(function, nullptr) << name;
        return function;
    }
    // OmAppCreateApp2 for the application on the session; null, failing the
    // test, when refused.
    IOmHostApp* CreateApp(const char* name, IOmHostSession* session);
    // The calling thread's environment in the plug-in's machine.
    JNIEnv* Env();
    // The calling thread acts for the session of the application handle
    // (none for 0), as a thread made in its calls does.
    void ActFor(jint application);
    // Log entries of one category and level whose message begins with `prefix`.
    int CountLog(const std::string& category, const std::string& level, const std::string& prefix) const;

    // The plug-in keeps both until the process ends, as a server's would last.
    TTestConfiguration& Config = *new TTestConfiguration;
    TTestCounter& Counter = *new TTestCounter;
    void* Plugin = nullptr;

private:
    void* Symbol(const char* name);
};

}  // namespace oj_test
