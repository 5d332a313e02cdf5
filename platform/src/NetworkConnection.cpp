#include "om/NetworkConnection.h"

#include <cstring>
#include <vector>

namespace {

// The thread's open scopes, and the connections holding text for it (one
// reference each).
thread_local int GScopeDepth = 0;
thread_local std::vector<TOmNetworkConnection*> GHolding;

}  // namespace

TOmHeldOutputScope::TOmHeldOutputScope() { ++GScopeDepth; }

TOmHeldOutputScope::~TOmHeldOutputScope()
{
    if (--GScopeDepth != 0)
        return;
    // Outside the scope now: a flush, or the end of a connection it brings,
    // holds nothing more.
    while (!GHolding.empty()) {
        TOmNetworkConnection* connection = GHolding.back();
        GHolding.pop_back();
        connection->Flush();
        connection->Release();
    }
}

TOmAceNetworkConnection::TOmAceNetworkConnection(uint8_t secure, TOmAceAsynchConnection* transport,
                                                 TOmStreamStart start)
    : FSecure(secure), FTransport(transport), FLineReader(new TOmLineReader(transport, '\n', std::move(start))),
      FRelay(OmMakeDelegate(this, &TOmAceNetworkConnection::Relay)),
      FRelayDrained(OmMakeDelegate(this, &TOmAceNetworkConnection::RelayDrained))
{
    FLineReader->GetLineEvent().AddListener(FRelay);
    FLineReader->GetInputDrainedEvent().AddListener(FRelayDrained);
    FTransport->AddRef();
}

TOmAceNetworkConnection::~TOmAceNetworkConnection()
{
    // No line reaches this object once the relay is gone; then the socket is
    // shut down so that an outstanding read completes and lets the reader go.
    FLineReader->GetLineEvent().RemoveListener(FRelay);
    FLineReader->GetInputDrainedEvent().RemoveListener(FRelayDrained);
    FTransport->Shutdown();
    FTransport->Release();
    FLineReader->Release();
}

void TOmAceNetworkConnection::Relay(const char* line)
{
    // The session may let this connection go as it takes the end: nothing is
    // touched after the last notification.
    std::string replacement;
    if (line == nullptr) {
        for (const std::string& added : FTransport->LinesAtEnd())
            GetConnectionEvent().Notify(added.c_str());
    } else {
        CountReceived(std::strlen(line) + 1);
        if (FTransport->ReplaceLine(line, replacement))
            line = replacement.c_str();
    }
    GetConnectionEvent().Notify(line);
}

void TOmAceNetworkConnection::RelayDrained() { GetInputDrainedEvent().Notify(); }

void TOmAceNetworkConnection::StartReading() { FLineReader->StartRead(); }

bool TOmAceNetworkConnection::Send(std::string text)
{
    if (HasFailed())
        return false;
    std::lock_guard guard(FSendLock);
    if (!FHeld.empty()) {
        text.insert(0, FHeld);
        FHeld.clear();
    }
    if (!text.empty()) {
        CountSent(text.size());
        AddRef();  // released by Sent
        try {
            FTransport->Send(text.data(), text.size(), OmMakeDelegate(this, &TOmAceNetworkConnection::Sent));
        } catch (...) {
            Release();
            throw;
        }
    }
    return true;
}

bool TOmAceNetworkConnection::Hold(std::string text)
{
    if (GScopeDepth == 0)
        return Send(std::move(text));
    if (HasFailed())
        return false;
    if (text.empty())
        return true;
    std::lock_guard guard(FSendLock);
    if (FHeld.empty()) {
        GHolding.push_back(this);
        AddRef();  // released when the scope ends
    }
    FHeld += text;
    return true;
}

void TOmAceNetworkConnection::Sent(int32_t result)
{
    if (result != 0)
        FFailureCode.store(result);
    Release();
}

TOmNetworkConnection* OmCreateNetworkConnection(uint8_t secure, TOmAceAsynchConnection* transport,
                                                TOmStreamStart start)
{
    return new TOmAceNetworkConnection(secure, transport, std::move(start));
}
