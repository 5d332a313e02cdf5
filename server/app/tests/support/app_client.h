// The two ends an application session talks to, as small test objects: a
// recording owner in place of the session manager, and a client end built
// from a real protocol packet, session helper and link half.
#pragma once

#include "app_sandbox.h"

#include "om/AppSession.h"
#include "om/OutgoingMessage.h"
#include "om/ProtocolFactory.h"
#include "om/ServerEvent.h"
#include "om/SessionHelper.h"
#include "om/SessionLink.h"

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace app_test {

// Identifiers "session-1", "session-2", ...; records each release step.
class TRecordingOwner final : public IOmAppSessionOwner {
public:
    std::string MakeSessionId() override { return "session-" + std::to_string(++FMade); }
    void ReturnAppSession(const std::string& userName, const std::string& appName, bool stop,
                          TOmAppSession* session) override
    {
        Returns.push_back(userName + "|" + appName + "|" + (stop ? "stop" : "keep"));
        LastReturned = session;
    }
    std::vector<std::string> Returns;
    TOmAppSession* LastReturned = nullptr;

private:
    int FMade = 0;
};

// An event that runs a function.
class TCallEvent final : public TOmServerEvent {
public:
    TCallEvent(const TOmServerEventHandlerRef& handler, std::function<void()> call)
        : TOmServerEvent(handler), FCall(std::move(call))
    {
    }
    void Fire() override { FCall(); }

private:
    std::function<void()> FCall;
};

// The client session's part. Its half is always ready; what the packet sends
// is kept message by message.
class TClientEnd final : public IOmAppSessionClient, private IOmSessionLinkOwner {
public:
    explicit TClientEnd(TOmThreadRecordRef record = {})
        : Helper(OmCreateSessionHelper()),
          Packet(TOmProtocolFactory::Instance()->CreatePacket(std::move(record),
                                                              OmMakeDelegate(this, &TClientEnd::Deliver), 0x10007))
    {
    }
    ~TClientEnd() { Packet->Release(); }
    TClientEnd(const TClientEnd&) = delete;
    TClientEnd& operator=(const TClientEnd&) = delete;

    IOmHostSession* GetPacket() override { return Packet; }
    TOmSessionHelper* GetSessionHelper() override { return Helper.Get(); }
    TOmSessionLink& GetLink() override { return Link; }

    std::vector<std::string> Output()
    {
        std::lock_guard guard(FLock);
        return FOutput;
    }
    bool WaitForOutput(size_t count)
    {
        return WaitUntil([&] { return Output().size() >= count; });
    }
    // Sends what was written and answers it with everything not taken before.
    std::string Take()
    {
        Packet->SendPacket();
        std::lock_guard guard(FLock);
        std::string text;
        for (const std::string& message : FOutput)
            text += message;
        FOutput.clear();
        return text;
    }

    // Posts a client event to the client's half: `body`, then the half's completion step.
    void PostEvent(std::function<void()> body)
    {
        TOmServerEventHandlerRef handler;
        Helper->GetHandler(handler);
        TOmCompositeServerEventRef composite;
        TOmCompositeServerEvent::Create(composite, handler);
        composite->Add(TOmServerEventRef(new TCallEvent(handler, std::move(body))));
        composite->Add(TOmServerEventRef(new TCallEvent(handler, [this] { Link.OnEventDone(); })));
        Link.Post(TOmServerEventRef(composite.Get()));
    }

    TOmSessionHelperRef Helper;
    TOmProtocolPacket* Packet;
    TOmSessionLink Link{this};

private:
    bool IsReady() override { return true; }
    void GetHandler(TOmServerEventHandlerRef& handler) override { Helper->GetHandler(handler); }

    void Deliver(TOmOutgoingMessage* message)
    {
        {
            std::lock_guard guard(FLock);
            FOutput.push_back(message->Text());
        }
        message->Release();
    }

    std::mutex FLock;
    std::vector<std::string> FOutput;
};

}  // namespace app_test
