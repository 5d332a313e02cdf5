#include "om/ProxyHeader.h"

#include "om/Delegate.h"
#include "om/Exceptions.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

namespace {

// Cuts off the connections whose header is late: their read then completes
// and the reader ends them. The thread runs only while a header is awaited.
class TOmHeaderDeadlines {
public:
    ~TOmHeaderDeadlines()
    {
        {
            std::lock_guard guard(FLock);
            FStopping = true;
        }
        FChanged.notify_all();
        if (FThread.joinable())
            FThread.join();
    }

    uint64_t Add(TOmAceAsynchConnection* transport)
    {
        std::lock_guard guard(FLock);
        transport->AddRef();
        const uint64_t id = ++FNext;
        FWaiting.emplace(id, TEntry{std::chrono::steady_clock::now() + OmProxyHeaderTime, transport});
        if (!FRunning) {
            if (FThread.joinable())
                FThread.join();  // it has ended its loop: nothing was waiting
            FRunning = true;
            FThread = std::thread([this] { Run(); });
        }
        FChanged.notify_all();
        return id;
    }

    void Remove(uint64_t id)
    {
        TOmAceAsynchConnection* transport = nullptr;
        {
            std::lock_guard guard(FLock);
            const auto found = FWaiting.find(id);
            if (found == FWaiting.end())
                return;
            transport = found->second.Transport;
            FWaiting.erase(found);
        }
        transport->Release();
    }

private:
    struct TEntry {
        std::chrono::steady_clock::time_point Due;
        TOmAceAsynchConnection* Transport;
    };

    void Run()
    {
        std::unique_lock guard(FLock);
        while (!FStopping && !FWaiting.empty()) {
            // Entries are added in the order of their deadlines.
            const auto first = FWaiting.begin();
            if (std::chrono::steady_clock::now() < first->second.Due) {
                FChanged.wait_until(guard, first->second.Due);
                continue;
            }
            // Shut down, not closed: the reader's read completes and the
            // reader lets it go.
            first->second.Transport->Shutdown();
            TOmAceAsynchConnection* transport = first->second.Transport;
            FWaiting.erase(first);
            guard.unlock();
            transport->Release();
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
    std::thread FThread;
};

TOmHeaderDeadlines& Deadlines()
{
    static TOmHeaderDeadlines deadlines;
    return deadlines;
}

// Reads until the header is whole; deletes itself when its last read ends.
class TOmProxyHeaderReader {
public:
    TOmProxyHeaderReader(TOmAceAsynchConnection* transport, std::function<void(std::string)> done)
        : FTransport(transport), FDone(std::move(done)), FPeer(transport->GetSocketPeerAddress())
    {
        FTransport->AddRef();
        FDeadline = Deadlines().Add(FTransport);
    }
    ~TOmProxyHeaderReader()
    {
        Deadlines().Remove(FDeadline);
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
        Deadlines().Remove(FDeadline);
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
