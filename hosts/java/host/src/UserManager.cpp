/*
 * Lets native callers ask an application's Java user manager class for passwords and
 * authentication. Callers first create a handle, which also installs the configuration the Java
 * side reads, and pass it to each later call, where it is checked against the set of live handles.
 * Each request builds a fresh TUserManagerCall, which attaches the thread, finds the configured
 * class and makes a new instance, so no Java state is kept here between requests. Java exceptions
 * are turned into result codes. Destroying the last handle clears the configuration.
 */
#include "oj/UserManager.h"

#include "oj/AppFactory.h"
#include "oj/Settings.h"
#include "oj/Variables.h"

#include "om/AppSettings.h"
#include "om/Expansion.h"
#include "om/SystemLog.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>

namespace {

// Stands in the block of each live handle and is overwritten with 0 just before the block is
// freed.
constexpr uint32_t kMagic = 0xABACAB;
// Room for every local reference of a call (checked JNI warns beyond it).
constexpr int kCallFrame = 16;
// Application, user, password, context and variables, in the order OjUmAuthenticate passes them.
const char kAuthenticateSignature[] =
    "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Lcom/ombrels/api/VariableMap;)I";
const char kGetPasswordSignature[] = "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;";
const char kGetPassword2Signature[] =
    "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Lcom/ombrels/api/VariableMap;)Ljava/lang/String;";

// Live handles: the magic number alone would accept a freed block.
struct THandles {
    std::mutex Lock;
    std::set<void*> Live;
};

THandles& Handles()
{
    static THandles* handles = new THandles;  // handles may be checked until the process ends
    return *handles;
}

// Membership is tested before the magic number, so a pointer that is not in the set is never
// dereferenced. The lock ends on return, but the callers do not read the block afterwards.
bool IsLive(void* handle)
{
    if (!handle)
        return false;
    const std::lock_guard<std::mutex> guard(Handles().Lock);
    return Handles().Live.count(handle) != 0 && *static_cast<uint32_t*>(handle) == kMagic;
}

// The application's class in JNI form; "" (logged) when none is configured.
std::string UserManagerClass(const std::string& application)
{
    TOjAppSettings settings(application, "UserManagerJava", TOmRegistryKey::QueryOnly);
    std::string name;
    if (!settings.GetValue("class", name)) {
        OmLogError("<none>", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\" + application +
                                 "\\UserManagerJava:class is not set in the registry.");
        return {};
    }
    // Variables are expanded before the dots are replaced, so dots that come out of a variable are
    // converted too: "my.pkg.Users" becomes "my/pkg/Users", the form FindClass wants.
    name = OmExpandVariables(name);
    std::replace(name.begin(), name.end(), '.', '/');
    return name;
}

// The machine with the host's natives registered, the calling thread attached:
// the user manager may be the first to need it.
TOjJvm* Machine()
{
    // Called for its effect, and its result is dropped. It has to come before the machine is
    // fetched, since nothing else may have set up the host yet.
    TOjAppFactory::Get();
    TOjJvm* jvm = TOjJvm::Get();
    jvm->AttachServerThread();
    return jvm;
}

// One call: the calling thread's environment, a local frame, a new instance of
// the application's class and the method's identifier.
class TUserManagerCall {
public:
    // The initializers depend on each other in the order of the fields: the frame needs the
    // environment, and the environment needs the machine. An invalid environment throws; a class
    // that cannot be found or instantiated only leaves the instance null, so callers test
    // GetInstance() before anything else.
    explicit TUserManagerCall(const char* application)
        : FJvm(Machine()),
          FEnv(FJvm, FJvm->GetMainClassLoader()),
          FFrame(Jni(), kCallFrame, true),
          FClassName(UserManagerClass(application))
    {
        JNIEnv* env = Jni();
        FClass = env->FindClass(FClassName.c_str());
        // The exception check stands before the null check, so a pending exception is dealt with
        // even though FClass is null; further JNI calls with one pending are not allowed.
        if (TUtJNIUtils::CheckJavaException(env, "OjUserManager finding user manager class: " + FClassName) ||
            !FClass)
            return;
        const jmethodID constructor = env->GetMethodID(FClass, "<init>", "()V");
        if (TUtJNIUtils::CheckJavaException(
                env, "OjUserManager locating default constructor for user manager class " + FClassName) ||
            !constructor)
            return;
        const jobject instance = env->NewObject(FClass, constructor);
        if (!TUtJNIUtils::CheckJavaException(env, "OjUserManager instantiating user manager class " + FClassName))
            FInstance = instance;
    }

    JNIEnv* Jni() const
    {
        // Also guards the constructor, whose frame is opened through this method.
        if (!FEnv.IsValid())
            throw EExException("Could not attach thread to JVM.");
        return FEnv.GetEnv();
    }
    jobject GetInstance() const { return FInstance; }
    const std::string& GetClassName() const { return FClassName; }
    TOjJvm* GetJvm() const { return FJvm; }

    // The method's identifier, or null after a reported exception (silent for
    // a missing method when `quiet`).
    jmethodID Method(const char* name, const char* signature, const std::string& context, bool quiet) const
    {
        // Needs a class that was found, so it may be called only after GetInstance() gave an
        // object.
        const jmethodID method = Jni()->GetMethodID(FClass, name, signature);
        return TUtJNIUtils::CheckJavaException(Jni(), context, quiet) ? nullptr : method;
    }

private:
    TOjJvm* FJvm;
    TOjEnv FEnv;
    // Declared after FEnv and so destroyed before it: the frame's references go while the
    // environment is still in place.
    TUtJNILocalFrame FFrame;
    std::string FClassName;
    // Like FInstance a local reference of the frame, valid only as long as this object lives.
    jclass FClass = nullptr;
    jobject FInstance = nullptr;
};

// getPassword's and getPassword2's answer: 0 for none, else the length plus
// one, copied with its terminator when that fits.
int AnswerPassword(JNIEnv* env, jstring answer, bool failed, char* buffer, int size)
{
    // After an exception the returned reference means nothing, so the failure flag decides first.
    if (failed || !answer)
        return 0;
    const TOjSecret password(TUtJNIUtils::ToString(env, answer, true));
    // For "abc" this is 4: a size of 4 gets the text and its terminator, while a size of 3 leaves
    // the buffer untouched and still returns 4, so the caller can come back with more room. An
    // empty password gives 1 and so differs from none.
    const int needed = static_cast<int>(password.Get().size()) + 1;
    if (buffer && needed <= size)
        std::memcpy(buffer, password.Get().c_str(), static_cast<size_t>(needed));
    return needed;
}

}  // namespace

void* OjUmCreateUserManager2(IOmAppConfiguration* configuration)
{
    auto* handle = new uint32_t(kMagic);
    // Held over both steps, so a concurrent destroy of the last handle cannot clear the
    // configuration that is just being installed. The live handles share one configuration, and
    // the newest creation replaces it for them all.
    const std::lock_guard<std::mutex> guard(Handles().Lock);
    OjSetUserManagerConfiguration(configuration);
    Handles().Live.insert(handle);
    return handle;
}

void* OjUmCreateUserManagerAuthenticator(const char* application, IOmAppConfiguration* configuration)
{
    {
        // A trial call whose instance is thrown away. The inner block closes its frame before the
        // handle is made, and a null result leaves the present configuration as it was.
        const TUserManagerCall call(application ? application : "");
        if (!call.GetInstance() ||
            !call.Method("authenticate", kAuthenticateSignature,
                         "OjUserManager locating authenticate() in class " + call.GetClassName(), true))
            return nullptr;
    }
    return OjUmCreateUserManager2(configuration);
}

void OjUmDestroyUserManager(void* handle)
{
    const std::lock_guard<std::mutex> guard(Handles().Lock);
    // Null, unknown and already destroyed handles are not in the set and end here, before the
    // block is touched.
    if (Handles().Live.erase(handle) == 0)
        return;
    *static_cast<uint32_t*>(handle) = 0;
    delete static_cast<uint32_t*>(handle);
    // The last user manager gives the server's configuration back.
    if (Handles().Live.empty())
        OjSetUserManagerConfiguration(nullptr);
}

int OjUmGetPassword(void* handle, const char* application, const char* user, char* buffer, int size)
{
    // Returns -1 for a bad handle or missing names, 0 when there is no password to give, and
    // otherwise the size needed with the terminator.
    if (!IsLive(handle) || !application || !user)
        return -1;
    const TUserManagerCall call(application);
    if (!call.GetInstance())
        return 0;
    // Quiet, because a class without this method counts as one that gives no passwords.
    const jmethodID method = call.Method("getPassword", kGetPasswordSignature,
                                         "OjUserManager locating getPassword() in class " + call.GetClassName(), true);
    if (!method)
        return 0;
    JNIEnv* env = call.Jni();
    const auto answer = static_cast<jstring>(env->CallObjectMethod(
        call.GetInstance(), method, TUtJNIUtils::NewString(env, application), TUtJNIUtils::NewString(env, user)));
    // Checked before the answer is used, as AnswerPassword needs to know whether the call failed.
    const bool failed =
        TUtJNIUtils::CheckJavaException(env, "OjUserManager calling getPassword() in class " + call.GetClassName());
    return AnswerPassword(env, answer, failed, buffer, size);
}

int OjUmGetPassword2(void* handle, const char* application, const char* user, const char* context,
                     IOmAttributes* attributes, char* buffer, int size)
{
    if (!IsLive(handle)) {
        OmLogError("<none>", "OjUserManager's OmUmGetPassword2 - bad magic\n");
        return -1;
    }
    // Unlike these two, a missing context is allowed and reaches Java as an empty string.
    if (!application || !user) {
        OmLogError("<none>", "OjUserManager's OmUmGetPassword2 - no app name or user name?\n");
        return -1;
    }
    const TUserManagerCall call(application);
    if (!call.GetInstance())
        return 0;
    const jmethodID method = call.Method("getPassword2", kGetPassword2Signature,
                                         "OjUserManager locating getPassword2() in class " + call.GetClassName(), true);
    if (!method)
        return 0;
    JNIEnv* env = call.Jni();
    // Declared after the call object and so destroyed before it. Its destructor invalidates the
    // Java map while the thread still has its environment and frame, which means Java code can use
    // the map only until this request ends.
    TOjVariables variables(attributes, call.GetJvm()->GetMainClassLoader());
    const auto answer = static_cast<jstring>(env->CallObjectMethod(
        call.GetInstance(), method, TUtJNIUtils::NewString(env, application), TUtJNIUtils::NewString(env, user),
        TUtJNIUtils::NewString(env, context ? context : ""), variables.CreateJavaMap(env)));
    const bool failed =
        TUtJNIUtils::CheckJavaException(env, "OjUserManager calling getPassword2() in class " + call.GetClassName());
    return AnswerPassword(env, answer, failed, buffer, size);
}

int OjUmAuthenticate(void* handle, const char* application, const char* user, const char* password,
                     const char* context, IOmAttributes* attributes)
{
    // Here 0 stands for a bad handle, a missing application, and a class or method that fails; -1
    // is a missing user and -2 a missing password. Any other result is what the Java method
    // answered, passed on unchanged, so Java can return these same numbers itself.
    if (!IsLive(handle)) {
        OmLogError("<none>", "OjUserManager's OmUmAuthenticate - bad magic\n");
        return 0;
    }
    if (!application) {
        OmLogError("<none>", "OjUserManager's OmUmAuthenticate - no user manager or app name?\n");
        return 0;
    }
    if (!user) {
        OmLogError("<none>", "OjUserManager's OmUmAuthenticate - no user name?\n");
        return -1;
    }
    if (!password) {
        OmLogError("<none>", "OjUserManager's OmUmAuthenticate - no password?\n");
        return -2;
    }
    const TUserManagerCall call(application);
    if (!call.GetInstance()) {
        OmLogError("UserManagerJava", "Unable to locate user manager class " + call.GetClassName() +
                                          " for application " + application);
        return 0;
    }
    const std::string where = " in class " + call.GetClassName() + " for application " + application;
    // Not quiet, unlike the trial in OjUmCreateUserManagerAuthenticator: a missing method is
    // reported at this point.
    const jmethodID method =
        call.Method("authenticate", kAuthenticateSignature, "OjUserManager locating authenticate()" + where, false);
    if (!method)
        return 0;
    JNIEnv* env = call.Jni();
    TOjVariables variables(attributes, call.GetJvm()->GetMainClassLoader());
    const jint answer = env->CallIntMethod(
        call.GetInstance(), method, TUtJNIUtils::NewString(env, application), TUtJNIUtils::NewString(env, user),
        TUtJNIUtils::NewString(env, password, true), TUtJNIUtils::NewString(env, context ? context : ""),
        variables.CreateJavaMap(env));
    // A JNI call that ended in an exception returns no usable number, so the answer is dropped.
    if (TUtJNIUtils::CheckJavaException(env, "OjUserManager calling authenticate()" + where))
        return 0;
    return answer;
}
