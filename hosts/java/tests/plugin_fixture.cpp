/*
 * Stands in for the server around the plug-in: it answers configuration reads from a map, counts
 * the objects the plug-in reports, and calls the plug-in's exports by name. A test builds settings
 * with WithApps and passes them to Load, which must come before CreateApp or any other export.
 * Load hands the plug-in pointers to Config and Counter, which it calls back into, so both guard
 * their maps with a mutex. Env and ActFor work inside the Java machine, which has to have been
 * created by then.
 */
#include "plugin_fixture.h"

#include "om/Expansion.h"
#include "om/SystemLog.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

namespace oj_test {

void TTestConfiguration::Set(const std::string& application, const std::string& key, const std::string& value)
{
    const std::lock_guard<std::mutex> guard(FLock);
    FValues[{application, key}] = value;
}

// The exchange leaves the list empty, so each call answers just the reads since the one before.
std::vector<int> TTestConfiguration::TakeSizes()
{
    const std::lock_guard<std::mutex> guard(FLock);
    return std::exchange(FSizes, {});
}

// Looks the key up for the application, then under "<default>", and falls back on the caller's
// default, with null taken as "". The answer is the size the whole value needs with its
// terminator, not what was copied, so a caller can see that its buffer was too small: a
// 40-character value read into 32 bytes copies 31 characters and a null, and answers 41.
int TTestConfiguration::Read(const std::string& application, const std::string& key, const char* defaultValue,
                             uint8_t expand, char* buffer, int bufferSize)
{
    std::string value = defaultValue ? defaultValue : "";
    {
        const std::lock_guard<std::mutex> guard(FLock);
        // Recorded before the lookup, so a read of a key that is not set counts too.
        FSizes.push_back(bufferSize);
        for (const std::string& owner : {application, std::string("<default>")}) {
            if (const auto found = FValues.find({owner, key}); found != FValues.end()) {
                value = found->second;
                break;
            }
        }
    }
    if (expand)
        value = OmExpandVariables(value);
    // A size of 0 leaves the buffer alone. Without this check the size less one would turn into a
    // huge size_t, and the whole value would be copied.
    if (bufferSize > 0) {
        const size_t length = std::min(value.size(), static_cast<size_t>(bufferSize - 1));
        std::memcpy(buffer, value.data(), length);
        buffer[length] = '\0';
    }
    return static_cast<int>(value.size()) + 1;
}

int TTestConfiguration::GetAppValueText(const char* application, const char* key, const char* defaultValue,
                                        uint8_t expand, char* buffer, int bufferSize)
{
    return Read(application, key, defaultValue, expand, buffer, bufferSize);
}

int TTestConfiguration::GetAppSectionValue(const char* section, const char* application, const char* key,
                                           const char* defaultValue, uint8_t expand, char* buffer, int bufferSize)
{
    // The joined key has the form that Set takes for section values, so both kinds of read share
    // one map.
    return Read(application, std::string(section) + "\\" + key, defaultValue, expand, buffer, bufferSize);
}

void TTestCounter::CountCreate(const char* name)
{
    const std::lock_guard<std::mutex> guard(FLock);
    ++FCounts[name].first;
}

void TTestCounter::CountDestroy(const char* name)
{
    const std::lock_guard<std::mutex> guard(FLock);
    ++FCounts[name].second;
}

// Looking up an unseen name adds a pair of zeros, so a class that was never counted answers 0.
int TTestCounter::Created(const std::string& name)
{
    const std::lock_guard<std::mutex> guard(FLock);
    return FCounts[name].first;
}

// Both numbers are read under one lock, so they belong to the same moment: 3 created and 2
// destroyed answer 1.
int TTestCounter::Live(const std::string& name)
{
    const std::lock_guard<std::mutex> guard(FLock);
    return FCounts[name].first - FCounts[name].second;
}

void TPluginTest::TearDown()
{
    // The machine stays: a process creates one, and it ends with the process.
    TJvmTest::TearDown();
}

TJvmSettings TPluginTest::WithApps(const std::vector<std::string>& factories)
{
    TJvmSettings settings;
    settings.ClassPath = {OJ_GLOBALS_JAR, OJ_APPS_JAR, OJ_API_JAR};
    int number = 0;
    // Numbers start at 1: factories "a" and "b" become the values "server1" and "server2". An
    // empty list adds no value.
    for (const std::string& factory : factories)
        settings.AppValues += "\"server" + std::to_string(++number) + "\"=\"" + factory + "\"\n";
    return settings;
}

void TPluginTest::Load(const TJvmSettings& settings, bool initialize)
{
    Configure(settings);
    // The plug-in keeps a log of its own in the same folder, and its own
    // registry layer, which finds the file this way.
    OmStopLogging();
    ::setenv("OMBREL_REGISTRY", Sandbox.RegFile().c_str(), 1);
    // RTLD_NOW makes an unresolved symbol fail here and not at a later call; RTLD_LOCAL keeps the
    // plug-in's symbols from serving libraries loaded afterwards.
    Plugin = ::dlopen(OJ_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(Plugin, nullptr) << ::dlerror();
    // The counter goes in before initialisation, so that objects made during it can be counted.
    Fn<void(IOmObjectCounter*)>("OmAppPokeObjectCounter")(&Counter);
    if (initialize)
        Fn<void(IOmConfiguration*)>("OmAppInitialize2")(&Config);
}

void* TPluginTest::Symbol(const char* name)
{
    // On Linux dlsym takes a null handle as a search of the whole process, so an unopened plug-in
    // answers null here and Fn reports the name.
    return Plugin ? ::dlsym(Plugin, name) : nullptr;
}

IOmHostApp* TPluginTest::CreateApp(const char* name, IOmHostSession* session)
{
    char error[500] = {};
    IOmHostApp* app = Fn<IOmHostApp*(const char*, IOmHostSession*, void*, char*, int)>("OmAppCreateApp2")(
        name, session, nullptr, error, sizeof error);
    EXPECT_NE(app, nullptr) << error;
    return app;
}

void TPluginTest::ActFor(jint application)
{
    // The host lets an embedder without a server say so only under this variable.
    ::setenv("OMBREL_TEST_EMBEDDER_ACTS", "1", 1);
    JNIEnv* env = Env();
    const TUtJNILocalFrame frame(env, 8, true);
    const jclass acting = env->FindClass("com/ombrels/api/platform/Acting");
    ASSERT_NE(acting, nullptr);
    env->CallStaticVoidMethod(acting, env->GetStaticMethodID(acting, "NativeEmbedderActsFor", "(I)V"), application);
    ASSERT_FALSE(env->ExceptionCheck());
}

JNIEnv* TPluginTest::Env()
{
    JavaVM* vm = CreatedJavaVM(OJ_JVM_PATH);
    if (!vm)
        return nullptr;
    JNIEnv* env = nullptr;
    // A thread that is already attached gets its environment from GetEnv. Others attach as
    // daemons, because DestroyJavaVM waits for attached threads that are not.
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_2) != JNI_OK &&
        vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), nullptr) != JNI_OK)
        return nullptr;
    return env;
}

int TPluginTest::CountLog(const std::string& category, const std::string& level, const std::string& prefix) const
{
    int count = 0;
    // The prefix is matched at position 0 only, and an empty one matches every message, which
    // counts all entries of the category and level.
    for (const om_test::TLogEntry& entry : Log(category))
        count += entry.Level == level && entry.Message.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
}

}  // namespace oj_test
