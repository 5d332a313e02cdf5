// A session's socket under its WebSocket stream: the text frames written
// here and the waiting receive (WebLayer.h).
#include "WebLayer.h"

#include "WebTransport.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

namespace om_web {

bool TWebLayer::SendText()
{
    std::array<net::const_buffer, 2> pieces{net::buffer(FOutHead.data(), FOutHeadSize),
                                            net::buffer(FOutPayload.data(), FOutPayload.size())};
    error_code error;
    std::size_t sent = FSocket.send(pieces, 0, error);
    if (!error && sent == FOutHeadSize + FOutPayload.size())
        return true;
    // A socket that failed fails the write below, as it would any.
    if (error)
        sent = 0;
    Keep(sent < FOutHeadSize ? 0 : sent - FOutHeadSize);
    pieces[0] = sent < FOutHeadSize ? net::buffer(FOutHead.data() + sent, FOutHeadSize - sent) : net::const_buffer();
    pieces[1] = net::buffer(FOutPayload.data(), FOutPayload.size());
    FTextWriting = true;
    net::async_write(FSocket, pieces, [this, ref = TWebTransport::TRef(FOwner)](const error_code& failed, std::size_t) {
        FTextWriting = false;
        // A control frame that waited for this one goes first.
        if (auto parked = std::move(FParkedWrite))
            parked->Resume();
        FOwner->Written(failed);
    });
    return false;
}

void TWebLayer::Receiving(bool waiting)
{
    if (const auto& hook = FOwner->FPort->Options.SessionReceiving)
        hook(static_cast<int>(FSocket.native_handle()), waiting);
}

void TWebLayer::WatchLater()
{
    net::post(FSocket.get_executor(), [this, ref = TWebTransport::TRef(FOwner)] { Watch(); });
}

void TWebLayer::Watch()
{
    Receiving(true);
    if (FWatching)
        return;
    FWatching = true;
    FSocket.async_receive(net::buffer(FWaiting), [this, ref = TWebTransport::TRef(FOwner)](const error_code& error,
                                                                                          std::size_t count) {
        FWatching = false;
        FWaitingFirst = 0;
        FWaitingEnd = count;
        // A socket closed here is met by the next receive, as before a wait.
        if (error && error != net::error::operation_aborted)
            FFailure = error;
        // A receive that filled the buffer may have left more behind.
        FReadable = error || count == FWaiting.size();
        // A read waiting for bytes tries again (and meets the failure, if
        // the socket failed); a session between messages reads. Both wait
        // while the server closes: the close reads the browser's answer, and
        // the session then learns that its input has ended.
        std::unique_ptr<TParked> parked = std::move(FParked);
        const bool awaiting = std::exchange(FAwaiting, false);
        if (parked)
            parked->Resume();
        if (awaiting)
            FOwner->Pump();
    });
}

}  // namespace om_web
