#include "Application.h"

#include "KeepAlive.h"
#include "ProcessHostTexts.h"

#include <om/ConsoleOutput.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

TZtApplication::TZtApplication(const std::string& programPath, const std::string& secondArgument,
                               const std::string& applicationName, IOmHostSession* session,
                               IOmServerEventHandlerProvider* context, const std::string& argumentText)
    : FName(applicationName), FContext(context)
{
    // The process hands its lines here from its handshake on.
    FProcess = TZtProcess::Start(programPath, secondArgument, applicationName, argumentText, this);
    if (FContext != nullptr)
        FContext->Reserved1();
    FSession = session;
    if (FSession != nullptr)
        FSession->AddRef();
    auto* keepAlive = new TZtKeepAliveEvent(this);
    keepAlive->AddRef();
    FKeepAlive = keepAlive;
    TZtKeepAliveScheduler::Instance().Add(keepAlive);
    // Set up for the death report: the process's end may come at once.
    FProcess->WatchEnd();
    std::lock_guard guard(FLock);
    FCreating = false;
}

TZtApplication::~TZtApplication()
{
    if (FSession != nullptr)
        FSession->Release();
    if (FSink != nullptr)
        FSink->Release();
    if (FContext != nullptr)
        FContext->Reserved2();
    FProcess.reset();
}

int32_t TZtApplication::AddRef() { return ++FPublicRefs; }

int32_t TZtApplication::Release()
{
    const int32_t count = --FPublicRefs;
    if (count != 0)
        return count;
    // Torn down by the server: the process goes with it.
    DropKeepAlive();
    FProcess->Close();
    ReleaseWaiting();
    SetOutputSink(nullptr);
    SetSession(nullptr);
    ReleaseLineRef();
    return 0;
}

void TZtApplication::ReleaseLineRef()
{
    if (--FRefs == 0)
        delete this;
}

void TZtApplication::SetSession(IOmHostSession* session)
{
    if (session != nullptr)
        session->AddRef();
    IOmHostSession* previous;
    {
        std::lock_guard guard(FLock);
        previous = std::exchange(FSession, session);
        if (FDied.load())
            ReportDeathLocked();
    }
    if (previous != nullptr)
        previous->Release();
}

IOmHostSession* TZtApplication::GetSession()
{
    std::lock_guard guard(FLock);
    return FSession;
}

void TZtApplication::SetAttributes(IOmAttributes* attributes)
{
    std::lock_guard guard(FLock);
    FAttributes = attributes;
}

const char* TZtApplication::GetAttribute(const char* name, const char* defaultValue)
{
    std::lock_guard guard(FLock);
    return FAttributes != nullptr ? FAttributes->GetAttribute(name, defaultValue) : defaultValue;
}

void TZtApplication::ForwardToHandler(void* slot)
{
    if (FContext != nullptr && slot != nullptr)
        FContext->GetHandler(*static_cast<TOmServerEventHandlerRef*>(slot));
}

void TZtApplication::SetUserData(IOmEventPoster* poster)
{
    std::lock_guard guard(FLock);
    FUserData = poster;
}

bool TZtApplication::SendLine(const char* line)
{
    // The program answers a keep-alive after what it writes for the lines
    // before it: one sent behind the client's line, holding the line's
    // response open until its answer, puts the program's packets for the
    // line in that response, before its end.
    TOmServerEventHandlerRef response;
    if (FContext != nullptr && !FDied.load() && !FExited.load())
        FContext->GetHandler(response);
    try {
        std::lock_guard guard(FPingLock);
        // Noted first: should the line fail, the death report goes in the
        // response, which then ends once.
        const bool waits = bool(response);
        if (waits)
            FPings.push_back(std::move(response));
        FProcess->Send(line != nullptr ? line : "");
        if (waits)
            FProcess->Send(zt::KeepAliveToken);
        return true;
    } catch (...) {
        // Told after what the program sent before its end: a program that
        // said "ZEL:EXIT" and left did not fail.
        FProcess->OnSendFailed();
        return false;
    }
}

void TZtApplication::ReleaseWaiting()
{
    std::deque<TOmServerEventHandlerRef> waiting;
    {
        std::lock_guard guard(FPingLock);
        waiting.swap(FPings);
    }
    // Released outside the lock: the last one ends the response.
}

bool TZtApplication::ResponseWaits()
{
    std::lock_guard guard(FPingLock);
    return std::any_of(FPings.begin(), FPings.end(), [](const TOmServerEventHandlerRef& ping) { return bool(ping); });
}

void TZtApplication::SetOutputSink(IOmOutputSink* sink)
{
    if (sink != nullptr)
        sink->AddRef();
    IOmOutputSink* previous;
    {
        std::lock_guard guard(FSinkLock);
        previous = std::exchange(FSink, sink);
        if (sink != nullptr && !FHadSink) {
            FHadSink = true;
            // What the process said before there was anyone to hear it.
            for (const std::string& text : FEarly)
                Output(text);
            FEarly.clear();
        }
    }
    if (previous != nullptr)
        previous->Release();
}

void TZtApplication::OnProcessLine(const char* text)
{
    if (zt::StartsWith(text, zt::AliveToken)) {
        TOmServerEventHandlerRef answered;
        {
            std::lock_guard guard(FPingLock);
            if (!FPings.empty()) {
                answered = std::move(FPings.front());
                FPings.pop_front();
                if (answered)
                    return;  // the response it held ends here, outside the lock
            }
        }
        // The timer's, or one the program volunteered: each counts.
        --FOutstanding;
        return;
    }
    if (zt::StartsWith(text, zt::ExitToken)) {
        FExited.store(true);
        DropKeepAlive();
        ReleaseWaiting();
        return;
    }
    std::lock_guard guard(FSinkLock);
    if (FSink != nullptr)
        Output(text);
    else if (!FHadSink && FEarly.size() < MaxEarlyLines)
        FEarly.emplace_back(text);
}

void TZtApplication::Output(const std::string& text)
{
    ScanPollTime(text);
    FSink->Send(text.c_str());
}

void TZtApplication::ScanPollTime(const std::string& text)
{
    std::size_t found = text.find(zt::PollTimeToken);
    while (found != std::string::npos) {
        if (found == 0 || text[found - 1] == '\n')
            FPollTime.store(std::atoi(text.c_str() + found + 3));
        const std::size_t lineEnd = text.find('\n', found);
        if (lineEnd == std::string::npos)
            return;
        found = text.find(zt::PollTimeToken, lineEnd + 1);
    }
}

void TZtApplication::OnKeepAliveTimer()
{
    if (!FProcess)
        return;
    if (FOutstanding.load() >= 2) {
        OnProcessDeath();
        return;
    }
    try {
        std::lock_guard guard(FPingLock);
        FProcess->Send(zt::KeepAliveToken);
        FPings.emplace_back();
    } catch (...) {
        FProcess->OnSendFailed();
    }
    ++FOutstanding;
}

void TZtApplication::DropKeepAlive()
{
    TZtKeepAliveEvent* keepAlive;
    {
        std::lock_guard guard(FLock);
        keepAlive = std::exchange(FKeepAlive, nullptr);
    }
    if (keepAlive == nullptr)
        return;
    TZtKeepAliveScheduler::RemoveEntry(keepAlive);
    keepAlive->Release();
}

void TZtApplication::OnProcessDeath()
{
    if (FExited.load() || FDied.exchange(true))
        return;
    // A program ended by a SIGTERM, the stop's or a service manager's to
    // every process, did not fail: its end is logged at INFO alone.
    // Never through stdio: an output nobody reads would hold this thread,
    // and with it the report to the client and the log's line.
    if (!FProcess->Terminated())
        OmConsoleWriteUnkept(zt::DeathLine);
    // The system log's line: the name, the pid and, once it has ended, how.
    FProcess->LogEnd();
    // The client is told the run time's error too, as a terminal shows it.
    const std::string error = FProcess->ErrorLine();
    DropKeepAlive();
    {
        std::lock_guard guard(FLock);
        FDeathText =
            error.empty() ? std::string(zt::DeathReport) : zt::DeathReport + std::string(zt::ErrorAfter) + error;
        ReportDeathLocked();
    }
    // No answer comes any more: the responses that waited for one end, the
    // report in the first of them.
    ReleaseWaiting();
}

void TZtApplication::ReportDeathLocked()
{
    // Detached: the client that comes back for the session is told. A death
    // found but not yet explained (its text is set after the log's line) is
    // reported by its finder, not half-told by a session attached meanwhile.
    if (FSession == nullptr || FDeathReported || FDeathText.empty())
        return;
    FDeathReported = true;
    FSession->ServerError(FDeathText.c_str());
    FSession->Exit();
    // Created for a client's request, whose response the server ends after
    // its own reply: the report goes with it, behind that reply.
    if (FCreating)
        return;
    // The client receives the message and the exit command in one packet,
    // closed as a response as the program's own packets are: a client that
    // waits for the end of a response, or acts only at one, is told at once.
    FSession->SendPacket();
    // A response that waits for the program ends as the wait does.
    if (!ResponseWaits())
        FSession->SendResponse();
}
