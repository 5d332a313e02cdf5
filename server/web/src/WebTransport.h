// One WebSocket session: the transport of a client session's connection, as
// a TCP socket is on the client ports. Lines in arrive in text messages,
// each given to the session once it has come whole; output goes out as text
// messages cut only at line ends; the close is the browser's or the
// server's. Reads, writes and the close run on the connection's strand;
// Read, Send and Shutdown bring their work there from any thread.
#pragma once

#include "om/AsynchConnection.h"
#include "om/NetworkConnection.h"

#include "WebFileSession.h"
#include "WebLayer.h"

#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace om_web {

class TWebTransport final : public TOmAceAsynchConnection {
public:
    TWebTransport(std::shared_ptr<TOmWebPort::TState> port, TWebLoop& loop, TSessionSocket&& socket,
                  std::string client, std::string local);
    ~TWebTransport() override;

    bool Hold() noexcept { return TryAddRef(); }
    void Accept(boost::beast::http::request<boost::beast::http::empty_body>&& request, std::string ahead);

    void Read(uint32_t size, const TOmDelegate& delegate) override;
    std::string GetPeerAddress() override { return FClient; }
    std::string GetLocalAddress() override { return FLocal; }
    std::string GetUserAgent() override { return FUserAgent; }
    void Send(const char* data, std::size_t length, const TOmDelegate& delegate) override;
    bool ReplaceLine(const char* line, std::string& replacement) override
    {
        return FFileLines.Input(line, replacement);
    }
    std::vector<std::string> LinesAtEnd() override { return FFileLines.End(); }
    void Shutdown() override;
    bool PeerClosed() override;
    // Any thread: the socket closes; pending operations end.
    void Kill()
    {
        OnStrand([](TWebTransport* self) { self->Abort(); });
    }

private:
    friend class TWebLayer;

    // A reference held by a handler, let go with it.
    class TRef {
    public:
        explicit TRef(TWebTransport* transport) : P(transport) { P->AddRef(); }
        TRef(TRef&& other) noexcept : P(std::exchange(other.P, nullptr)) {}
        TRef(const TRef&) = delete;
        TRef& operator=(const TRef&) = delete;
        ~TRef()
        {
            if (P != nullptr)
                P->Release();
        }
        TWebTransport* P;
    };

    template <class TWork>
    void OnStrand(TWork work)
    {
        TOmWebPort::TState::Run(FLoop, FSocket.get_executor(),
                                [ref = TRef(this), work = std::move(work)]() mutable { work(ref.P); });
    }
    // The session's code, which may run an application's call in place.
    template <class TWork>
    void Call(TWork work)
    {
        FPort->CallBegins(FLoop);
        struct TEnd {
            TWebLoop& Loop;
            ~TEnd() { TOmWebPort::TState::CallEnds(Loop); }
        } end{FLoop};
        work();
    }
    void Accepted(const error_code& error);
    void Pump();
    void MessageRead(const error_code& error, std::size_t count);
    // Gives the session a message's text; then true when it asked for the
    // next read meanwhile, which is then asked.
    bool Deliver(const char* data, std::size_t size);
    void WriteNext();
    void Written(const error_code& error);
    // The end of a text frame's write: true when the next may follow.
    bool Wrote(const error_code& error);
    // The end of a write from the sender's buffer that went whole at once:
    // true when WriteNext is to follow (lines wait, or the close).
    bool DirectWritten();
    void CutOff(TCloseCode code);
    // Under FLock: the lines waiting go unsent.
    void DropLines()
    {
        for (std::size_t i = FFirstLines; i < FLines.size(); ++i)
            FQueued -= FLines[i].size();
        std::vector<std::string>().swap(FLines);
        FFirstLines = 0;
    }
    // On the strand: the socket closes now; pending operations end.
    void Abort();
    void StartClose();

    std::shared_ptr<TOmWebPort::TState> FPort;
    TWebLoop& FLoop;
    boost::beast::websocket::stream<TWebLayer> FSocket;
    // Made at the close only: a held session keeps none.
    std::optional<net::steady_timer> FCloseTimer;
    const std::string FClient;
    const std::string FLocal;
    // The upgrade request's, set before the session is made.
    std::string FUserAgent;
    // What the session's lines say of its files.
    TOmWebFileLines FFileLines{FClient, FLocal};

    // The strand's.
    boost::beast::flat_buffer FInput;
    TOmDelegate FReadDelegate;
    bool FReadAsked = false;
    bool FReading = false;
    // While the session takes input: a read it asks for meanwhile.
    bool FDelivering = false;
    bool FNextAsked = false;
    TOmDelegate FNextDelegate;
    bool FEnded = false;
    int32_t FEndError = 0;
    // The message being written: its bytes, and those of them not sent at
    // once when it was written from the sender's buffer.
    bool FWriting = false;
    std::size_t FWritingBytes = 0;
    std::string FOutput;
    bool FClosing = false;
    bool FCloseStarted = false;
    TCloseCode FCloseCode = TCloseCode::normal;

    // Any thread's, under FLock: output after its last line end; the whole
    // lines waiting (from FFirstLines on), each send's in a buffer of its
    // size, as the client ports keep them; the bytes of all and of the
    // message being written. A held session keeps no buffer.
    std::mutex FLock;
    std::string FPartial;
    std::vector<std::string> FLines;
    std::size_t FFirstLines = 0;
    uint64_t FQueued = 0;
    bool FWriteScheduled = false;
    bool FFailed = false;
    bool FClosed = false;
    std::atomic<bool> FPeerGone{false};
};

template <class TBuffers, class THandler>
void TWebLayer::StartStreamWrite(const TBuffers& buffers, THandler&& handler)
{
    if (FTextWriting) {
        FParkedWrite = Park([this, buffers, handler = std::move(handler)]() mutable {
            StartStreamWrite(buffers, std::move(handler));
        });
        return;
    }
    ++FStreamWrites;
    auto done = [this, ref = TWebTransport::TRef(FOwner), handler = std::move(handler)](const error_code& error,
                                                                                       std::size_t count) mutable {
        --FStreamWrites;
        // The stream goes on at once with the rest of its frame, if any.
        handler(error, count);
        if (FStreamWrites == 0 && FTextWaiting) {
            FTextWaiting = false;
            if (SendText())
                FOwner->Written(error_code());
        }
    };
    // The server's close frame (unmasked, its code first) carries the code
    // the stream should have chosen; it goes whole.
    const std::size_t size = net::buffer_size(buffers);
    if (CloseCode() != TCloseCode::none && size >= 4 && size <= TWebFrameReader::MaxCloseFrame) {
        if (!FCloseFrame)
            FCloseFrame = std::make_unique<std::array<unsigned char, TWebFrameReader::MaxCloseFrame>>();
        auto& frame = *FCloseFrame;
        net::buffer_copy(net::buffer(frame), buffers);
        if (SetCloseCode(frame.data(), size, CloseCode())) {
            net::async_write(FSocket, net::buffer(frame.data(), size), std::move(done));
            return;
        }
    }
    FSocket.async_write_some(buffers, std::move(done));
}

}  // namespace om_web
