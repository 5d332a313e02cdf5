/*
 * Keeps the server's table of applications and the host libraries that serve them. The singleton's
 * constructor loads the shared libraries in the applications folder; each is initialised, asked
 * for its names and forms, and entered in the tables only if that succeeds. A question or a
 * creation finds its library by application name, with a new scan of the folder when the name is
 * unknown, and calls the host's exported function, often with a fallback when it is absent. Worker
 * threads run the hosts' start and end hooks through a per-thread record, and Destroy finalises
 * the hosts before it deletes the factory.
 */
#include "om/AppFactory.h"

#include "om/Configuration.h"
#include "om/ConsoleOutput.h"
#include "om/Exceptions.h"
#include "om/ProtocolFactory.h"
#include "om/SystemLog.h"
#include "om/Thread.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <type_traits>

namespace {

constexpr char Category[] = "AppFactory";
// The size of the working-dialog and login-context buffers, terminator included.
constexpr int32_t TextBufferSize = 501;
// The creation functions are told this whole size, so unlike the text buffers the terminator has
// to fit inside it: at most 499 characters of error text remain.
constexpr int32_t ErrorBufferSize = 500;

using TVoidFunction = void (*)();
using TInitialize2Function = void (*)(IOmConfiguration*);
using TManagementFunction = void (*)(IOmMibNode*);
using TCountFunction = int32_t (*)();
using TNoteFunction = void (*)(const char*);
using TNameFunction = void (*)(int32_t, char*);
using TAppCountFunction = int32_t (*)(const char*);
using TFormFunction = void (*)(const char*, int32_t, char*);
using TProtocolsFunction = void (*)(const char*, int32_t*, int32_t*);
using TWorkingDialogFunction = int32_t (*)(const char*, char*, char*);
using TLoginContextFunction = int32_t (*)(const char*, IOmAttributes*, char*);
using TListSizeFunction = int32_t (*)(const char*, IOmAttributes*);
using TListFunction = void (*)(const char*, IOmAttributes*, char*);
using TVersionSetter = int32_t (*)(void*, const char*);
using TVersionFunction = int32_t (*)(const char*, TVersionSetter, void*);
using TCreate4Function = void (*)(IOmHostApp**, const char*, IOmHostSession*, TOmAppSessionContext*, char*, int32_t,
                                  const char*);
using TCreate3Function = IOmHostApp* (*)(const char*, IOmHostSession*, TOmAppSessionContext*, char*, int32_t,
                                         const char*);
using TCreate2Function = IOmHostApp* (*)(const char*, IOmHostSession*, TOmAppSessionContext*, char*, int32_t);
using TCreateFunction = IOmHostApp* (*)(const char*, IOmHostSession*, TOmAppSessionContext*);

// A failed look-up stores its error text in the library object, so look-ups
// from several threads take turns.
std::mutex SymbolLock;

// Gives null when the library lacks the export, which callers take as "this host does not offer
// it". The cast checks nothing: TFunction must match the signature the host was built with. The
// lock covers the look-up alone, so host functions themselves may run on several threads at once.
template <class TFunction>
TFunction Symbol(TOmSharedLibrary& library, const char* name)
{
    std::lock_guard guard(SymbolLock);
    return reinterpret_cast<TFunction>(library.GetSymbol(name));
}

// A buffer for a host to write into: zeroed, one byte past what the host was
// told (and `slack` more, for a host that writes past what it declared); a
// negative size counts as 0.
class THostBuffer {
public:
    // A size of 20 gives 21 bytes, the last kept for the terminator; a size of -1 gives a single
    // byte and so an empty text. With a slack of 4096 the size of 20 gives 4117 bytes, while
    // Size() still answers 20.
    explicit THostBuffer(int32_t size, size_t slack = 0)
        : FSize(std::max(size, 0)), FBytes(static_cast<size_t>(FSize) + 1 + slack, '\0')
    {
    }
    char* Data() { return FBytes.data(); }
    // Needed before a buffer is used again: a host that writes "HR" without a terminator over an
    // earlier "Orders" would otherwise seem to have said "HRders".
    void Clear() { std::fill(FBytes.begin(), FBytes.end(), '\0'); }
    // The text the host wrote, after the terminator the host may have left out.
    std::string Text()
    {
        // Cuts the text at the declared size: with a size of 4, "ASCII" comes back as "ASCI".
        // Where an overlong text has to be noticed rather than cut, Written() is the one to use.
        FBytes[FSize] = '\0';
        return FBytes.data();
    }
    // The whole text the host wrote, also past the size it was told.
    std::string Written()
    {
        // Terminates at the very end of the buffer, slack included, so the result can be longer
        // than Size(); ListApplications compares the two to find names that break the host's own
        // declaration.
        FBytes.back() = '\0';
        return FBytes.data();
    }
    int32_t Size() const { return FSize; }

private:
    // Has to stay declared before FBytes: members are initialised in the order of declaration, and
    // the constructor computes the length of FBytes from this one.
    const int32_t FSize;
    std::vector<char> FBytes;
};

// Room past a name's declared size: a host that declares too little writes
// its whole name all the same, and the name is refused rather than cut.
constexpr size_t NameSlack = 4096;

// The host's function that a load is calling, named when it throws: set
// while the call runs, and left set by an exception that passes out of it.
thread_local const char* Calling = nullptr;

// A function of the host, called through its name.
template <class TFunction>
auto Call(TFunction function, const char* name)
{
    // Call only wraps the function; the second pair of parentheses at the place of use makes the
    // call. Calling is cleared by hand after a normal return, not by a guard object, because a
    // guard's destructor would run during unwinding and wipe the name before the handler in Load
    // could read it.
    return [function, name](auto... arguments) {
        Calling = name;
        if constexpr (std::is_void_v<decltype(function(arguments...))>) {
            function(arguments...);
            Calling = nullptr;
        } else {
            const auto result = function(arguments...);
            Calling = nullptr;
            return result;
        }
    };
}

// What a host's exception says, for the log.
std::string Describe(std::exception_ptr error)
{
    // Rethrowing is the way to get at the type behind an exception_ptr. Handlers are tried in
    // order, so the server's own exception type comes first and its Message() is used.
    try {
        std::rethrow_exception(error);
    } catch (const EExException& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an exception of a type the server does not know";
    }
}

// What the loader said of a file, without the path it begins with.
std::string Reason(const std::string& text, const std::string& path)
{
    // For the path "apps/a.so", the text "apps/a.so: undefined symbol: f" becomes "undefined
    // symbol: f". A text that does not begin with the path is returned whole.
    const std::string prefix = path + ": ";
    return text.compare(0, prefix.size(), prefix) == 0 ? text.substr(prefix.size()) : text;
}

std::string UtcTime(const timespec& time)
{
    std::tm parts{};
    ::gmtime_r(&time.tv_sec, &parts);
    // The format gives 23 characters for a four-digit year, 24 with the terminator.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text;
}

// A host that serves no one is said on the console too: an operator starting
// the server sees it beside the list of applications.
void LogAndTell(const std::string& text)
{
    OmLogError(Category, text);
    OmConsoleWrite(text + "\n", 2);
}

// Newest first, the same order in which CreateApp tries them. Load uses the list to refuse a host
// that exports none, so a creation function added to CreateApp has to be added here too.
constexpr const char* CreateFunctions[] = {"OmAppCreateApp4", "OmAppCreateApp3", "OmAppCreateApp2", "OmAppCreateApp"};

// Stays null until the constructor has returned, thus also while the first hosts load. Code that
// reads it directly, such as CatchUpWorkerThreadHooks, has to accept null.
std::atomic<TOmAppFactory*> Factory{nullptr};
TOmRecursiveLock SingletonLock;
std::atomic<TOmMibNodeSource> NodeSource{nullptr};

// Counts the loads: a thread that took the hosts' worker-thread hooks starts
// those of the hosts loaded since it last looked.
std::atomic<uint64_t> Loads{0};

// The hosts whose start hook ran on this thread, in load order: their end
// hooks run there, and only theirs.
struct TThreadHooks {
    // The value of Loads at this thread's last look. It starts equal to the count before any load,
    // so a thread does no work until a host has loaded.
    uint64_t Seen = 0;
    // Holds a reference to each library beside its name, so the library is still there when this
    // thread runs its end hook.
    std::vector<std::pair<std::string, TOmSharedLibraryRef>> Started;
};
// From the thread's WorkerThreadInit to its WorkerThreadFini; a plain pointer,
// so that an end hook run at the process's exit still finds it.
thread_local TThreadHooks* ThreadHooks = nullptr;

}  // namespace

// The callback handed to a host's OmAppGetVersionText; target is the std::string that
// GetVersionText passed along with it. The text is copied, so the host may free its own at once. A
// null text counts as empty and gives 0. Exceptions, such as a failed allocation, become -1 here
// instead of passing through the host's code.
extern "C" int32_t OmSetVersionText(void* target, const char* text)
{
    if (target == nullptr)
        return -1;
    try {
        std::string& value = *static_cast<std::string*>(target);
        value = text ? text : "";
        return static_cast<int32_t>(std::min<size_t>(value.size(), std::numeric_limits<int32_t>::max()));
    } catch (...) {
        return -1;
    }
}

TOmRefHolder<TOmConnectionRequirement> TOmConnectionRequirement::Create(bool secureRequired)
{
    return TOmRefHolder<TOmConnectionRequirement>(new TOmConnectionRequirement(secureRequired));
}

// --- The singleton ----------------------------------------------------------

TOmAppFactory* TOmAppFactory::Instance()
{
    // The usual path takes no lock. The second check, under the lock, keeps two threads that both
    // saw null from building two factories; the later one waits until the first hosts are loaded
    // and then finds the pointer set.
    if (TOmAppFactory* factory = Factory.load())
        return factory;
    TOmLockGuard guard(SingletonLock);
    if (Factory.load() == nullptr)
        Factory.store(new TOmAppFactory());
    return Factory.load();
}

void TOmAppFactory::Destroy()
{
    TOmLockGuard guard(SingletonLock);
    if (TOmAppFactory* factory = Factory.load()) {
        // Runs while Factory still points to the object, so a host that asks for Instance() in its
        // finalising function gets this factory and does not start a new one. Only afterwards is
        // the pointer cleared and the object deleted.
        factory->Unload();
        Factory.store(nullptr);
        delete factory;
        // The published list is static and holds references to the libraries, so deleting the
        // factory does not release them; it has to be dropped separately. A thread that already
        // took a copy of the list keeps it until it is done.
        std::lock_guard list(FLoadedListLock);
        FLoadedList.reset();
    }
}

std::mutex TOmAppFactory::FLoadedListLock;
std::shared_ptr<const std::vector<TOmAppFactory::TLoadedLibrary>> TOmAppFactory::FLoadedList;

// The source is read at each load. The first call of Instance() loads the hosts found in the
// folder, so a source set after it reaches only hosts loaded later; those before it were given a
// null node.
void TOmAppFactory::SetManagementNodeSource(TOmMibNodeSource source)
{
    NodeSource.store(source);
}

TOmAppFactory::TOmAppFactory()
{
    // Threads that run before the first host loads are the server's: the
    // stop names those that the hosts start and leave running.
    OmMarkRunningThreadsOwn();
    // Copies that a server ended by a crash or kill -9 left behind.
    OmRemoveStaleLibraryCopies(OmAppsFolder);
    LoadAll();
}

TOmAppFactory::~TOmAppFactory() = default;

// Shares the lock of the loaded list, under which Unload copies the step out again.
void TOmAppFactory::SetShutdownStep(const TOmDelegate& step)
{
    std::lock_guard guard(FLoadedListLock);
    FShutdownStep = step;
}

// --- Loading ----------------------------------------------------------------

TOmAppFactory::TFileStamp TOmAppFactory::Stamp(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return {};
    // Times are joined into nanoseconds: 2 s and 5 ns give 2000000005. The modification time alone
    // would miss a build copied with its old time kept; the change time, size and inode number
    // also reveal a replaced file.
    return {static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec,
            static_cast<int64_t>(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec,
            static_cast<int64_t>(status.st_size), static_cast<uint64_t>(status.st_ino)};
}

void TOmAppFactory::LoadAll()
{
    TOmTextList files;
    OmListFiles(files, OmAppsFolder, "*.so", false);
    // In name order: the host loaded first serves a name that two define,
    // and which one that is must not depend on the file system.
    std::sort(files.begin(), files.end());
    // Held through the whole scan, host code included, so a file is loaded by one thread at a
    // time. A thread that waited here then finds the other's work in FLoadedNames and does not
    // load the file twice. The lock also guards FRefused, which Load changes, so Load must be
    // called with it held.
    std::lock_guard scan(FScanLock);
    for (const std::string& fileName : files) {
        if (std::find(FLoadedNames.begin(), FLoadedNames.end(), fileName) != FLoadedNames.end())
            continue;
        // A refused file is tried again only once it changed.
        const std::string path = std::string(OmAppsFolder) + "/" + fileName;
        const auto refused = FRefused.find(fileName);
        if (refused != FRefused.end() && refused->second == Stamp(path))
            continue;
        Load(fileName);
    }
}

// A missing export is no error and does nothing. Exceptions of the host pass through; CallLogged
// is the variant that stops them.
void TOmAppFactory::CallOptional(TOmSharedLibrary& library, const char* function)
{
    if (auto call = Symbol<TVoidFunction>(library, function))
        call();
}

// For hooks that run over several hosts or during clean-up: an exception is logged and goes no
// further, so the remaining hosts still get their call.
void TOmAppFactory::CallLogged(TOmSharedLibrary& library, const std::string& fileName, const char* function)
{
    try {
        CallOptional(library, function);
    } catch (...) {
        OmLogError(Category, std::string("Unexpected error in ") + function + " of application library \"" +
                                 fileName + "\"");
    }
}

// Takes one file through copying, initialising, questioning and entry in the tables. Failures do
// not reach the caller: they are logged and told on the console, the library is finalised if its
// initialisation had begun, and the file's stamp goes into FRefused. The caller holds FScanLock.
void TOmAppFactory::Load(const std::string& fileName)
{
    const std::string path = std::string(OmAppsFolder) + "/" + fileName;
    // What is loaded is this build or a later one: a build put over the file
    // while it loads is tried again at the next scan.
    const TFileStamp stamp = Stamp(path);
    // Declared outside the try block, like the flag below, because the clean-up after the handlers
    // needs both.
    TOmSharedLibraryRef library;
    bool initialised = false;
    Calling = nullptr;
    try {
        OmLogInfo(Category, "Loading " + fileName + " (" + path + ")");
        // A private copy: a new build copied or moved over the file later
        // leaves this one, and its sessions, alone until the next start.
        std::string reason;
        timespec modified{};
        std::string notCopied;
        std::string placed;
        library = OmLoadSharedLibraryCopy(path, &reason, &modified, &notCopied, &placed);
        if (!placed.empty())
            OmLogWarning(Category, placed);
        if (!library)
            throw EExException(("Shared library (.dll or .dll) (" + path + ") load failed. " + Reason(reason, path))
                                   .c_str());

        if (!notCopied.empty())
            OmLogWarning(Category, "Loading " + fileName + " in place (" + notCopied +
                                       "): a new build put over the file while the server runs may end it");
        // Set before the first host function is called, not after the last: a host that throws
        // halfway through its initialisation has to be finalised as well.
        initialised = true;
        if (auto ensure = Symbol<TVoidFunction>(*library, "DllEnsureInit"))
            Call(ensure, "DllEnsureInit")();
        // A host gets one of the two, never both: OmAppInitialize is called only when
        // OmAppInitialize2 is not exported.
        if (auto initialize2 = Symbol<TInitialize2Function>(*library, "OmAppInitialize2"))
            Call(initialize2, "OmAppInitialize2")(OmGetServerConfiguration());
        else if (auto initialize = Symbol<TVoidFunction>(*library, "OmAppInitialize"))
            Call(initialize, "OmAppInitialize")();
        if (auto management = Symbol<TManagementFunction>(*library, "OmAppManagementInitialize")) {
            const TOmMibNodeSource source = NodeSource.load();
            IOmMibNode* node = source ? source() : nullptr;
            // The node is released on both paths. The rethrow leaves Calling untouched, so the
            // outer handler can still name OmAppManagementInitialize.
            try {
                Call(management, "OmAppManagementInitialize")(node);
            } catch (...) {
                OmReleaseMibNode(node);
                throw;
            }
            OmReleaseMibNode(node);
        }

        std::vector<std::string> served;
        if (!ListApplications(*library, fileName, served, reason))
            throw EExException(("Failed to load applications from shared library (.dll or .dll): " + reason).c_str());
        // Listed applications that no session could ever be made of.
        if (!served.empty() && std::none_of(std::begin(CreateFunctions), std::end(CreateFunctions),
                                            [&](const char* name) { return library->GetSymbol(name) != nullptr; }))
            throw EExException("Shared library makes no applications: it exports none of OmAppCreateApp4, "
                               "OmAppCreateApp3, OmAppCreateApp2, OmAppCreateApp");
        Calling = nullptr;
        // Only a notice, not a refusal: RequiresImmediateAuthentication answers true when this
        // export is missing.
        if (!served.empty() && Symbol<TAppCountFunction>(*library, "OmAppDoesAppRequireImmediateAuthentication") ==
                                   nullptr)
            OmLogInfo(Category, "Application library \"" + fileName +
                                    "\" does not export OmAppDoesAppRequireImmediateAuthentication: its applications "
                                    "take a user name and password in the handshake, and a client that sends none "
                                    "is answered \"Authentication required\"");
        const bool hooked = Symbol<TVoidFunction>(*library, "OmAppWorkerThreadInit") != nullptr ||
                            Symbol<TVoidFunction>(*library, "OmAppWorkerThreadFini") != nullptr;
        OmLogInfo(Category, "Loaded " + fileName + " (" + path + ", modified " + UtcTime(modified) + ")");
        // The tables change only once the host has answered every question.
        TOmLockGuard guard(FLock);
        for (const std::string& application : served) {
            const auto [entry, added] = FAppTable.emplace(application, library);
            if (!added) {
                // A host that lists the same name twice meets its own entry here and is passed
                // over without a warning; the warning is for a name that another library already
                // serves.
                if (entry->second.Get() != library.Get())
                    OmLogWarning(Category, "Application \"" + application + "\" is served by application library \"" +
                                               FileNameOf(*entry->second) + "\", loaded first; application library \"" +
                                               fileName + "\" defines it too and does not serve it");
                continue;
            }
            FAppNames.push_back(application);
        }
        FLoadedNames.push_back(fileName);
        if (hooked)
            FHookedLibraries.insert(library.Get());
        // Moves the reference away, so it has to come after the uses of library above.
        FLoaded.push_back({fileName, std::move(library)});
        {
            // Publishes a fresh copy of the list instead of changing the old one. Readers such as
            // EndChildren walk their copy without a lock, even while another host is being added.
            std::lock_guard guard(FLoadedListLock);
            FLoadedList = std::make_shared<const std::vector<TLoadedLibrary>>(FLoaded);
        }
        // Counted only after the list is published. The other way round, a worker thread could
        // note the new count, read the old list, and not look again until yet another load,
        // leaving this host without its start hook.
        Loads.fetch_add(1, std::memory_order_release);
        FRefused.erase(fileName);
        return;
    } catch (const EExException& error) {
        const std::string where = Calling ? std::string("in ") + Calling + ": " : std::string();
        LogAndTell("Loading application library \"" + fileName + "\": " + where + error.Message());
    } catch (...) {
        const std::string where = Calling ? std::string(" in ") + Calling : std::string();
        LogAndTell("Unexpected error loading application library \"" + fileName + "\":" + where + ": " +
                   Describe(std::current_exception()));
    }
    // The handlers are done with the name; left set, it would point the next report at the wrong
    // function.
    Calling = nullptr;
    // A refused library that was initialised is finalised before it is closed.
    if (library && initialised) {
        // CallLogged keeps an exception from here from skipping the second call or the entry in
        // FRefused below.
        CallLogged(*library, fileName, "OmAppFinalize");
        CallLogged(*library, fileName, "DllForceTerm");
    }
    FRefused[fileName] = stamp;
}

// Fills served with the names whose forms include at least one that the server supports. False,
// with the reason in why, means the whole library is refused; a bad single name is only reported
// and left out. Exceptions of the host pass to Load.
bool TOmAppFactory::ListApplications(TOmSharedLibrary& library, const std::string& fileName,
                                     std::vector<std::string>& served, std::string& why)
{
    TOmTextList supported;
    TOmProtocolFactory::Instance()->GetSupportedForms(supported);

    const auto maxSize = Symbol<TCountFunction>(library, "OmAppGetMaxAppNamesSize");
    const auto count = Symbol<TCountFunction>(library, "OmAppGetNumAppNames");
    const auto getName = Symbol<TNameFunction>(library, "OmAppGetAppName");
    if (maxSize == nullptr || count == nullptr || getName == nullptr) {
        // Hidden or name-mangled exports are simply not there.
        why = "it does not export";
        const char* separator = " ";
        // The bool is true for a missing export. A host without the last two gives "it does not
        // export OmAppGetNumAppNames, OmAppGetAppName", the separator changing from a space to a
        // comma after the first.
        for (const auto& [function, name] : {std::pair<bool, const char*>{maxSize == nullptr, "OmAppGetMaxAppNamesSize"},
                                            {count == nullptr, "OmAppGetNumAppNames"},
                                            {getName == nullptr, "OmAppGetAppName"}}) {
            if (function) {
                why += separator;
                why += name;
                separator = ", ";
            }
        }
        why += " (exported as extern \"C\" with default visibility?)";
        return false;
    }

    // If the host declares 8 and then writes "Inventory", the slack takes the ninth character,
    // Written() gives all 9, and the comparison below refuses the name instead of serving
    // "Inventor".
    THostBuffer name(Call(maxSize, "OmAppGetMaxAppNamesSize")(), NameSlack);
    const int32_t n = Call(count, "OmAppGetNumAppNames")();
    if (n < 0) {
        why = "OmAppGetNumAppNames answered " + std::to_string(n);
        return false;
    }
    if (n == 0)
        OmLogWarning("Shared library " + fileName + " defines no applications");

    for (int32_t i = 0; i < n; ++i) {
        name.Clear();
        Call(getName, "OmAppGetAppName")(i, name.Data());
        const std::string application = name.Written();
        // A name the declared size cuts, or none at all, is no application:
        // served, it would answer to a name the host never meant.
        std::string refusal;
        if (application.empty())
            refusal = "OmAppGetAppName(" + std::to_string(i) + ") gave an empty name (OmAppGetNumAppNames answered " +
                      std::to_string(n) + ")";
        else if (application.size() > static_cast<size_t>(name.Size()))
            refusal = "the name \"" + application + "\" has " + std::to_string(application.size()) +
                      " characters, more than the " + std::to_string(name.Size()) +
                      " that OmAppGetMaxAppNamesSize declares";
        if (!refusal.empty()) {
            LogAndTell("Application library \"" + fileName + "\": " + refusal + "; not served");
            continue;
        }
        TOmTextList forms;
        GetLibraryForms(library, application, forms);
        // An application without a common form is left out silently; one such form is enough to be
        // served.
        if (std::any_of(forms.begin(), forms.end(), [&](const std::string& form) {
                return std::find(supported.begin(), supported.end(), form) != supported.end();
            }))
            served.push_back(application);
    }
    return true;
}

// A host that lacks any of the three functions is taken to support "ASCII" alone. A count of zero
// or less gives an empty list, and ListApplications then does not serve the application.
void TOmAppFactory::GetLibraryForms(TOmSharedLibrary& library, const std::string& application, TOmTextList& forms)
{
    const auto maxSize = Symbol<TAppCountFunction>(library, "OmAppGetMaxSupportedFormsSize");
    const auto count = Symbol<TAppCountFunction>(library, "OmAppGetNumSupportedForms");
    const auto getForm = Symbol<TFormFunction>(library, "OmAppGetSupportedForm");
    TOmTextList result;
    if (maxSize == nullptr || count == nullptr || getForm == nullptr) {
        result.push_back("ASCII");
    } else {
        THostBuffer form(Call(maxSize, "OmAppGetMaxSupportedFormsSize")(application.c_str()));
        const int32_t n = Call(count, "OmAppGetNumSupportedForms")(application.c_str());
        for (int32_t i = 0; i < n; ++i) {
            form.Clear();
            Call(getForm, "OmAppGetSupportedForm")(application.c_str(), i, form.Data());
            result.push_back(form.Text());
        }
    }
    // Swapped in at the end, so the caller's list is unchanged if a host function throws.
    forms.swap(result);
}

// A known name costs one table look-up. An unknown one starts a scan, which is how a host put into
// the folder while the server runs gets picked up. If the name is still unknown, the loaded hosts
// are told and the result is an empty reference.
TOmSharedLibraryRef TOmAppFactory::FindLibrary(const std::string& application)
{
    if (TOmSharedLibraryRef library = LoadedLibrary(application))
        return library;
    LoadAll();
    TOmSharedLibraryRef library = LoadedLibrary(application);
    if (!library)
        NoteUnserved(application);
    return library;
}

void TOmAppFactory::NoteUnserved(const std::string& application)
{
    const auto libraries = LoadedLibraries();
    if (!libraries)
        return;
    for (const TLoadedLibrary& loaded : *libraries) {
        // Inside the loop, so that one host's exception does not keep the others from hearing of
        // the name.
        try {
            if (auto note = Symbol<TNoteFunction>(*loaded.Library, "OmAppNoteUnservedApp"))
                note(application.c_str());
        } catch (...) {
            OmLogError(Category, "Unexpected error in OmAppNoteUnservedApp of application library \"" +
                                     loaded.FileName + "\"");
        }
    }
}

// Returns a reference of its own, so the caller can use the library after FLock is released.
TOmSharedLibraryRef TOmAppFactory::LoadedLibrary(const std::string& application)
{
    TOmLockGuard guard(FLock);
    const auto entry = FAppTable.find(application);
    return entry == FAppTable.end() ? TOmSharedLibraryRef() : entry->second;
}

bool TOmAppFactory::HasWorkerThreadHooks(const std::string& application)
{
    TOmLockGuard guard(FLock);
    const auto entry = FAppTable.find(application);
    return entry != FAppTable.end() && FHookedLibraries.count(entry->second.Get()) != 0;
}

// --- Lists ------------------------------------------------------------------

int32_t TOmAppFactory::GetAppCount()
{
    TOmLockGuard guard(FLock);
    return static_cast<int32_t>(FAppNames.size());
}

// Names are only ever appended, so an index below an earlier GetAppCount() still gives the same
// name after further loads. An index out of range gives an empty string.
std::string TOmAppFactory::GetAppName(int32_t index)
{
    TOmLockGuard guard(FLock);
    if (index < 0 || static_cast<size_t>(index) >= FAppNames.size())
        return {};
    return FAppNames[index];
}

// A snapshot that later loads do not change. It is null until a first host has loaded, so callers
// check it before use.
std::shared_ptr<const std::vector<TOmAppFactory::TLoadedLibrary>> TOmAppFactory::LoadedLibraries()
{
    std::lock_guard guard(FLoadedListLock);
    return FLoadedList;
}

// --- Questions about an application ---------------------------------------

bool TOmAppFactory::GetSupportedForms(const std::string& application, TOmTextList& forms)
{
    const TOmSharedLibraryRef library = FindLibrary(application);
    if (!library)
        return false;
    GetLibraryForms(*library, application, forms);
    return true;
}

bool TOmAppFactory::GetSupportedProtocols(const std::string& application, int32_t* minimum, int32_t* preferred)
{
    const TOmSharedLibraryRef library = FindLibrary(application);
    if (!library)
        return false;
    // Both values are set before the call, so a host without the function, or one that leaves a
    // value unwritten, answers 0x10000.
    int32_t lowest = 0x10000;
    int32_t best = 0x10000;
    if (auto protocols = Symbol<TProtocolsFunction>(*library, "OmAppGetSupportedProtocols"))
        protocols(application.c_str(), &lowest, &best);
    if (minimum)
        *minimum = lowest;
    if (preferred)
        *preferred = best;
    return true;
}

bool TOmAppFactory::RequiresImmediateAuthentication(const std::string& application)
{
    const TOmSharedLibraryRef library = FindLibrary(application);
    if (!library)
        return false;
    const auto answer = Symbol<TAppCountFunction>(*library, "OmAppDoesAppRequireImmediateAuthentication");
    // A missing function means yes here, unlike in the other yes-or-no questions; an application
    // that no library serves gives false.
    return answer == nullptr || answer(application.c_str()) != 0;
}

bool TOmAppFactory::RequiresWorkingDialogAtStartup(const std::string& application, std::string& title,
                                                   std::string& message)
{
    const TOmSharedLibraryRef library = FindLibrary(application);
    if (!library)
        return false;
    const auto answer = Symbol<TWorkingDialogFunction>(*library, "OmAppDoesAppRequireWorkingDialogAtStartup");
    if (answer == nullptr)
        return false;
    THostBuffer titleBuffer(TextBufferSize - 1);
    THostBuffer messageBuffer(TextBufferSize - 1);
    const bool required = answer(application.c_str(), titleBuffer.Data(), messageBuffer.Data()) != 0;
    // The texts are handed over whatever the answer was. They stay as the caller left them only if
    // there is no library or no such function.
    title = titleBuffer.Text();
    message = messageBuffer.Text();
    return required;
}

// The result is an object even for an unknown application, which then counts as not requiring a
// secure connection.
TOmConnectionRequirementRef TOmAppFactory::GetConnectionRequirement(const std::string& application)
{
    bool secure = false;
    if (const TOmSharedLibraryRef library = FindLibrary(application)) {
        if (auto answer = Symbol<TAppCountFunction>(*library, "OmAppDoesAppRequireSecureConnection"))
            secure = answer(application.c_str()) != 0;
    }
    return TOmConnectionRequirement::Create(secure);
}

bool TOmAppFactory::HasLoginContext(const std::string& application, IOmAttributes* attributes, std::string& context)
{
    const TOmSharedLibraryRef library = FindLibrary(application);
    if (!library)
        return false;
    const auto has = Symbol<TLoginContextFunction>(*library, "OmAppDoesAppHaveLoginContext");
    if (has == nullptr)
        return false;
    THostBuffer buffer(TextBufferSize - 1);
    const bool result = has(application.c_str(), attributes, buffer.Data()) != 0;
    // Set also when the host answers no; only the return value says whether there is a context.
    context = buffer.Text();
    return result;
}

std::string TOmAppFactory::GetLoginContextList(const std::string& application, IOmAttributes* attributes)
{
    const TOmSharedLibraryRef library = FindLibrary(application);
    if (!library)
        return {};
    const auto size = Symbol<TListSizeFunction>(*library, "OmAppGetLoginContextListSize");
    const auto list = Symbol<TListFunction>(*library, "OmAppGetLoginContextList");
    if (size == nullptr || list == nullptr)
        return {};
    // The host is asked for the size first, with the same attributes as the list. An answer of 12
    // gives room for 12 characters and a terminator; a list that fills all 12 without ending it is
    // still read correctly.
    THostBuffer buffer(size(application.c_str(), attributes));
    list(application.c_str(), attributes, buffer.Data());
    return buffer.Text();
}

TOmNamedObjectRef TOmAppFactory::GetVersionText(const std::string& application)
{
    const TOmSharedLibraryRef library = FindLibrary(application);
    if (!library)
        return {};
    if (auto version = Symbol<TVersionFunction>(*library, "OmAppGetVersionText")) {
        std::string text;
        // Only a positive answer makes the host's text count. Zero or a negative one, like a
        // missing function, leads to the version information of the library file below.
        if (version(application.c_str(), &OmSetVersionText, &text) > 0)
            return TOmNamedObjectRef(new TOmFixedVersionInfo(library->GetPath(), std::move(text)));
    }
    TOmFileVersionInfoRef info = OmGetFileVersionInfo(library->GetPath());
    return TOmNamedObjectRef(info.Get());
}

// --- Creation ---------------------------------------------------------------

IOmHostApp* TOmAppFactory::CreateApp(const std::string& application, IOmHostSession* session,
                                     TOmAppSessionContext* context, const std::string* userName)
{
    const TOmSharedLibraryRef library = FindLibrary(application);
    if (!library)
        return nullptr;
    // FindLibrary may just have loaded this host, after the thread ran its start hooks; the new
    // host's hook has to run before the host creates anything here.
    CatchUpWorkerThreadHooks();
    const char* name = application.c_str();
    const char* user = userName ? userName->c_str() : "";
    char error[ErrorBufferSize] = {};
    IOmHostApp* result = nullptr;
    // Assigned within each look-up, so at any moment it names the function last tried. That lets
    // the handler say which one threw, and a null afterwards means that none was exported.
    const char* called = nullptr;
    try {
        // Version 4 hands the application back through its first parameter; result stays null if
        // the host does not write to it.
        if (auto create4 = Symbol<TCreate4Function>(*library, called = "OmAppCreateApp4"))
            create4(&result, name, session, context, error, ErrorBufferSize, user);
        else if (auto create3 = Symbol<TCreate3Function>(*library, called = "OmAppCreateApp3"))
            result = create3(name, session, context, error, ErrorBufferSize, user);
        else if (auto create2 = Symbol<TCreate2Function>(*library, called = "OmAppCreateApp2"))
            result = create2(name, session, context, error, ErrorBufferSize);
        else if (auto create = Symbol<TCreateFunction>(*library, called = "OmAppCreateApp"))
            result = create(name, session, context);
        else
            called = nullptr;
    } catch (...) {
        ReportNoApplication(application, FileNameOf(*library),
                            std::string(called ? called : "creation") + " threw: " +
                                Describe(std::current_exception()));
        throw EOmApplicationError(NotMadeText(application).c_str());
    }
    // Ends the text even if the host filled the buffer to its last byte. The text matters only
    // beside a null result: an application that was made is returned whatever the buffer holds.
    error[ErrorBufferSize - 1] = '\0';
    if (result == nullptr && error[0] != '\0')
        throw EOmApplicationError(error);
    // A refusal says why in the error text; a bare null is a fault of the
    // host, which the client is told as such, not as an unknown name.
    if (result == nullptr) {
        ReportNoApplication(application, FileNameOf(*library),
                            called ? std::string(called) + " made no application (answered null)"
                                   : std::string("no OmAppCreateApp function"));
        throw EOmApplicationError(NotMadeText(application).c_str());
    }
    return result;
}

std::string TOmAppFactory::NotMadeText(const std::string& application)
{
    return "The application " + application + " could not be started. See OmbrelServer logs.";
}

// Compares addresses, so it finds a library only once it is in FLoaded; otherwise the path stands
// in. Load calls this while it holds FLock, so that lock must remain one that its owner can take
// again.
std::string TOmAppFactory::FileNameOf(const TOmSharedLibrary& library)
{
    TOmLockGuard guard(FLock);
    for (const TLoadedLibrary& loaded : FLoaded) {
        if (loaded.Library.Get() == &library)
            return loaded.FileName;
    }
    return library.GetPath();
}

void TOmAppFactory::ReportNoApplication(const std::string& application, const std::string& fileName,
                                        const std::string& what)
{
    const std::string text = "Application \"" + application + "\" of application library \"" + fileName + "\": " + what;
    OmLogError(Category, text);
    bool first;
    {
        TOmLockGuard guard(FLock);
        // The key stops at the first colon: "OmAppCreateApp4 threw: out of memory" is remembered
        // as "OmAppCreateApp4 threw". Repeated failures with varying texts thus reach the console
        // once per application and function, while the log gets each of them.
        first = FToldNoApplication.insert(application + "\t" + what.substr(0, what.find(':'))).second;
    }
    if (first)
        OmConsoleWrite(text + "\n", 2);
}

// --- Hooks and unload -------------------------------------------------------

void TOmAppFactory::StartNewHooks()
{
    // Threads that did not call WorkerThreadInit, or are past WorkerThreadFini, have no record and
    // run no hooks.
    if (ThreadHooks == nullptr)
        return;
    TThreadHooks& hooks = *ThreadHooks;
    const uint64_t loads = Loads.load(std::memory_order_acquire);
    if (hooks.Seen == loads)
        return;
    // Noted before the list is read. A host that loads in between may be started already now; the
    // changed count then causes one more look, where the check against Started skips it. Noting
    // the count afterwards could miss such a host.
    hooks.Seen = loads;
    const auto loaded = LoadedLibraries();
    if (!loaded)
        return;
    for (const TLoadedLibrary& host : *loaded) {
        if (std::any_of(hooks.Started.begin(), hooks.Started.end(),
                        [&](const auto& started) { return started.second.Get() == host.Library.Get(); }))
            continue;
        // Counts as started even when it throws: its end hook is the host's to run.
        hooks.Started.emplace_back(host.FileName, host.Library);
        CallLogged(*host.Library, host.FileName, "OmAppWorkerThreadInit");
    }
}

// May be called again on the same thread: the record is kept and only hosts not yet started get
// their hook.
void TOmAppFactory::WorkerThreadInit()
{
    if (ThreadHooks == nullptr)
        ThreadHooks = new TThreadHooks;
    StartNewHooks();
}

void TOmAppFactory::WorkerThreadFini()
{
    // The record is detached before the end hooks run, so a hook that comes back into
    // CatchUpWorkerThreadHooks finds none and starts nothing on a thread that is ending. The
    // unique_ptr frees it on return.
    const std::unique_ptr<TThreadHooks> hooks(std::exchange(ThreadHooks, nullptr));
    if (!hooks)
        return;
    for (auto& [fileName, library] : hooks->Started)
        CallLogged(*library, fileName, "OmAppWorkerThreadFini");
}

// Cheap when nothing was loaded: one thread-local read and one atomic read, no lock.
void TOmAppFactory::CatchUpWorkerThreadHooks()
{
    const TThreadHooks* hooks = ThreadHooks;
    if (hooks == nullptr || hooks->Seen == Loads.load(std::memory_order_acquire))
        return;
    if (TOmAppFactory* factory = Factory.load())
        factory->StartNewHooks();
}

void TOmAppFactory::EndChildren()
{
    const auto libraries = LoadedLibraries();
    if (!libraries)
        return;
    for (const TLoadedLibrary& loaded : *libraries)
        CallLogged(*loaded.Library, loaded.FileName, "OmAppEndChildren");
}

void TOmAppFactory::Unload()
{
    TOmDelegate shutdown;
    {
        // The step is copied out and run after the lock is released. LoadedLibraries() takes the
        // same non-recursive mutex, so a step that called it under the lock would never return.
        std::lock_guard guard(FLoadedListLock);
        shutdown = FShutdownStep;
    }
    // Comes before any host is finalised, so the step still runs with the hosts in working order.
    OmInvokeDelegate<void()>(shutdown);
    const auto libraries = LoadedLibraries();
    if (!libraries)
        return;
    // Finalises in load order and closes nothing: the libraries stay referenced by the tables, the
    // published list and the threads' records.
    for (const TLoadedLibrary& loaded : *libraries) {
        CallLogged(*loaded.Library, loaded.FileName, "OmAppFinalize");
        CallLogged(*loaded.Library, loaded.FileName, "DllForceTerm");
    }
}
