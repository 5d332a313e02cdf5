/*
 * Answers the Java settings classes from two configurations that the host sets, one for the server
 * and one for the user manager. Each native takes its own reference to the current configuration,
 * reads the value into a buffer that grows when the value is too long, and returns it as a Java
 * string. Without a configuration the caller's default comes back. The natives are tied to their
 * Java classes by static registration objects.
 */
#include "oj/Settings.h"

#include "oj/Natives.h"

#include "om/Holders.h"

#include <mutex>
#include <vector>

namespace {

// A native reads the configuration under its own reference.
template <class T>
class TKeptConfiguration {
public:
    void Set(T* configuration)
    {
        // Declared before the lock guard, so after the swap the previous configuration is let go
        // only once the lock is free. Its release may run foreign code, which should not happen
        // under FLock. Null is a valid argument and clears the slot.
        TOmRefHolder<T> kept(configuration);
        const std::lock_guard<std::mutex> guard(FLock);
        FConfiguration.Swap(kept);
    }
    TOmRefHolder<T> Get()
    {
        // The returned copy is made before the guard ends, so a Set on another thread cannot drop
        // the configuration between the read and the new reference.
        const std::lock_guard<std::mutex> guard(FLock);
        return FConfiguration;
    }

private:
    std::mutex FLock;
    TOmRefHolder<T> FConfiguration;
};

TKeptConfiguration<IOmConfiguration> gServerConfiguration;
TKeptConfiguration<IOmAppConfiguration> gUserManagerConfiguration;

jstring JNICALL AppSettingsGetSetting(JNIEnv* env, jclass, jstring application, jstring key, jboolean expand,
                                      jstring defaultValue)
{
    try {
        const std::string fallback = TUtJNIUtils::ToString(env, defaultValue);
        const TOmRefHolder<IOmConfiguration> configuration = gServerConfiguration.Get();
        if (!configuration)
            return TUtJNIUtils::NewString(env, fallback);
        const std::string app = TUtJNIUtils::ToString(env, application);
        const std::string name = TUtJNIUtils::ToString(env, key);
        // A long value takes a second round into a buffer of exactly its size.
        std::vector<char> buffer(32, '\0');
        // Reads the buffer's present size at each call, so the same lambda serves both rounds.
        const auto read = [&] {
            return configuration->GetAppValueText(app.c_str(), name.c_str(), fallback.c_str(), expand ? 1 : 0,
                                                  buffer.data(), static_cast<int>(buffer.size()));
        };
        // A result of 33 does not fit the first 32 bytes and leads to a second read into 33; a
        // result of 32 counts as fitting.
        if (const int needed = read(); needed > static_cast<int>(buffer.size())) {
            buffer.assign(static_cast<size_t>(needed), '\0');
            read();
        }
        // Ends the text whatever the read left in the last byte, so NewString cannot run past the
        // buffer.
        buffer.back() = '\0';
        return TUtJNIUtils::NewString(env, buffer.data());
    } catch (...) {
        // A C++ exception must not cross into the Java machine, so Java gets null instead.
        return nullptr;
    }
}

jstring JNICALL UserManagerGetSetting(JNIEnv* env, jclass, jstring application, jstring section, jstring key,
                                      jboolean expand, jstring defaultValue)
{
    try {
        const std::string fallback = TUtJNIUtils::ToString(env, defaultValue);
        const TOmRefHolder<IOmAppConfiguration> configuration = gUserManagerConfiguration.Get();
        if (!configuration)
            return TUtJNIUtils::NewString(env, fallback);
        const std::string app = TUtJNIUtils::ToString(env, application);
        const std::string part = TUtJNIUtils::ToString(env, section);
        const std::string name = TUtJNIUtils::ToString(env, key);
        // Rounds grow to what the value needs plus 16 until it fits.
        std::vector<char> buffer(32, '\0');
        for (;;) {
            // Takes the section before the application, while the Java method passes the
            // application first.
            const int needed = configuration->GetAppSectionValue(part.c_str(), app.c_str(), name.c_str(),
                                                                 fallback.c_str(), expand ? 1 : 0, buffer.data(),
                                                                 static_cast<int>(buffer.size()));
            if (needed <= static_cast<int>(buffer.size()))
                break;
            // A result of 50 makes a buffer of 66 bytes. The spare room lets a value that grows a
            // little between two rounds still fit, instead of costing another round.
            buffer.assign(static_cast<size_t>(needed) + 16, '\0');
        }
        buffer.back() = '\0';
        return TUtJNIUtils::NewString(env, buffer.data());
    } catch (...) {
        return nullptr;
    }
}

// JNI binds by name and descriptor and does not compare them with the C++ function, so the
// descriptor must follow the parameters after the class argument: two strings, the Z for expand,
// then the default.
JNINativeMethod kAppSettingsBase[] = {
    {const_cast<char*>("BaseGetSetting"),
     const_cast<char*>("(Ljava/lang/String;Ljava/lang/String;ZLjava/lang/String;)Ljava/lang/String;"),
     reinterpret_cast<void*>(&AppSettingsGetSetting)},
};

// The same Java name as above, with one more string for the section between application and key.
JNINativeMethod kUserManagerSettingsBase[] = {
    {const_cast<char*>("BaseGetSetting"),
     const_cast<char*>("(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;ZLjava/lang/String;)Ljava/lang/String;"),
     reinterpret_cast<void*>(&UserManagerGetSetting)},
};

// A static object, so its constructor runs during static initialization. The last argument is the
// number of rows and has to grow with the table.
const TOjNativeRegistration kAppSettingsRegistration("com/ombrels/api/platform/AppSettingsBase", kAppSettingsBase,
                                                     1);
const TOjNativeRegistration kUserManagerSettingsRegistration("com/ombrels/api/platform/UserManagerSettingsBase",
                                                             kUserManagerSettingsBase, 1);

}  // namespace

void OjSetServerConfiguration(IOmConfiguration* configuration)
{
    gServerConfiguration.Set(configuration);
}

void OjSetUserManagerConfiguration(IOmAppConfiguration* configuration)
{
    gUserManagerConfiguration.Set(configuration);
}
