#include "om/TypedWindow.h"

#include "om/ReadersWriterLock.h"

#include <map>
#include <string>

namespace {

// Window type → specification, for every application of this deliverable.
// Entered under the write lock, never emptied.
std::map<std::string, std::string>& SpecificationCache()
{
    static std::map<std::string, std::string> cache;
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
    // An untyped window's specification is its own: never shared.
    if (type.empty()) {
        ApplySpecification({});
        AfterInitializeWindow();
        return;
    }
    auto& cache = SpecificationCache();
    bool applied = false;
    {
        TOmReadGuard read(SpecificationCacheLock());
        const auto found = cache.find(type);
        if (found != cache.end()) {
            ApplySpecification(found->second);
            applied = true;
        }
    }
    if (!applied) {
        // Another window may have entered the type meanwhile.
        TOmWriteGuard write(SpecificationCacheLock());
        const auto found = cache.find(type);
        if (found != cache.end()) {
            ApplySpecification(found->second);
        } else {
            const std::string built = ApplySpecification({});
            // An empty specification would read as absent: it is never cached.
            if (!built.empty())
                cache.emplace(type, built);
        }
    }
    AfterInitializeWindow();
}
