// The process host's application object: relays the server's lines to its
// application process and the process's lines to the server's output sink,
// watches the process with keep-alives and reports its unexpected death once,
// to the session attached then or, when none is, to the next one attached.
#pragma once

#include "Process.h"

#include "om/IOmHostApp.h"
#include "om/ServerEvent.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

class TZtKeepAliveEvent;

class TZtApplication final : public IOmHostApp, public IZtLineTarget {
public:
    // Lines that come before the first output sink and are kept for it.
    static constexpr std::size_t MaxEarlyLines = 1000;

    // Starts the process and waits for it (at most 10 s); throws EExException
    // "Process did not start: " + program path. One reference for the creator.
    TZtApplication(const std::string& programPath, const std::string& secondArgument,
                   const std::string& applicationName, IOmHostSession* session,
                   IOmServerEventHandlerProvider* context, const std::string& argumentText);

    void Start() override {}
    void Stop() override {}
    // The server's references: when the last goes, the keep-alive entry is
    // dropped and the process ended; the object lives on while a keep-alive
    // run or a line delivery still uses it.
    int32_t AddRef() override;
    int32_t Release() override;
    void ComponentValueChanged(const char*, const char*, const char*) override {}
    void ComponentAttributeChanged(const char*, const char*, const char*, const char*) override {}
    void ComponentAction(const char*, const char*, const char*, const char*) override {}
    // A session attached after the process died gets the death report.
    void SetSession(IOmHostSession* session) override;
    IOmHostSession* GetSession() override;
    void Reset() override {}
    void CloseWindow(const char*) override {}
    void CreateWindow(const char*, const char*) override {}
    void AddWindow(void*) override {}
    void SetAttributes(IOmAttributes* attributes) override;
    const char* GetAttribute(const char* name, const char* defaultValue) override;
    bool Store(IOmSessionDataWriter*) override { return true; }
    bool Retreive(IOmSessionDataReader*) override { return true; }
    // The call scope: the slot is a TOmServerEventHandlerRef that the session
    // context fills.
    void ForwardToHandler(void* slot) override;
    int32_t GetPollTime() override { return FPollTime.load(); }
    void OnAuthentication(bool, const char*) override {}
    int32_t GetModel() override { return 2; }
    IOmHostApp* QueryVersion(int32_t) override { return this; }
    void Initialize() override {}
    void SetUserData(IOmEventPoster* poster) override;
    bool IsActive() override { return true; }
    // False when the line could not be delivered.
    bool SendLine(const char* line) override;
    void SetOutputSink(IOmOutputSink* sink) override;

    // IZtLineTarget, also the keep-alive entry's reference.
    void AddLineRef() override { ++FRefs; }
    void ReleaseLineRef() override;
    void OnProcessLine(const char* text) override;

    void OnKeepAliveTimer();
    // Nothing after "ZEL:EXIT": the process's end is then no death.
    void OnProcessDeath() override;

private:
    ~TZtApplication() override;

    // Takes the keep-alive entry out of the schedule and lets it go.
    void DropKeepAlive();
    // Under FSinkLock: hands the line to the sink, scanning it for a poll time.
    void Output(const std::string& text);
    // Under FLock: the death report to the session, once, when there is one.
    void ReportDeathLocked();
    // Lets every response that waits for the program go: it has ended.
    void ReleaseWaiting();
    // Whether a response waits for the program's answer.
    bool ResponseWaits();
    void ScanPollTime(const std::string& text);

    const std::string FName;
    std::atomic<int32_t> FOutstanding{0};
    std::atomic<int32_t> FPollTime{-1};
    std::atomic<int32_t> FPublicRefs{1};
    // The server's references count as one; the keep-alive entry and line
    // deliveries hold the others.
    std::atomic<int32_t> FRefs{1};
    // The death has been noticed (and printed); the report waits for a session.
    std::atomic<bool> FDied{false};
    std::atomic<bool> FExited{false};

    IOmServerEventHandlerProvider* const FContext;

    std::mutex FLock;  // the session, the report, the attributes, the user data, the entry
    IOmHostSession* FSession = nullptr;
    bool FDeathReported = false;
    // The report: the failure's words and the program's last error line.
    std::string FDeathText;
    // In the constructor, within the client's request that creates it.
    bool FCreating = true;
    IOmAttributes* FAttributes = nullptr;
    // Kept, not used.
    IOmEventPoster* FUserData = nullptr;
    TZtKeepAliveEvent* FKeepAlive = nullptr;

    // Held while a line goes to the sink: after SetOutputSink(null) returns,
    // the old sink is no longer called.
    std::mutex FSinkLock;
    IOmOutputSink* FSink = nullptr;
    bool FHadSink = false;
    std::deque<std::string> FEarly;

    // Held while a keep-alive is sent and noted, so that the notes keep the
    // order in which the program reads them.
    std::mutex FPingLock;
    // One note per keep-alive unanswered, oldest first: the response of the
    // client's line it was sent behind, held open until the program answers
    // it, or none for the timer's own.
    std::deque<TOmServerEventHandlerRef> FPings;

    std::shared_ptr<TZtProcess> FProcess;
};
