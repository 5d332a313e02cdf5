#include "om/LineReader.h"

#include "om/Exceptions.h"
#include "om/NetworkConnection.h"
#include "om/LogLimit.h"
#include "om/ProxyHeader.h"
#include "om/StartDeadlines.h"
#include "om/SystemLog.h"

#include <cstring>
#include <exception>
#include <new>

namespace {

constexpr const char* LineReaderCategory = "TOmLineReader";

}  // namespace

TOmLineReader::TOmLineReader(TOmAceAsynchConnection* transport, char delimiter, TOmStreamStart start)
    : FDelimiter(delimiter), FPending(std::move(start.Pending)), FHeaderTaken(start.HeaderTaken),
      FTransport(transport), FPeer(transport->GetPeerAddress())
{
    FTransport->AddRef();
}

TOmLineReader::~TOmLineReader()
{
    if (FTransport != nullptr)
        FTransport->Release();
}

int32_t TOmLineReader::Release()
{
    const int32_t count = --FRefCount;
    if (count == 0)
        delete this;
    return count;
}

void TOmLineReader::StartRead()
{
    if (!FPending.empty()) {
        // The bytes read with a PROXY protocol header go first, as a read of
        // their own (which starts the next).
        const std::string pending = std::move(FPending);
        FPending.clear();
        AddRef();
        OnRead(0, pending.data(), static_cast<int32_t>(pending.size()));
        return;
    }
    TOmLockGuard guard(FLock);
    if (FTransport != nullptr)
        StartNextRead();
}

bool TOmLineReader::RefusedHeader()
{
    switch (OmFindProxySignature(FBuffer)) {
    case TOmProxySignature::Absent:
        FCheckingStart = false;
        return false;
    case TOmProxySignature::Partial:
        return false;
    case TOmProxySignature::Present:
        break;
    }
    OmLogProxyRefusal(FPeer, FHeaderTaken ? OmProxyTwiceText(FPeer) : OmProxyUntrustedText(FPeer));
    return true;
}

void TOmLineReader::FollowStartDeadline()
{
    if (FCheckingStart && FTransport != nullptr) {
        if (FStartDeadline == 0) {
            AddRef();
            struct TReference {
                TOmLineReader* Reader;
                TReference(TOmLineReader* reader) : Reader(reader) {}
                TReference(const TReference& other) : Reader(other.Reader) { Reader->AddRef(); }
                ~TReference() { Reader->Release(); }
            };
            FStartDeadline = OmAddStartDeadline([held = TReference(this)] { held.Reader->StartTimedOut(); });
        }
    } else if (FStartDeadline != 0) {
        OmRemoveStartDeadline(FStartDeadline);
        FStartDeadline = 0;
    }
}

void TOmLineReader::StartTimedOut()
{
    const TOmHeldOutputScope held;
    TOmLockGuard guard(FLock);
    FStartDeadline = 0;
    if (FTransport == nullptr || !FCheckingStart)
        return;
    // A balancer sends its header whole, at once: a client whose first bytes
    // only begin one (a blank line) is not kept waiting for more.
    FCheckingStart = false;
    Deliver();
    NotifyDrained();
}

void TOmLineReader::StartNextRead()
{
    // The read's own reference: its completion may come after every other
    // holder has let go of the reader.
    AddRef();
    FTransport->Read(ReadSize, OmMakeDelegate(this, &TOmLineReader::OnRead));
}

void TOmLineReader::OnRead(int32_t error, const char* data, int32_t count)
{
    struct TReadReference {
        TOmLineReader* Reader;
        ~TReadReference() { Reader->Release(); }
    } readReference{this};
    // Output made while the read's lines are delivered (when they run on this
    // thread) leaves once they all have, with the response that ends them.
    const TOmHeldOutputScope held;

    try {
        TOmAceAsynchConnection* ended = nullptr;
        {
            TOmLockGuard guard(FLock);
            if (FTransport == nullptr)
                return;
            if (error != 0 || count <= 0 || data == nullptr) {
                ended = FTransport;
            } else if (!Append(data, static_cast<std::size_t>(count))) {
                OmLogLimited("ERROR", LineReaderCategory,
                             "Out of memory buffering input from " + FPeer + ": connection closed.");
                ended = FTransport;
            } else if (FCheckingStart && RefusedHeader()) {
                ended = FTransport;
            } else if (PartialLineTooLong()) {
                OmLogLimited("ERROR", LineReaderCategory,
                             "Line longer than " + std::to_string(OmMaxLineLength) + " bytes from " + FPeer +
                                 ": connection closed.");
                ended = FTransport;
            }
            if (ended != nullptr) {
                FTransport = nullptr;
                ended->Shutdown();
            } else {
                StartNextRead();
            }
            FollowStartDeadline();
            // Nothing is delivered while the first bytes may begin a header.
            if (!FCheckingStart || ended != nullptr) {
                if (ended != nullptr && FCheckingStart)
                    FBuffer.clear();
                Deliver();
            }
            // Reads complete on this thread: the next one cannot have
            // completed yet, so the answer is about the data just delivered.
            if (ended == nullptr && !FCheckingStart && !FTransport->HasMoreInput())
                NotifyDrained();
        }
        if (ended != nullptr)
            ended->Release();
    } catch (...) {
        // A failed read start or delivery ends only this call.
    }
}

bool TOmLineReader::Append(const char* data, std::size_t count)
{
    try {
        if (FStart > 0 && FStart == FBuffer.size()) {
            FBuffer.clear();
            FStart = FScanned = 0;
        }
        FBuffer.append(data, count);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool TOmLineReader::PartialLineTooLong() const
{
    const char* begin = FBuffer.data();
    const void* last = memrchr(begin + FScanned, FDelimiter, FBuffer.size() - FScanned);
    const std::size_t lineStart =
        last != nullptr ? static_cast<std::size_t>(static_cast<const char*>(last) - begin) + 1 : FStart;
    return FBuffer.size() - lineStart > OmMaxLineLength;
}

void TOmLineReader::Deliver()
{
    std::string line;
    for (;;) {
        const char* begin = FBuffer.data();
        const std::size_t from = FScanned > FStart ? FScanned : FStart;
        const void* found = std::memchr(begin + from, FDelimiter, FBuffer.size() - from);
        if (found == nullptr) {
            FScanned = FBuffer.size();
            break;
        }
        const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(found) - begin);
        // The line leaves the buffer before anyone sees it.
        line.assign(begin + FStart, end - FStart);
        FStart = FScanned = end + 1;
        if (!line.empty())
            Notify(line.c_str());
    }
    if (FStart > 0 && FStart >= FBuffer.size() / 2) {
        FBuffer.erase(0, FStart);
        FScanned -= FStart;
        FStart = 0;
    }
    if (FTransport == nullptr && !FEndDelivered) {
        FEndDelivered = true;
        FBuffer.clear();
        FStart = FScanned = 0;
        Notify(nullptr);
    }
}

namespace {

template <typename Notification>
void NotifyGuarded(Notification notification)
{
    try {
        notification();
    } catch (const EExException& e) {
        OmLogError(LineReaderCategory, std::string("EExException in line listener (") + e.Message() + ")");
    } catch (const std::exception& e) {
        OmLogError(LineReaderCategory, std::string("STL exception in line listener (") + e.what() + ")");
    } catch (...) {
        OmLogError(LineReaderCategory, "Unexpected exception in line listener");
    }
}

}  // namespace

void TOmLineReader::Notify(const char* line)
{
    NotifyGuarded([&] { FLineEvent->Notify(line); });
}

void TOmLineReader::NotifyDrained()
{
    NotifyGuarded([&] { FDrainedEvent->Notify(); });
}
