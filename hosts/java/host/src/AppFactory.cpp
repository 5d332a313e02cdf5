/*
 * Keeps the process's one factory of Java applications and answers the host's questions about them
 * by calling the Java factory objects. The first Get() starts the Java machine, notifies the
 * initialize event and loads one factory object for each configured class; a class that fails to
 * load is logged and left out. After that a question goes by application name through Find and Ask
 * to CallFactory, which turns a Java exception into a failure flag, so that the caller answers
 * with a fallback. CreateApplication makes the native peer first and lets the Java factory bind an
 * object to its handle. Destroy drops the factories before the machine and must come when nobody
 * uses the pointer from Get any more.
 */
#include "oj/AppFactory.h"

#include "oj/Application.h"
#include "oj/Variables.h"

#include "om/Expansion.h"
#include "om/HostConfiguration.h"
#include "om/RegistryKey.h"
#include "om/SystemLog.h"

#include <ace/Signal.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <utility>
#include <vector>

namespace {

const char kUnknownApp[] = " was called for an unknown app:  ";
// Room for every local reference of a question (checked JNI warns beyond it).
constexpr int kQuestionFrame = 8;

// Recursive because the thread that initialises the factory can enter Get() again, for example
// from a handler of the initialize event or through DoCreateApplication, and would otherwise
// deadlock on itself. Never freed, so it still works while the process's static objects are being
// destroyed.
std::recursive_mutex& FactoryLock()
{
    static std::recursive_mutex* lock = new std::recursive_mutex;
    return *lock;
}
// Set before initialisation starts, while gInitialized turns true only after it. Code that finds
// gInitialized false has to take FactoryLock before it may trust this pointer.
std::atomic<TOjAppFactory*> gFactory{nullptr};
std::atomic<bool> gInitialized{false};

void Count(bool create)
{
    if (IOmObjectCounter* counter = OjGetObjectCounter())
        create ? counter->CountCreate("TOjAppFactory") : counter->CountDestroy("TOjAppFactory");
}

std::string Context(const char* what, const TOjAppEntry& entry)
{
    return std::string("TOjAppFactoryBase invoking ") + what + "() on class " + entry.ClassName;
}

// Copies at most size - 1 bytes and pads with zeros: the buffer stays terminated.
void CopyBounded(char* buffer, size_t size, const std::string& text)
{
    // The size must be at least 1, as size - 1 would wrap at 0. With size 5 and the text "abcdef",
    // 4 bytes are copied and 1 zero follows; with "ab", 2 bytes and 3 zeros.
    const size_t length = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), length);
    std::memset(buffer + length, 0, size - length);
}

const char kAppsKey[] = "SOFTWARE\\Ombrel\\OmbrelServer\\JavaApps";
const std::string kAppsKeyName = std::string("HKEY_LOCAL_MACHINE\\") + kAppsKey;

// The values of the applications' key whose lower-cased names begin with
// `prefix`, as {name, expanded text}, in the configuration's order: what a
// log line names when an entry of the configuration fails.
std::vector<std::pair<std::string, std::string>> AppsValues(const std::string& prefix)
{
    std::vector<std::pair<std::string, std::string>> values;
    HKEY key = nullptr;
    try {
        // A key that cannot be opened gives an empty list: these values only enrich log lines, so
        // the caller goes on without them.
        key = TOmRegistryKey::OpenKey(HKEY_LOCAL_MACHINE, kAppsKey);
    } catch (const EExException&) {
        return values;
    }
    for (DWORD index = 0;; ++index) {
        char name[512];
        DWORD length = sizeof name;
        if (RegEnumValueA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        std::string lower(name, length);
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        DWORD type = 0;
        std::string data;
        std::string text;
        // The prefix is tested first, so data is read only for names that match. The lower-cased
        // copy serves that test alone; the read and the result use the name as it is written in
        // the registry.
        if (lower.compare(0, prefix.size(), prefix) != 0 ||
            !TOmRegistryKey::ReadData(key, std::string(name, length), type, data) ||
            !TOmRegistryKey::DataAsText(type, data.data(), data.size(), text))
            continue;
        OmExpandVariablesInPlace(text);
        values.emplace_back(std::string(name, length), std::move(text));
    }
    RegCloseKey(key);
    return values;
}

std::string NamedBy(const std::string& valueName)
{
    return "\"" + valueName + "\" of " + kAppsKeyName;
}

// Logs each class path entry that is not there, with the value that lists it.
void CheckClassPath()
{
    // Only logs: a missing entry does not stop the applications from being loaded.
    for (const auto& [name, text] : AppsValues("classpath")) {
        for (size_t start = 0; start < text.size();) {
            // The last entry has no ';' after it, so find gives npos and min turns that into the
            // text's end. For "a;b" the entries are [0,1) and [2,3); start then becomes 4, which
            // is past size 3, and the loop ends.
            const size_t end = std::min(text.find(';', start), text.size());
            std::string entry = text.substr(start, end - start);
            start = end + 1;
            std::replace(entry.begin(), entry.end(), '\\', '/');
            // "dir/*" stands for the jars in the folder.
            const std::string path = entry.ends_with("/*") ? entry.substr(0, entry.size() - 1) : entry;
            // With the error code, exists() does not throw but answers false on an error, so a
            // path that cannot be examined is logged as missing. Empty entries, as between two
            // semicolons, are skipped.
            std::error_code error;
            if (!entry.empty() && !std::filesystem::exists(path, error))
                OmLogError("TOjAppFactory", "Class path entry " + entry + ", listed by value " + NamedBy(name) +
                                                ", does not exist");
        }
    }
}

// Whether the pending exception says that the class is not there; it is
// cleared then.
bool TakeClassNotFound(JNIEnv* env)
{
    const jthrowable pending = env->ExceptionOccurred();
    if (!pending)
        return false;
    // FindClass and IsInstanceOf may not be called while an exception is pending, so it is taken
    // off first and thrown again below if it is of another kind.
    env->ExceptionClear();
    bool missing = false;
    for (const char* name : {"java/lang/NoClassDefFoundError", "java/lang/ClassNotFoundException"}) {
        const jclass type = env->FindClass(name);
        missing = missing || (type && env->IsInstanceOf(pending, type));
        env->DeleteLocalRef(type);
    }
    // Any other exception is put back, for the caller's CheckJavaException to report it.
    if (!missing)
        env->Throw(pending);
    env->DeleteLocalRef(pending);
    return missing;
}

void LogMissingFactory(const std::string& className, const std::string& classPath)
{
    std::string value = "?";
    std::string shown = className;
    std::replace(shown.begin(), shown.end(), '/', '.');
    // Searches for the registry value that named the class, so that the log can point to it. The
    // configured text may use dots while className uses slashes, so "a.b.C" is compared as
    // "a/b/C". If no value matches, the line shows "?" and the dotted class name.
    for (const auto& [name, text] : AppsValues("server")) {
        std::string configured = text;
        std::replace(configured.begin(), configured.end(), '.', '/');
        if (configured == className) {
            value = name;
            shown = text;
            break;
        }
    }
    OmLogError("TOjAppFactory", "Factory class " + shown + ", named by value " + NamedBy(value) +
                                    ", is in none of the jars searched: " +
                                    (classPath.empty() ? std::string("(the class path is empty)") : classPath));
}

// What GetLoginContextListSize answered last on this thread, per application.
struct TListSize {
    // One slot for each thread, not one for each application: sizing a second application replaces
    // what was remembered for the first.
    std::string Application;
    int Size = 0;
};
// GetLoginContextList gets a buffer without its size. The size that the same thread was told just
// before is the only bound it has, so other threads must not overwrite it.
thread_local TListSize tListSize;

}  // namespace

// --- TOjAppList ---------------------------------------------------------------

void TOjAppList::Add(TOjAppEntry entry)
{
    FLongestName = std::max(FLongestName, static_cast<int>(entry.Name.size()));
    FEntries.push_back(std::move(entry));
}

// Finds the first entry with the name, compared with case. The pointer leads into the list's own
// storage: use it up before the list is changed or destroyed.
const TOjAppEntry* TOjAppList::Find(const std::string& name) const
{
    const auto found =
        std::find_if(FEntries.begin(), FEntries.end(), [&](const TOjAppEntry& entry) { return entry.Name == name; });
    return found == FEntries.end() ? nullptr : &*found;
}

// --- TOjAppFactoryBase --------------------------------------------------------

TOjAppFactoryBase::~TOjAppFactoryBase()
{
    // The entries hold global references to Java objects, so they are dropped while the machine
    // still exists.
    FList = TOjAppList();
    // Null when initialisation never got as far as obtaining the machine.
    if (FJvm)
        TOjJvm::Destroy();
}

std::string TOjAppFactoryBase::GetAppName(int index) const
{
    return index >= 0 && index < FList.GetCount() ? FList.Get(index).Name : std::string();
}

bool TOjAppFactoryBase::HasApplication(const char* name) const
{
    return name && FList.Find(name);
}

// The word is the question's name for the log line about an unknown application; with a null word
// the miss is silent. A null name counts as unknown.
const TOjAppEntry* TOjAppFactoryBase::Find(const char* name, const char* word) const
{
    const TOjAppEntry* entry = name ? FList.Find(name) : nullptr;
    if (!entry && word)
        OmLogError("java_host", std::string(word) + kUnknownApp + (name ? name : ""));
    return entry;
}

// Calls a method of the entry's Java factory with the arguments that follow `failed`. When
// `failed` comes back true the exception has been handed to CheckJavaException and the result has
// no meaning, so callers look at the flag before they use the value.
jvalue TOjAppFactoryBase::CallFactory(JNIEnv* env, const TOjAppEntry& entry, const char* method,
                                      const char* signature, bool quiet, const char* context, bool& failed, ...)
{
    va_list arguments;
    va_start(arguments, failed);
    // The character after ')' is the return type and tells which member of the jvalue is filled:
    // "()Z" gives 'Z', and a signature ending in ")Ljava/lang/String;" gives 'L'.
    const char type = std::strchr(signature, ')')[1];
    const jvalue result = TUtJNIUtils::CallMethodV(env, entry.Factory->Get(), method, signature, type, arguments);
    va_end(arguments);
    // The check for a pending exception comes first, so the context text is put together only
    // after a throw.
    failed = env->ExceptionCheck() && TUtJNIUtils::CheckJavaException(env, context ? context : Context(method, entry),
                                                                      quiet, "application \"" + entry.Name + "\"");
    return result;
}

// The common path of the questions: find the entry, attach the thread, run the body. An unknown
// name returns the fallback before the machine is touched, and so does a thread that cannot be
// attached. The environment ends with this call, so the body must not keep its JNIEnv.
template <class TResult, class TBody>
TResult TOjAppFactoryBase::Ask(const char* name, const char* word, TResult fallback, TBody body)
{
    const TOjAppEntry* entry = Find(name, word);
    if (!entry)
        return fallback;
    const TOjEnv env(FJvm, FJvm->GetMainClassLoader());
    if (!env.IsValid())
        return fallback;
    return body(env.GetEnv(), *entry);
}

// False stands for an unknown application, a thread that could not be attached and a Java
// exception alike; the caller cannot tell these from a real "no".
bool TOjAppFactoryBase::CallBoolean(const char* name, const char* word, const char* method, bool quiet,
                                    const char* context)
{
    return Ask(name, word, false, [&](JNIEnv* env, const TOjAppEntry& entry) {
        bool failed = false;
        const jboolean answer = CallFactory(env, entry, method, "()Z", quiet, context, failed).z;
        return !failed && answer == JNI_TRUE;
    });
}

// Answers 0 for an unknown application, a failed attach or an exception, and passes quiet for
// every exception.
int TOjAppFactoryBase::CallInt(const char* name, const char* word, const char* method, const char* context)
{
    return Ask(name, word, 0, [&](JNIEnv* env, const TOjAppEntry& entry) {
        bool failed = false;
        const jint answer = CallFactory(env, entry, method, "()I", true, context, failed).i;
        return failed ? 0 : static_cast<int>(answer);
    });
}

bool TOjAppFactoryBase::GetRequiresImmediateAuthentication(const char* name)
{
    return CallBoolean(name, nullptr, "getRequiresImmediateAuthentication", false, nullptr);
}

bool TOjAppFactoryBase::GetShowStartupWorkingDialog(const char* name)
{
    // The log line for an unknown application carries this first name, not that of the Java
    // method.
    return CallBoolean(name, "GetDoesAppRequireWorkingDialogAtStartup", "getShowStartupWorkingDialog", false,
                       nullptr);
}

int TOjAppFactoryBase::GetMinSupportedProtocol(const char* name)
{
    return CallInt(name, "GetMinSupportedProtocol", "getMinSupportedProtocol", nullptr);
}

int TOjAppFactoryBase::GetPreferredProtocol(const char* name)
{
    return CallInt(name, nullptr, "getPreferredProtocol", nullptr);
}

bool TOjAppFactoryBase::GetRequiresSecureConnection(const char* name)
{
    // The last argument replaces the usual context, which names the method and class, in the
    // report of an exception.
    return CallBoolean(name, nullptr, "getRequiresSecureConnection", true, "fish");
}

std::string TOjAppFactoryBase::GetVersionText(const char* name)
{
    return Ask(name, nullptr, std::string(), [&](JNIEnv* env, const TOjAppEntry& entry) {
        bool failed = false;
        const auto text = static_cast<jstring>(
            CallFactory(env, entry, "getVersionText", "()Ljava/lang/String;", true, "fish", failed).l);
        std::string answer = failed ? std::string() : TUtJNIUtils::ToString(env, text);
        // No local frame is open here, unlike in the dialog and login questions, so the reference
        // is deleted by hand, after its text has been copied.
        env->DeleteLocalRef(text);
        return answer;
    });
}

// Both buffers must hold kDialogTextSize bytes. They are written only when the answer is true.
bool TOjAppFactoryBase::GetStartupWorkingDialog(const char* name, char* title, char* message)
{
    return Ask(name, "GetStartupWorkingDialogSpecs", false, [&](JNIEnv* jni, const TOjAppEntry& entry) {
        return GetStartupWorkingDialog(jni, entry, title, message);
    });
}

bool TOjAppFactoryBase::GetStartupWorkingDialog(JNIEnv* jni, const TOjAppEntry& entry, char* title, char* message)
{
    // Releases the dialog and its strings on every way out, the early returns included.
    const TUtJNILocalFrame frame(jni, kQuestionFrame, true);
    bool failed = false;
    const jobject dialog = CallFactory(jni, entry, "getStartupWorkingDialog", "()Lcom/ombrels/api/WorkingDialog;",
                                       false, nullptr, failed).l;
    if (failed)
        return false;
    if (!dialog) {
        OmLogError("java_host", "getStartupWorkingDialog() return null");
        return false;
    }
    // Gives no value when the method threw, which is different from an empty text: an empty title
    // is still copied to the client's buffer, a failed one ends the question.
    const auto ask = [&](const char* method) -> std::optional<std::string> {
        const auto text = static_cast<jstring>(
            TUtJNIUtils::CallMethod(jni, dialog, method, "()Ljava/lang/String;", 'L').l);
        if (TUtJNIUtils::CheckJavaException(jni, std::string("TOjAppFactoryBase invoking ") + method +
                                                     "() on WorkingDialog for class " + entry.ClassName))
            return std::nullopt;
        return TUtJNIUtils::ToString(jni, text);
    };
    const std::optional<std::string> titleText = ask("getTitle");
    if (!titleText)
        return false;
    const std::optional<std::string> messageText = ask("getMessage");
    if (!messageText)
        return false;
    // Copied only after both texts have been obtained, so a getMessage() that throws does not
    // leave a new title beside an old message.
    CopyBounded(title, kDialogTextSize, *titleText);
    CopyBounded(message, kDialogTextSize, *messageText);
    return true;
}

// Ask for the questions that hand the session's attributes to Java. The attributes must stay valid
// until it returns.
template <class TResult, class TBody>
TResult TOjAppFactoryBase::AskWithVariables(const char* name, const char* word, TResult fallback,
                                            IOmAttributes* attributes, TBody body)
{
    return Ask(name, word, fallback, [&](JNIEnv* env, const TOjAppEntry& entry) {
        // Opened before the variables are made, so it closes after their destructor has
        // invalidated the Java map, and the map's local reference is still good at that moment.
        const TUtJNILocalFrame frame(env, kQuestionFrame, true);
        // The map's question ends with this scope: the map is invalidated.
        TOjVariables variables(attributes, FJvm->GetMainClassLoader());
        // The map is null if Java could not make it; the body is run all the same and passes that
        // null on to the factory.
        return body(env, entry, variables.CreateJavaMap(env));
    });
}

// Asks the Java factory twice over one map: whether there is a login context, then for its name.
// The name buffer must hold kLoginContextNameSize bytes. It stays unwritten on false, and also on
// true when Java gives a null name, so the caller should set it beforehand.
bool TOjAppFactoryBase::HasLoginContext(const char* name, IOmAttributes* attributes, char* nameBuffer)
{
    return AskWithVariables(name, nullptr, false, attributes, [&](JNIEnv* env, const TOjAppEntry& entry, jobject map) {
        bool failed = false;
        const jboolean has = CallFactory(env, entry, "hasLoginContext", "(Lcom/ombrels/api/VariableMap;)Z", true,
                                         nullptr, failed, map).z;
        if (failed || has != JNI_TRUE)
            return false;
        const auto contextName = static_cast<jstring>(CallFactory(
            env, entry, "getLoginContextName", "(Lcom/ombrels/api/VariableMap;)Ljava/lang/String;", false, nullptr,
            failed, map).l);
        if (failed)
            return false;
        if (contextName)
            CopyBounded(nameBuffer, kLoginContextNameSize, TUtJNIUtils::ToString(env, contextName));
        return true;
    });
}

// Serves both the size question and the text question, so each of them calls into Java again. An
// unknown application and an exception both give an empty text.
std::string TOjAppFactoryBase::GetLoginContext(const char* name, IOmAttributes* attributes)
{
    return AskWithVariables(name, "GetLoginContextList", std::string(), attributes,
                            [&](JNIEnv* env, const TOjAppEntry& entry, jobject map) {
                                bool failed = false;
                                const auto context = static_cast<jstring>(
                                    CallFactory(env, entry, "getLoginContext",
                                                "(Lcom/ombrels/api/VariableMap;)Ljava/lang/String;", false, nullptr,
                                                failed, map).l);
                                return failed ? std::string() : TUtJNIUtils::ToString(env, context);
                            });
}

// The size includes the terminating zero: "abc" gives 4, and an unknown application gives 1. It is
// kept for the GetLoginContextList call that is expected next on this thread.
int TOjAppFactoryBase::GetLoginContextListSize(const char* name, IOmAttributes* attributes)
{
    const int size = static_cast<int>(GetLoginContext(name, attributes).size()) + 1;
    tListSize = {name ? name : "", size};
    return size;
}

// Java is asked anew, so the text may have grown since it was sized. If the size told was 4 and
// the text is now "abcdef", 3 characters and a zero are written and 7 is returned. Without a size
// for this application on this thread the room is 1 and only the zero is written, so the buffer
// needs at least one byte.
int TOjAppFactoryBase::GetLoginContextList(const char* name, IOmAttributes* attributes, char* buffer)
{
    const std::string context = GetLoginContext(name, attributes);
    const bool sized = name && tListSize.Application == name;
    const size_t room = sized ? static_cast<size_t>(std::max(tListSize.Size, 1)) : 1;
    const size_t length = std::min(context.size(), room - 1);
    std::memcpy(buffer, context.data(), length);
    buffer[length] = '\0';
    // The size that the whole text needs, not the number of bytes written; a result above the size
    // told earlier means that the text was cut.
    return static_cast<int>(context.size()) + 1;
}

// --- TOjAppFactory ------------------------------------------------------------

TOjAppFactory* TOjAppFactory::Get()
{
    // The acquire pairs with the release in TMarkInitialized: a thread that reads true here also
    // sees the list that the initialising thread filled, without taking the lock.
    if (gInitialized.load(std::memory_order_acquire))
        return gFactory.load();
    // Other threads wait here until initialisation has ended. The initialising thread passes, as
    // the lock is recursive, and gets the partly loaded factory below.
    const std::lock_guard<std::recursive_mutex> guard(FactoryLock());
    if (TOjAppFactory* factory = gFactory.load())
        return factory;  // initialised, or being initialised by this thread
    auto* factory = new TOjAppFactory;
    // Published before NotifyInitialize, so that a nested Get() finds this factory instead of
    // making a second one.
    gFactory.store(factory);
    // Its destructor runs on a throw as well, so initialisation is attempted once: later calls
    // return this same factory until Destroy removes it.
    struct TMarkInitialized {
        ~TMarkInitialized() { gInitialized.store(true, std::memory_order_release); }
    } mark;
    factory->NotifyInitialize();
    return factory;
}

// Clears the flag first, which sends new callers of Get() to the lock, where they wait. Pointers
// handed out earlier dangle afterwards. A later Get() builds a new factory; without a factory the
// delete does nothing.
void TOjAppFactory::Destroy()
{
    const std::lock_guard<std::recursive_mutex> guard(FactoryLock());
    gInitialized.store(false);
    delete gFactory.exchange(nullptr);
    OjLogDroppedPosts();
}

// Exists independently of the factory, so a library can register before the first Get(). An entry
// added after initialisation is not called for that factory.
TOmEvent<>& TOjAppFactory::GetInitializeEvent()
{
    static TOmEvent<>* event = new TOmEvent<>;  // libraries remove their entries at unload
    return *event;
}

TOjAppFactory::TOjAppFactory()
{
    Count(true);
}

TOjAppFactory::~TOjAppFactory()
{
    Count(false);
}

// The order matters: block the signals, get the machine, attach this thread, notify, then load. It
// runs under FactoryLock, so handlers and Java constructors that wait for another thread which
// needs Get() would hang.
void TOjAppFactory::NotifyInitialize()
{
    // The machine's threads inherit the mask: the signals stay the server's.
    ACE_Sig_Set blocked;
    for (int signal = 38; signal <= 45; ++signal)
        blocked.sig_add(signal);
    // Holds until the function returns, so threads that the factories' constructors start from
    // this thread inherit the mask as well; the old mask then comes back.
    const ACE_Sig_Guard signalGuard(&blocked);

    FJvm = TOjJvm::Get();
    const TOjEnv env(FJvm, FJvm->GetMainClassLoader());
    if (!env.IsValid())
        throw EExException("Could not attach thread to JVM.");
    // The handlers run with the machine ready but before the configuration is read, so they find
    // no application in the list yet.
    GetInitializeEvent().Notify();
    const TOjHostConfiguration configuration;
    CheckClassPath();
    // Applications are numbered in this order, which GetAppName's index follows; a class that
    // failed to load takes no number.
    for (const std::string& className : configuration.GetApplications())
        LoadFactory(env.GetEnv(), className, configuration.GetClassPath());
}

// Each failure is logged and returns without an entry, so one broken class does not keep the
// others from being served.
void TOjAppFactory::LoadFactory(JNIEnv* env, const std::string& className, const std::string& classPath)
{
    // Three references live until the end: the class, the factory object and the application's
    // name.
    const TUtJNILocalFrame frame(env, 3, true);
    const jclass type = env->FindClass(className.c_str());
    // A missing class gets its own message, with the registry value and the jars searched. Any
    // other failure, such as a static initialiser that throws, is still pending and goes to the
    // check below.
    if (!type && TakeClassNotFound(env)) {
        LogMissingFactory(className, classPath);
        return;
    }
    if (TUtJNIUtils::CheckJavaException(env, "TOjAppFactory finding factory class " + className) || !type)
        return;
    const jmethodID constructor = env->GetMethodID(type, "<init>", "()V");
    if (TUtJNIUtils::CheckJavaException(env, "TOjAppFactory locating default constructor for class " + className) ||
        !constructor)
        return;
    const jobject factory = env->NewObject(type, constructor);
    if (TUtJNIUtils::CheckJavaException(env, "TOjAppFactory instantiating class " + className) || !factory)
        return;
    const jmethodID getName = env->GetMethodID(type, "getApplicationName", "()Ljava/lang/String;");
    if (TUtJNIUtils::CheckJavaException(env, "TOjAppFactory locating getApplicationName() on class " + className) ||
        !getName) {
        OmLogWarning("TOjAppFactory", "Could not find getApplicationName() method in class " + className);
        return;
    }
    const auto name = static_cast<jstring>(env->CallObjectMethod(factory, getName));
    if (TUtJNIUtils::CheckJavaException(env, "TOjAppFactory invoking getApplicationName() on class " + className))
        return;
    JavaVM* vm = nullptr;
    env->GetJavaVM(&vm);
    std::string appName = TUtJNIUtils::ToString(env, name);
    // Look-ups find the first entry of a name: the second is never served.
    const TOjAppEntry* first = FList.Find(appName);
    // A duplicate is still added: it counts in the list and its index gives its name, but look-ups
    // by name end at the first entry.
    if (first)
        OmLogWarning("TOjAppFactory", "Application " + appName + " of class " + className +
                                          " is already served by class " + first->ClassName +
                                          ", which keeps the name");
    // The global reference keeps the factory object after the local frame closes. `first` points
    // into the list, so it is used up before Add changes that list. A duplicate gets no handles,
    // as no application is created through it.
    FList.Add({std::move(appName), className, TOjGlobalRef::Create(env, factory, vm),
               first ? nullptr : OjNewApplicationHandles()});
}

// True only if checkMemory() answered true without throwing; a machine that is absent or a method
// that cannot be found counts as a failed check.
bool TOjAppFactory::CheckMemory()
{
    const TOjEnv env(FJvm, FJvm ? FJvm->GetMainClassLoader() : nullptr);
    if (!env.IsValid()) {
        OmLogError("java_host", "TOjApplication found corrupt Java environment.");
        return false;
    }
    JNIEnv* jni = env.GetEnv();
    const TUtJNILocalFrame frame(jni, 1, false);
    const jclass globals = jni->FindClass("com/ombrels/api/JavaGlobals");
    if (TUtJNIUtils::CheckJavaException(jni, "TOjApplication finding JavaGlobals") || !globals) {
        OmLogError("java_host", "Couldn't find com.ombrels.api.JavaGlobals class");
        return false;
    }
    const jmethodID check = jni->GetStaticMethodID(globals, "checkMemory", "()Z");
    if (TUtJNIUtils::CheckJavaException(jni, "TOjApplication finding JavaGlobals.checkMemory") || !check) {
        OmLogError("java_host", "Couldn't find JavaGlobals.checkMemory() method");
        return false;
    }
    // A throw can also end here, as the value means nothing then, so a pending exception is
    // cleared before returning to native code.
    if (jni->CallStaticBooleanMethod(globals, check) != JNI_TRUE) {
        jni->ExceptionClear();
        return false;
    }
    return !TUtJNIUtils::CheckJavaException(jni, "TOjApplication executing JavaGlobals.checkMemory");
}

IOmHostApp* TOjAppFactory::CreateApplication(const char* name, IOmHostSession* session,
                                             IOmServerEventHandlerProvider* context)
{
    // A silent look-up: for an unknown name the null result is the only sign.
    const TOjAppEntry* entry = Find(name, nullptr);
    if (!entry)
        return nullptr;
    return DoCreateApplication(entry->Factory->Get(), entry->Name, session, context);
}

IOmHostApp* TOjAppFactory::DoCreateApplication(jobject factory, const std::string& name, IOmHostSession* session,
                                               IOmServerEventHandlerProvider* context)
{
    // Called for its effect, not its result: it makes sure that initialisation has finished, or is
    // running on this very thread.
    Get();
    const TOjEnv env(FJvm, FJvm->GetMainClassLoader());
    if (!env.IsValid())
        return nullptr;
    JNIEnv* jni = env.GetEnv();
    const TUtJNILocalFrame frame(jni, kQuestionFrame, false);
    const jclass type = jni->GetObjectClass(factory);
    if (TUtJNIUtils::CheckJavaException(jni, "TOjApplication getting factory class for application " + name) ||
        !type)
        return nullptr;
    const jmethodID create = jni->GetMethodID(type, "createApplication", "(I)Lcom/ombrels/api/Application;");
    if (TUtJNIUtils::CheckJavaException(
            jni, "TOjApplication finding createApplication() method in factory class for application " + name) ||
        !create)
        return nullptr;
    // The factory object comes from the caller, so the name need not be in the list; the
    // application is then made without handles.
    const TOjAppEntry* entry = FList.Find(name);
    auto* application = new TOjApplication(session, context, entry ? entry->Handles : nullptr, name);
    const TOjServerCall serverCall;
    // While the Java constructor runs, this thread acts for the new session, so calls on its
    // objects count as the session's own. The destructor restores the session that the thread
    // acted for before, also when the start fails.
    const TOjActing acting(application->GetLink()->GetSerial());
    // The returned object is ignored. What counts is that the Java object bound itself to the peer
    // through the handle, which GetJavaObject() shows below.
    jni->CallObjectMethod(factory, create, static_cast<jint>(application->GetHandle()));
    // An application that failed or never bound itself goes at once, and the
    // client is told so: a second try would run its constructor again.
    if (TUtJNIUtils::CheckJavaException(jni, "TOjApplication creating application " + name) ||
        !application->GetJavaObject()) {
        // Gives up the peer just made; it must not be touched after this. Failures before the peer
        // existed return null, whereas this one throws, so callers have to handle both.
        application->Release();
        throw EOjStartFailure(("The application " + name + " failed to start.").c_str());
    }
    // Asked for on the same thread after createApplication has returned, so a loader that the
    // application's own start put in place is the one kept.
    application->SetClassLoader(jni, FJvm->GetThreadClassLoader(jni));
    return application;
}
