// The record of the thread that an application may write protocol from, and
// the process-wide threading-model check that enforces it.
#pragma once

#include "om/Holders.h"
#include "om/RefCount.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

class TOmThreadRecord;
using TOmThreadRecordRef = TOmRefHolder<TOmThreadRecord>;

class TOmThreadRecord {
public:
    TOmThreadRecord(const TOmThreadRecord&) = delete;
    TOmThreadRecord& operator=(const TOmThreadRecord&) = delete;

    int32_t AddRef() noexcept { return FRefCount.Increment(); }
    // Destroys the record at zero; answers the new count.
    int32_t Release() noexcept;

    // Binds the record to the calling thread.
    void Bind() noexcept;
    void Unbind() noexcept { FBoundThread.store(0, std::memory_order_relaxed); }
    uint32_t BoundThread() const noexcept { return FBoundThread.load(std::memory_order_relaxed); }

    // "<unknown>", "<none>" and "" until set.
    void SetNames(const std::string& application, const std::string& user, const std::string& session = "");
    std::string ApplicationName() const;
    std::string UserName() const;
    std::string SessionId() const;

    // "" when enforcement is off or the caller is the bound thread; otherwise
    // logs the violation (ERROR, category the application name) with the
    // session written to and the call that wrote, and answers the refusal's
    // text for the writer. An unbound record refuses every thread while
    // enforcement is on.
    std::string CheckWriter() const;

private:
    friend TOmThreadRecordRef OmCreateThreadRecord();
    TOmThreadRecord() = default;
    ~TOmThreadRecord() = default;

    TOmAtomicCounter FRefCount{0};
    std::atomic<uint32_t> FBoundThread{0};
    mutable std::mutex FNamesLock;
    std::string FApplicationName{"<unknown>"};
    std::string FUserName{"<none>"};
    std::string FSessionId;
};

// A new unbound record; the holder owns its only reference.
TOmThreadRecordRef OmCreateThreadRecord();

// SessionManager\EnforceThreadingModel, read on the first call in the process
// (default "0"; on when its leading decimal number is not zero).
bool OmIsThreadingModelEnforced();
