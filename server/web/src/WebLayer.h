// A session's socket as its WebSocket stream (Boost.Beast's) reads and
// writes it: the layer under the stream.
//
// Between messages a session keeps no read of the stream's and no input
// buffer of its own size: one receive of the layer's waits, into a small
// buffer of fixed size. A waiting receive, not a wait for readability: the
// reactor re-registers the socket with the system for every wait it starts,
// and not for a receive. The reactor tries each receive at once as it
// starts it, so the waiting receive starts once the work already queued on
// the loop has run: under load the next message has come by then and that
// try takes it, and a message costs one receive, as on the client ports.
//
// Most messages are plain text in one frame: they go to the session from
// the waiting receive's buffer as they are, and the answers go out as text
// frames written here, most of them in one send. The stream reads all else
// (and checks it), and writes its control frames, which wait for the end of
// a text frame partly out. So that nothing waits unseen in the stream's own
// buffer between messages, the stream is given the bytes of one frame at a
// time; those of the frames after it wait here. Everything here runs on the
// session's strand.
//
// What this asks of the stream, which the WebBeast test checks: one read at
// a time, and a write of the rest of a frame issued from the completion of
// the write before it.
#pragma once

#include "WebFrameCodec.h"
#include "WebPortState.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/defer.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/websocket/teardown.hpp>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace om_web {

class TWebLayer {
public:
    using executor_type = TStrand;
    using next_layer_type = TSessionSocket;

    TWebLayer(TSessionSocket&& socket, TWebTransport* owner) : FSocket(std::move(socket)), FOwner(owner)
    {
        error_code ignored;
        // A receive answers at once, with would_block when nothing is there.
        FSocket.non_blocking(true, ignored);
    }

    executor_type get_executor() noexcept { return FSocket.get_executor(); }
    TSessionSocket& next_layer() noexcept { return FSocket; }
    const TSessionSocket& next_layer() const noexcept { return FSocket; }

    template <class TBuffers, class THandler>
    auto async_read_some(const TBuffers& buffers, THandler&& handler)
    {
        // The stream's buffer is a ring, prepared as two pieces: the first
        // that has room is filled.
        net::mutable_buffer first;
        for (auto each = net::buffer_sequence_begin(buffers); each != net::buffer_sequence_end(buffers); ++each)
            if (net::mutable_buffer piece(*each); piece.size() > 0) {
                first = piece;
                break;
            }
        return net::async_initiate<THandler, void(error_code, std::size_t)>(
            [this](auto&& completion, net::mutable_buffer buffer) {
                StartRead(buffer, std::forward<decltype(completion)>(completion));
            },
            handler, first);
    }
    // The stream writes only its control frames (a pong, a close): they
    // wait for the end of a text frame that is partly out.
    template <class TBuffers, class THandler>
    auto async_write_some(const TBuffers& buffers, THandler&& handler)
    {
        return net::async_initiate<THandler, void(error_code, std::size_t)>(
            [this](auto&& completion, const TBuffers& pieces) {
                StartStreamWrite(pieces, std::forward<decltype(completion)>(completion));
            },
            handler, buffers);
    }

    // The code of the server's close when the stream chose another for the
    // browser's fault (none: the stream's own).
    TCloseCode CloseCode() const noexcept { return FFrames.CloseCode(); }
    // Before the first read: bytes that came with the upgrade request.
    void Prefill(std::string bytes) { FAhead = std::move(bytes); }

    // Between messages: true when nothing waits here and the socket was
    // drained by the last receive, and then the owner's Pump follows
    // once it turns readable (or fails); false when a read may go at once.
    bool AwaitInput()
    {
        if (FWaitingFirst < FWaitingEnd || !FAhead.empty() || !FFrames.Between() || FReadable)
            return false;
        FAwaiting = true;
        WatchLater();
        return true;
    }

    // Between messages: a whole text message in one frame, of plain ASCII,
    // that waits here, unmasked in place, for the session to take as it is;
    // empty when what waits is anything else, which the stream reads (and
    // checks) as it would. Most messages are such: they cost no read of the
    // stream's and no copy.
    std::string_view TakeText()
    {
        if (!FFrames.Between() || !FAhead.empty())
            return {};
        std::size_t used = 0;
        const std::string_view text = TakeTextFrame(FWaiting.data() + FWaitingFirst, FWaitingEnd - FWaitingFirst, used);
        FWaitingFirst += used;
        return text;
    }

    // Writes a text frame of `payload`, from where it lies: true when the
    // socket took it all at once. Otherwise what did not go is kept in
    // `keep` (which `payload` may be), which stays as it is until written,
    // and the owner's Written follows once it has gone, or failed.
    bool WriteText(std::string_view payload, std::string& keep)
    {
        FOutHeadSize = TextFrameHead(payload.size(), FOutHead);
        FOutPayload = payload;
        FOutKeep = &keep;
        FOutKept = payload.data() == keep.data();
        // A control frame of the stream's is on its way: this one follows.
        if (FStreamWrites > 0) {
            Keep(0);
            FTextWaiting = true;
            return false;
        }
        return SendText();
    }

private:
    // A read that waits for the socket to turn readable, or a write of the
    // stream's that waits for a text frame's end.
    struct TParked {
        virtual ~TParked() = default;
        virtual void Resume() = 0;
    };
    template <class TWork>
    struct TParkedWork final : TParked {
        explicit TParkedWork(TWork&& work) : Work(std::move(work)) {}
        void Resume() override { Work(); }
        TWork Work;
    };
    template <class TWork>
    static std::unique_ptr<TParked> Park(TWork&& work)
    {
        return std::make_unique<TParkedWork<std::decay_t<TWork>>>(std::forward<TWork>(work));
    }

    // Defined with TWebTransport, whose references its handler holds.
    template <class TBuffers, class THandler>
    void StartStreamWrite(const TBuffers& buffers, THandler&& handler);
    // Sends the text frame: as much as the socket takes at once, and the
    // rest as it turns writable. True when all went at once.
    bool SendText();
    // What is left of the payload from `sent` on, in the owner's keeping
    // (copied there unless it is there already).
    void Keep(std::size_t sent)
    {
        FOutPayload.remove_prefix(sent);
        if (FOutKept)
            return;
        FOutKeep->assign(FOutPayload);
        FOutPayload = *FOutKeep;
        FOutKept = true;
    }

    template <class THandler>
    void StartRead(net::mutable_buffer buffer, THandler&& handler)
    {
        error_code error;
        std::size_t count = 0;
        if (FWaitingFirst < FWaitingEnd) {
            count = FFrames.Take(FWaiting.data() + FWaitingFirst, std::min(FWaitingEnd - FWaitingFirst, buffer.size()));
            std::memcpy(buffer.data(), FWaiting.data() + FWaitingFirst, count);
            FWaitingFirst += count;
        } else if (!FAhead.empty()) {
            count = FFrames.Take(reinterpret_cast<const unsigned char*>(FAhead.data()),
                                 std::min(FAhead.size(), buffer.size()));
            std::memcpy(buffer.data(), FAhead.data(), count);
            FAhead.erase(0, count);
            if (FAhead.empty())
                std::string().swap(FAhead);
        } else if (FFailure) {
            error = FFailure;
        } else {
            Receiving(false);
            // The bytes the waiting receive takes come before any that a
            // receive here would take: a read waits for them (as the
            // server's close reads the browser's answer).
            if (FWatching)
                error = net::error::would_block;
            else
                count = FSocket.receive(buffer, 0, error);
            if (error == net::error::would_block || error == net::error::try_again) {
                FReadable = false;
                FParked = Park([this, buffer, handler = std::move(handler)]() mutable {
                    StartRead(buffer, std::move(handler));
                });
                Watch();
                return;
            }
            // A receive that filled the buffer may have left more behind.
            FReadable = error || count == buffer.size();
            if (!error) {
                const auto* bytes = static_cast<const unsigned char*>(buffer.data());
                const std::size_t own = FFrames.Take(bytes, count);
                FAhead.append(reinterpret_cast<const char*>(bytes) + own, count - own);
                count = own;
            }
        }
        // Never within the call that asked: next on this thread, as the
        // handler that asked goes on (no other thread is woken for it).
        net::defer(FSocket.get_executor(), [handler = std::move(handler), error, count]() mutable {
            handler(error, count);
        });
    }

    // Starts the waiting receive unless one is pending: at once, or after
    // the work queued on the loop.
    void Watch();
    void WatchLater();
    // The port's hook for tests, if any: the socket is to be received from.
    void Receiving(bool waiting);

    TSessionSocket FSocket;
    TWebTransport* FOwner;
    // The waiting receive's bytes, from FWaitingFirst to FWaitingEnd not yet
    // given to the stream.
    std::array<unsigned char, webPort::FirstPiece> FWaiting{};
    std::size_t FWaitingFirst = 0;
    std::size_t FWaitingEnd = 0;
    // How the waiting receive failed: the next read meets it.
    error_code FFailure;
    // Bytes received after the current frame's end, for the next reads.
    std::string FAhead;
    // Where the browser's frames end.
    TWebFrameReader FFrames;
    // Whether bytes may be waiting: false from a receive that drained the
    // socket until the wait sees it readable.
    bool FReadable = true;
    bool FWatching = false;
    bool FAwaiting = false;
    std::unique_ptr<TParked> FParked;
    // The text frame being written: its header here, its payload the
    // owner's. Writes of the stream's under way, and one waiting.
    std::array<unsigned char, 10> FOutHead{};
    std::size_t FOutHeadSize = 0;
    std::string_view FOutPayload;
    std::string* FOutKeep = nullptr;
    bool FOutKept = false;
    bool FTextWriting = false;
    bool FTextWaiting = false;
    int FStreamWrites = 0;
    std::unique_ptr<TParked> FParkedWrite;
    // The server's close frame, made to carry the code the stream should
    // have chosen: kept only once there is one.
    std::unique_ptr<std::array<unsigned char, TWebFrameReader::MaxCloseFrame>> FCloseFrame;
};

template <class THandler>
void async_teardown(boost::beast::role_type role, TWebLayer& layer, THandler&& handler)
{
    boost::beast::websocket::async_teardown(role, layer.next_layer(), std::forward<THandler>(handler));
}

}  // namespace om_web
