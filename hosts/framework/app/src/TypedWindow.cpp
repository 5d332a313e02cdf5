#include "om/TypedWindow.h"

#include "om/ApplicationClass.h"
#include "om/FrameworkTexts.h"
#include "om/ReadersWriterLock.h"
#include "om/SessionAdapter.h"
#include "om/SystemLog.h"

#include <map>
#include <string>
#include <tuple>

namespace {

// From 1.7 the client's definition lines escape field separators; before, it
// drops them: one specification reads differently in the two.
constexpr uint32_t EscapedDefinitionsVersion = 0x10007;

// What makes two specifications of a type the same text: the application,
// the type name and the client's escaping.
using TSpecificationKey = std::tuple<std::string, std::string, bool>;

struct TCachedSpecification {
    std::string Specification;
    bool Reported = false;  // a differing window was logged
};

// Entered under the write lock, never emptied.
std::map<TSpecificationKey, TCachedSpecification>& SpecificationCache()
{
    static std::map<TSpecificationKey, TCachedSpecification> cache;
    return cache;
}

}  // namespace

TOmReadersWriterLock& TOmTypedWindow::SpecificationCacheLock()
{
    static TOmReadersWriterLock lock;
    return lock;
}

TOmTypedWindow::TOmTypedWindow(TOmSessionAdapter* adapter, TOmApplicationClass* application, bool mainWindow,
                               bool frame)
    : TOmApplicationWindow(adapter, application, mainWindow, frame)
{
}

TOmTypedWindow::TOmTypedWindow(TOmSessionAdapter* adapter, TOmApplicationClass* application,
                               const std::string& token)
    : TOmApplicationWindow(token, adapter, application, "")
{
}

void TOmTypedWindow::InitializeTypedWindow()
{
    const std::string type = GenerateTypeString();
    SetTypeString(type);
    // A window is always described by its own components: windows of one type
    // that differ would otherwise show each other's layout.
    const std::string built = ApplySpecification({});
    // An untyped window's specification is never shared, and an empty one is
    // never cached.
    if (!type.empty() && !built.empty())
        EnterSpecification(type, built);
    AfterInitializeWindow();
}

void TOmTypedWindow::EnterSpecification(const std::string& type, const std::string& specification)
{
    TOmApplicationClass* application = GetApplication();
    const std::string name = application != nullptr ? application->GetAttribute("AppName", om::framework::UnknownApp)
                                                  : om::framework::UnknownApp;
    TOmSessionAdapter* adapter = GetSessionAdapter();
    const bool escaped = adapter != nullptr && adapter->GetProtocolVersion() >= EscapedDefinitionsVersion;
    const TSpecificationKey key{name, type, escaped};
    auto& cache = SpecificationCache();
    {
        TOmReadGuard read(SpecificationCacheLock());
        const auto found = cache.find(key);
        if (found != cache.end() && (found->second.Specification == specification || found->second.Reported))
            return;
    }
    bool report = false;
    {
        TOmWriteGuard write(SpecificationCacheLock());
        const auto [entry, added] = cache.try_emplace(key, TCachedSpecification{specification});
        if (!added && entry->second.Specification != specification && !entry->second.Reported)
            report = entry->second.Reported = true;
    }
    // The session sends each window's own specification (Reset); once per type
    // the application's writer is told that the type name is shared.
    if (report)
        OmLogWarning(name, "windows of type " + type + " differ: give them distinct type names");
}
