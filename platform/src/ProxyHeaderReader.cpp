#include "om/ProxyHeader.h"
#include "om/StartDeadlines.h"

#include "om/Delegate.h"
#include "om/Exceptions.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

namespace {

class TOmStartDeadlines {
public:
    ~TOmStartDeadlines()
    {
        {
            std::lock_guard guard(FLock);
            FStopping = true;
        }
        FChanged.notify_all();
        if (FThread.joinable())
            FThread.join();
    }

    uint64_t Add(TOmStartExpiry expiry)
    {
        std::lock_guard guard(FLock);
        const uint64_t id = ++FNext;
        FWaiting.emplace(id, TEntry{std::chrono::steady_clock::now() + FTime, std::move(expiry)});
        if (!FRunning) {
            if (FThread.joinable())
                FThread.join();  // it has ended its loop: nothing was waiting
            FRunning = true;
            FThread = std::thread([this] { Run(); });
        }
        FChanged.notify_all();
        return id;
    }

    bool Remove(uint64_t id)
    {
        TOmStartExpiry expiry;
        {
            std::lock_guard guard(FLock);
            const auto found = FWaiting.find(id);
            if (found == FWaiting.end())
                return false;
            expiry = std::move(found->second.Expiry);
            FWaiting.erase(found);
        }
        return true;  // the expiry's captures go here, outside the lock
    }

    void SetTestSeams(std::chrono::milliseconds time, std::function<void()> beforeWait)
    {
        std::lock_guard guard(FLock);
        FTime = time.count() > 0 ? std::chrono::steady_clock::duration(time) : OmProxyHeaderTime;
        FBeforeWait = std::move(beforeWait);
    }

private:
    struct TEntry {
        std::chrono::steady_clock::time_point Due;
        TOmStartExpiry Expiry;
    };

    void Run()
    {
        std::unique_lock guard(FLock);
        while (!FStopping && !FWaiting.empty()) {
            // Entries are added in the order of their deadlines.
            const auto first = FWaiting.begin();
            // A copy: the wait lets go of the lock, and a Remove meanwhile
            // frees the entry, which the wait reads again as it ends.
            const auto due = first->second.Due;
            if (std::chrono::steady_clock::now() < due) {
                if (FBeforeWait)
                    FBeforeWait();
                FChanged.wait_until(guard, due);
                continue;
            }
            // Taken out under the lock: a Remove from now on answers that the
            // deadline has passed. Run without it: an expiry may take locks of
            // its own under which others add and remove deadlines.
            TOmStartExpiry expiry = std::move(first->second.Expiry);
            FWaiting.erase(first);
            guard.unlock();
            try {
                expiry();
            } catch (...) {
                OmLogCurrentException(OmConnectionCategory, "connection start deadline");
            }
            expiry = nullptr;
            guard.lock();
        }
        FRunning = false;
    }

    std::mutex FLock;
    std::condition_variable FChanged;
    std::map<uint64_t, TEntry> FWaiting;
    uint64_t FNext = 0;
    bool FRunning = false;
    bool FStopping = false;
    std::chrono::steady_clock::duration FTime = OmProxyHeaderTime;
    std::function<void()> FBeforeWait;
    std::thread FThread;
};

TOmStartDeadlines& Deadlines()
{
    static TOmStartDeadlines deadlines;
    return deadlines;
}

// A reference on a transport that an expiry holds while it waits.
class TTransportReference {
public:
    explicit TTransportReference(TOmAceAsynchConnection* transport) : FTransport(transport) { FTransport->AddRef(); }
    TTransportReference(const TTransportReference& other) : TTransportReference(other.FTransport) {}
    TTransportReference& operator=(const TTransportReference&) = delete;
    ~TTransportReference() { FTransport->Release(); }
    TOmAceAsynchConnection* operator->() const { return FTransport; }

private:
    TOmAceAsynchConnection* FTransport;
};

// Reads until the header is whole; deletes itself when its last read ends.
class TOmProxyHeaderReader {
public:
    TOmProxyHeaderReader(TOmAceAsynchConnection* transport, std::function<void(std::string)> done)
        : FTransport(transport), FDone(std::move(done)), FPeer(transport->GetSocketPeerAddress())
    {
        FTransport->AddRef();
        // Shut down, not closed: the reader's read completes and the reader
        // lets it go.
        FDeadline = OmAddStartDeadline([late = TTransportReference(FTransport)] { late->Shutdown(); });
    }
    ~TOmProxyHeaderReader()
    {
        OmRemoveStartDeadline(FDeadline);
        FTransport->Release();
    }

    void Read()
    {
        FTransport->Read(ReadSize, OmMakeDelegate(this, &TOmProxyHeaderReader::OnRead));
    }

private:
    static constexpr uint32_t ReadSize = 512;

    void OnRead(int32_t error, const char* data, int32_t count)
    {
        std::unique_ptr<TOmProxyHeaderReader> self(this);
        const bool ended = error != 0 || count <= 0 || data == nullptr;
        if (!ended)
            FBuffer.append(data, static_cast<std::size_t>(count));
        const TOmProxyHeader header = OmParseProxyHeader(FBuffer);
        switch (header.Kind) {
        case TOmProxyHeader::TKind::Incomplete:
            if (!ended) {
                self.release();
                Read();
                return;
            }
            // A peer that leaves, or is cut off, before its first byte is no
            // client (a balancer's health check): nothing to tell.
            if (!FBuffer.empty())
                OmLogProxyRefusal(FPeer, OmProxyIncompleteText(FPeer));
            FTransport->Shutdown();
            return;
        case TOmProxyHeader::TKind::Malformed:
            OmLogProxyRefusal(FPeer, OmProxyMalformedText(FPeer, header.Problem));
            FTransport->Shutdown();
            return;
        case TOmProxyHeader::TKind::NotHeader:
            break;
        case TOmProxyHeader::TKind::Header:
            if (!header.Address.empty())
                FTransport->SetClientAddress(header.Address);
            FBuffer.erase(0, header.Length);
            break;
        }
        if (!OmRemoveStartDeadline(FDeadline)) {
            // The deadline came first and cuts the connection off: whole or
            // not now, it was not whole in time, and nothing is handed on.
            OmLogProxyRefusal(FPeer, OmProxyIncompleteText(FPeer));
            return;
        }
        if (ended && FBuffer.empty() && header.Kind == TOmProxyHeader::TKind::NotHeader)
            return;
        FDone(std::move(FBuffer));
    }

    TOmAceAsynchConnection* FTransport;
    std::function<void(std::string)> FDone;
    const std::string FPeer;
    std::string FBuffer;
    uint64_t FDeadline = 0;
};

}  // namespace

uint64_t OmAddStartDeadline(TOmStartExpiry expiry) { return Deadlines().Add(std::move(expiry)); }

bool OmRemoveStartDeadline(uint64_t id) { return Deadlines().Remove(id); }

void OmSetStartDeadlineTestSeams(std::chrono::milliseconds time, std::function<void()> beforeWait)
{
    Deadlines().SetTestSeams(time, std::move(beforeWait));
}

void OmReadProxyHeader(TOmAceAsynchConnection* transport, std::function<void(std::string rest)> done)
{
    auto* reader = new TOmProxyHeaderReader(transport, std::move(done));
    try {
        reader->Read();
    } catch (...) {
        delete reader;
        throw;
    }
}
