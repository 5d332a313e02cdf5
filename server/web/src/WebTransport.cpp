// One WebSocket session, the transport of a client session's connection
// (WebTransport.h).
#include "WebTransport.h"

#include "om/FreedMemory.h"
#include "om/LogLimit.h"

#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <cstring>

namespace om_web {

namespace beast = boost::beast;
namespace websocket = beast::websocket;

TWebTransport::TWebTransport(std::shared_ptr<TOmWebPort::TState> port, TWebLoop& loop, TSessionSocket&& socket,
                             std::string client, std::string local)
    : TOmAceAsynchConnection(ACE_INET_Addr(), ACE_INET_Addr()), FPort(std::move(port)), FLoop(loop),
      FSocket(std::move(socket), this), FClient(std::move(client)), FLocal(std::move(local))
{
}

TWebTransport::~TWebTransport()
{
    {
        std::lock_guard guard(FPort->LiveLock);
        FPort->Sessions.erase(this);
    }
    // A session's connection may go after the session's end: what it
    // held goes back to the system as the session's own memory does.
    OmSessionEnded();
}

void TWebTransport::Accept(beast::http::request<beast::http::empty_body>&& request, std::string ahead)
{
    FSocket.next_layer().Prefill(std::move(ahead));
    // Enough for any browser's; the access log shows no more.
    constexpr std::size_t longestUserAgent = 256;
    const auto agent = request[beast::http::field::user_agent];
    FUserAgent.assign(agent.data(), std::min(agent.size(), longestUserAgent));
    // The 101 carries what every answer carries.
    FSocket.set_option(websocket::stream_base::decorator(
        [security = &FPort->Security](websocket::response_type& response) { security->Apply(response); }));
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = webPort::RequestTime;
    // An idle session is no fault: a user may leave a window open for hours,
    // as a TCP client may.
    timeouts.idle_timeout = websocket::stream_base::none();
    timeouts.keep_alive_pings = false;
    FSocket.set_option(timeouts);
    FSocket.read_message_max(webPort::MaxMessageBytes);
    // The answer is made from the request at once: the request need not stay.
    FSocket.async_accept(request, [ref = TRef(this)](const error_code& error) { ref.P->Accepted(error); });
}

void TWebTransport::Accepted(const error_code& error)
{
    if (error) {
        // The upgrade was checked and answered: only a client that left
        // before its answer was written ends here, and that is no refusal.
        return;
    }
    {
        std::lock_guard guard(FPort->LiveLock);
        if (FPort->Stopped.load())
            return;
        FPort->Sessions.insert(this);
    }
    TOmNetworkConnection* connection = nullptr;
    try {
        connection = OmCreateNetworkConnection(0, this);
    } catch (...) {
        OmLogCurrentException(webPort::Category, "accept");
        Abort();
        return;
    }
    Call([&] { FPort->Deliver(connection); });
    connection->Release();
}

void TWebTransport::Read(uint32_t, const TOmDelegate& delegate)
{
    // Asked for by the session as it takes the input just read: the read
    // follows once it has, with no trip through the loop. Only the strand
    // may look at what it is doing.
    if (FSocket.get_executor().running_in_this_thread() && FDelivering) {
        FNextDelegate = delegate;
        FNextAsked = true;
        return;
    }
    OnStrand([delegate](TWebTransport* self) {
        self->FReadDelegate = delegate;
        self->FReadAsked = true;
        self->Pump();
    });
}

void TWebTransport::Pump()
{
    if (!FReadAsked)
        return;
    if (FEnded || FPort->Stopped.load()) {
        FEnded = true;
        FReadAsked = false;
        Call([&] { OmInvokeDelegate<TOmReadSignature>(FReadDelegate, FEndError, nullptr, 0); });
        return;
    }
    if (FReading)
        return;
    if (FSocket.is_message_done()) {
        // Plain messages that wait go to the session as they are.
        if (!FClosing)
            for (std::string_view text; !(text = FSocket.next_layer().TakeText()).empty();)
                if (!Deliver(text.data(), text.size()))
                    return;
        // Between messages nothing is read until bytes are there.
        if (FSocket.next_layer().AwaitInput())
            return;
    }
    FReading = true;
    // Between messages only a little room waits for the next; within a long
    // one, pieces of InputPiece.
    const std::size_t room = FSocket.is_message_done() ? webPort::FirstPiece : webPort::InputPiece;
    FSocket.async_read_some(FInput, room, [ref = TRef(this)](const error_code& error, std::size_t count) {
        ref.P->MessageRead(error, count);
    });
}

void TWebTransport::MessageRead(const error_code& error, std::size_t)
{
    FReading = false;
    if (error) {
        FEnded = true;
        FPeerGone.store(true);
        if (error != websocket::error::closed && error != net::error::eof)
            FEndError = error.value() != 0 ? error.value() : 1;
        const auto corrected = FSocket.next_layer().CloseCode();
        if (corrected == websocket::close_code::protocol_error)
            Refused(FClient, webPort::BadFrameReason);
        else if (error == websocket::error::message_too_big)
            Refused(FClient, webPort::TooBigReason);
        else if (error == websocket::error::bad_frame_payload || corrected == websocket::close_code::bad_payload)
            Refused(FClient, webPort::NotUtf8Reason);
        else if (error.category() == websocket::make_error_code(websocket::error::closed).category() &&
                 error != websocket::error::closed)
            Refused(FClient, webPort::BadFrameReason);
    } else if (!FSocket.got_text()) {
        Refused(FClient, webPort::BinaryReason);
        FEnded = true;
        CutOff(websocket::close_code::unknown_data);
    }
    if (FEnded || FInput.size() == 0) {
        // An empty message (or frame) holds no line: the next one is read.
        FInput.clear();
        Pump();
        return;
    }
    // A message goes to the session once it has come whole, and so is known
    // to be UTF-8: none of its lines is acted on when its end is not.
    if (!FSocket.is_message_done()) {
        Pump();
        return;
    }
    const auto data = FInput.cdata();
    const bool next = Deliver(static_cast<const char*>(data.data()), data.size());
    // The room goes once a message is read: a held session keeps none.
    FInput = beast::flat_buffer();
    if (next)
        Pump();
}

bool TWebTransport::Deliver(const char* data, std::size_t size)
{
    FReadAsked = false;
    FDelivering = true;
    Call([&] { OmInvokeDelegate<TOmReadSignature>(FReadDelegate, 0, data, static_cast<int32_t>(size)); });
    FDelivering = false;
    if (!FNextAsked)
        return false;
    FNextAsked = false;
    FReadDelegate = std::move(FNextDelegate);
    FNextDelegate = TOmDelegate();
    FReadAsked = true;
    return true;
}

void TWebTransport::Send(const char* data, std::size_t length, const TOmDelegate& delegate)
{
    // Each send in turn, as the connection makes them.
    FFileLines.Output({data, length});
    bool accepted = true;
    bool post = false;
    bool overflow = false;
    // Output of a line run in place, when nothing waits before it, goes out
    // at once from the caller's buffer, as on the client ports: only what
    // the socket does not take is copied.
    const bool inPlace = FSocket.get_executor().running_in_this_thread() && !FCloseStarted && FSocket.is_open() &&
                         !FPort->Stopped.load();
    std::size_t direct = 0;
    {
        std::lock_guard guard(FLock);
        if (FFailed) {
            accepted = false;
        } else if (FQueued + length > OmMaxQueuedOutput) {
            FFailed = true;
            accepted = false;
            overflow = true;
        } else {
            // Messages end at line ends only: what follows the last one
            // waits for the rest of its line.
            FQueued += length;
            const auto* last = static_cast<const char*>(length > 0 ? ::memrchr(data, '\n', length) : nullptr);
            if (last == nullptr) {
                FPartial.append(data, length);
            } else {
                const auto whole = static_cast<std::size_t>(last + 1 - data);
                if (FPartial.empty() && inPlace && !FWriteScheduled) {
                    // Not scheduled: nothing is being written either.
                    direct = whole;
                } else if (FPartial.empty()) {
                    FLines.emplace_back(data, whole);
                } else {
                    FPartial.append(data, whole);
                    FLines.push_back(std::move(FPartial));
                    FPartial = std::string();
                }
                FPartial.append(data + whole, length - whole);
                post = !FWriteScheduled;
                FWriteScheduled = true;
            }
        }
    }
    if (overflow) {
        OmLogLimited("ERROR", OmConnectionCategory, OmOutputLimitText(FClient));
        OnStrand([](TWebTransport* self) { self->Abort(); });
    }
    if (direct > 0) {
        FWriting = true;
        FWritingBytes = direct;
        if (FSocket.next_layer().WriteText({data, direct}, FOutput) && DirectWritten())
            WriteNext();
    } else if (post) {
        // Output of a line run in place is written at once, as on the client
        // ports; from another thread it goes to the strand.
        if (FSocket.get_executor().running_in_this_thread())
            WriteNext();
        else
            OnStrand([](TWebTransport* self) { self->WriteNext(); });
    }
    OmInvokeDelegate<TOmWriteSignature>(delegate, accepted ? 0 : EPIPE);
}

void TWebTransport::WriteNext()
{
    while (!FWriting) {
        std::unique_lock lock(FLock);
        // Nothing goes after the close, the browser's or the server's.
        if (FFailed || FFirstLines == FLines.size() || FCloseStarted || !FSocket.is_open() || FPort->Stopped.load()) {
            FWriteScheduled = false;
            DropLines();
        } else {
            // One send's lines go as they are; several short ones go in one
            // message of at most MaxOutputMessage.
            FOutput.swap(FLines[FFirstLines++]);
            if (FFirstLines < FLines.size() && FOutput.size() + FLines[FFirstLines].size() <= webPort::MaxOutputMessage) {
                std::size_t size = FOutput.size();
                std::size_t end = FFirstLines;
                for (; end < FLines.size() && size + FLines[end].size() <= webPort::MaxOutputMessage; ++end)
                    size += FLines[end].size();
                FOutput.reserve(size);
                for (; FFirstLines < end; ++FFirstLines) {
                    FOutput += FLines[FFirstLines];
                    std::string().swap(FLines[FFirstLines]);
                }
            }
            if (FFirstLines == FLines.size()) {
                FLines.clear();
                FFirstLines = 0;
            } else if (FFirstLines >= FLines.size() / 2) {
                FLines.erase(FLines.begin(), FLines.begin() + static_cast<std::ptrdiff_t>(FFirstLines));
                FFirstLines = 0;
            }
        }
        lock.unlock();
        if (FOutput.empty()) {
            if (FClosing)
                StartClose();
            return;
        }
        FWriting = true;
        FWritingBytes = FOutput.size();
        // Most messages go at once, whole; the others end in Written.
        if (!FSocket.next_layer().WriteText(FOutput, FOutput) || !Wrote(error_code()))
            return;
    }
}

bool TWebTransport::DirectWritten()
{
    FWriting = false;
    std::lock_guard guard(FLock);
    FQueued -= FWritingBytes;
    // Most often nothing came meanwhile, and the session is not closing.
    if (FFirstLines < FLines.size() || FClosing)
        return true;
    FWriteScheduled = false;
    return false;
}

void TWebTransport::Written(const error_code& error)
{
    if (Wrote(error))
        WriteNext();
}

bool TWebTransport::Wrote(const error_code& error)
{
    FWriting = false;
    {
        std::lock_guard guard(FLock);
        FQueued -= FWritingBytes;
        if (error)
            FFailed = true;
    }
    // The buffer goes with its message: the next has its own.
    std::string().swap(FOutput);
    if (error) {
        Abort();
        return false;
    }
    return true;
}

void TWebTransport::Shutdown()
{
    OnStrand([](TWebTransport* self) { self->CutOff(websocket::close_code::normal); });
}

void TWebTransport::CutOff(TCloseCode code)
{
    if (FClosing || FPort->Stopped.load()) {
        if (FPort->Stopped.load())
            Abort();
        return;
    }
    FClosing = true;
    FCloseCode = code;
    {
        // A connection already gone needs no close, nor a timer that would
        // keep it a while longer.
        std::lock_guard guard(FLock);
        if (FClosed)
            return;
    }
    // A browser that reads nothing never lets the last output or the close
    // through: it is dropped after a while.
    FCloseTimer.emplace(FSocket.get_executor());
    FCloseTimer->expires_after(webPort::CloseTime);
    FCloseTimer->async_wait([ref = TRef(this)](const error_code& error) {
        if (!error)
            ref.P->Abort();
    });
    bool idle;
    {
        std::lock_guard guard(FLock);
        idle = !FWriteScheduled;
    }
    // The output already sent goes first; the close follows it.
    if (idle && !FWriting)
        StartClose();
}

void TWebTransport::StartClose()
{
    if (FCloseStarted)
        return;
    FCloseStarted = true;
    FSocket.async_close(FCloseCode, [ref = TRef(this)](const error_code&) { ref.P->Abort(); });
}

void TWebTransport::Abort()
{
    if (FCloseTimer)
        FCloseTimer->cancel();
    std::lock_guard guard(FLock);
    if (FClosed)
        return;
    FClosed = true;
    FFailed = true;
    // Output that can no longer go is let go now, not with the session,
    // which may outlive its connection.
    DropLines();
    FQueued -= FPartial.size();
    std::string().swap(FPartial);
    error_code ignored;
    auto& socket = beast::get_lowest_layer(FSocket);
    socket.shutdown(TSessionSocket::shutdown_both, ignored);
    socket.close(ignored);
}

bool TWebTransport::PeerClosed()
{
    if (FPeerGone.load())
        return true;
    std::lock_guard guard(FLock);
    return FClosed || OmSocketPeerClosed(beast::get_lowest_layer(FSocket).native_handle());
}

}  // namespace om_web
