// What the layer under a session's WebSocket stream takes for granted of
// Boost.Beast's stream, checked on a layer of the test's own that gives the
// stream its bytes a few at a time and takes its writes one byte at a time:
// - the stream never has two reads of its layer under way, not even while
//   it answers pings within a message or closes as a read waits: the layer
//   keeps one read's place, and hands each read the bytes of one frame;
// - the rest of a frame the stream writes is asked for from within the
//   completion of the write before it: the layer lets its own text frame
//   follow once the stream's write completes with no further write asked
//   for, which would otherwise cut into the stream's frame.
// A Boost that does otherwise fails here, not in a browser's session.
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using error_code = boost::system::error_code;

class TScriptedLayer {
public:
    using executor_type = net::io_context::executor_type;

    explicit TScriptedLayer(net::io_context& io) : FIo(io) {}
    executor_type get_executor() noexcept { return FIo.get_executor(); }

    // The browser's bytes: a read waiting for some takes them now.
    void Feed(const std::string& bytes)
    {
        FInput += bytes;
        if (auto resume = std::exchange(FParkedRead, nullptr))
            resume();
    }

    template <class TBuffers, class THandler>
    auto async_read_some(const TBuffers& buffers, THandler&& handler)
    {
        return net::async_initiate<THandler, void(error_code, std::size_t)>(
            [this](auto completion, const TBuffers& into) {
                ++ReadsUnderWay;
                MostReadsUnderWay = std::max(MostReadsUnderWay, ReadsUnderWay);
                auto held = std::make_shared<decltype(completion)>(std::move(completion));
                auto finish = [this, held, into] {
                    const std::size_t count = net::buffer_copy(
                        into, net::buffer(FInput.data(), std::min(FInput.size(), ReadPiece)));
                    FInput.erase(0, count);
                    net::post(FIo, [this, held, count] {
                        --ReadsUnderWay;
                        (*held)(error_code(), count);
                    });
                };
                if (FInput.empty())
                    FParkedRead = finish;
                else
                    finish();
            },
            handler, buffers);
    }

    template <class TBuffers, class THandler>
    auto async_write_some(const TBuffers& buffers, THandler&& handler)
    {
        return net::async_initiate<THandler, void(error_code, std::size_t)>(
            [this](auto completion, const TBuffers& from) {
                Writes.push_back({Output.size(), FInWriteCompletion});
                std::string byte(std::min<std::size_t>(net::buffer_size(from), 1), '\0');
                net::buffer_copy(net::buffer(byte), from);
                Output += byte;
                net::post(FIo, [this, completion = std::move(completion), count = byte.size()]() mutable {
                    FInWriteCompletion = true;
                    std::move(completion)(error_code(), count);
                    FInWriteCompletion = false;
                });
            },
            handler, buffers);
    }

    std::size_t ReadPiece = 3;
    int ReadsUnderWay = 0;
    int MostReadsUnderWay = 0;
    struct TWrite {
        std::size_t At;
        bool FromCompletion;
    };
    std::vector<TWrite> Writes;
    std::string Output;
    bool TornDown = false;

private:
    net::io_context& FIo;
    std::string FInput;
    std::function<void()> FParkedRead;
    bool FInWriteCompletion = false;
};

// Only a stream timer's end closes the layer: none here.
void beast_close_socket(TScriptedLayer&) {}

template <class THandler>
void async_teardown(beast::role_type, TScriptedLayer& layer, THandler&& handler)
{
    layer.TornDown = true;
    net::post(layer.get_executor(), [handler = std::forward<THandler>(handler)]() mutable { handler(error_code()); });
}

// A browser's frame: masked, as every one must be.
std::string Masked(unsigned char first, const std::string& payload)
{
    std::string frame{static_cast<char>(first), static_cast<char>(0x80 | payload.size())};
    const char key[4] = {0x11, 0x22, 0x33, 0x44};
    frame.append(key, 4);
    for (std::size_t i = 0; i < payload.size(); ++i)
        frame += static_cast<char>(payload[i] ^ key[i & 3]);
    return frame;
}

// Where each of the server's frames (unmasked, short) begins.
std::vector<std::size_t> FrameStarts(const std::string& bytes, std::size_t from)
{
    std::vector<std::size_t> starts;
    for (std::size_t at = from; at + 2 <= bytes.size(); at += 2 + (static_cast<unsigned char>(bytes[at + 1]) & 0x7fu))
        starts.push_back(at);
    return starts;
}

// Runs what is ready until nothing is.
void Settle(net::io_context& io)
{
    for (;;) {
        io.restart();
        if (io.poll() == 0)
            return;
    }
}

TEST(WebBeast, OneReadAtATimeAndTheRestOfAFrameWrittenFromTheWriteBefore)
{
    net::io_context io;
    websocket::stream<TScriptedLayer> stream(io);
    TScriptedLayer& layer = stream.next_layer();

    http::request<http::empty_body> upgrade{http::verb::get, "/ws", 11};
    upgrade.set(http::field::host, "localhost");
    upgrade.set(http::field::upgrade, "websocket");
    upgrade.set(http::field::connection, "upgrade");
    upgrade.set(http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
    upgrade.set(http::field::sec_websocket_version, "13");
    bool accepted = false;
    stream.async_accept(upgrade, [&](const error_code& error) { accepted = !error; });
    Settle(io);
    ASSERT_TRUE(accepted);
    const std::size_t framesFrom = layer.Output.size();
    layer.Writes.clear();

    // Pings within a message and between messages, the bytes a few at a time.
    layer.Feed(Masked(0x01, "Hel") + Masked(0x89, "one") + Masked(0x80, "lo\n") + Masked(0x89, "two") +
               Masked(0x81, "again\n"));
    std::vector<std::string> messages;
    beast::flat_buffer buffer;
    std::function<void(const error_code&, std::size_t)> read = [&](const error_code& error, std::size_t) {
        ASSERT_FALSE(error) << error.message();
        messages.push_back(beast::buffers_to_string(buffer.data()));
        buffer.consume(buffer.size());
        if (messages.size() < 2)
            stream.async_read(buffer, read);
    };
    stream.async_read(buffer, read);
    Settle(io);
    EXPECT_EQ(messages, (std::vector<std::string>{"Hello\n", "again\n"}));

    // The server's close as a read waits for the next message: the close
    // reads the browser's answer only through the read already under way.
    error_code lastRead;
    bool readEnded = false;
    stream.async_read(buffer, [&](const error_code& error, std::size_t) {
        lastRead = error;
        readEnded = true;
    });
    Settle(io);
    bool closed = false;
    stream.async_close(websocket::close_code::normal, [&](const error_code& error) { closed = !error; });
    Settle(io);
    EXPECT_FALSE(closed);
    layer.Feed(Masked(0x81, "late\n") + Masked(0x88, "\x03\xe8"));
    Settle(io);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(readEnded);
    EXPECT_TRUE(lastRead) << "the read under way ends with the close";
    EXPECT_TRUE(layer.TornDown);

    EXPECT_EQ(layer.MostReadsUnderWay, 1);
    EXPECT_EQ(layer.ReadsUnderWay, 0);

    // Two pongs and the close, written a byte at a time: every byte but a
    // frame's first was asked for from the completion of the one before.
    const std::vector<std::size_t> starts = FrameStarts(layer.Output, framesFrom);
    ASSERT_EQ(layer.Output.substr(framesFrom), std::string("\x8a\x03one\x8a\x03two\x88\x02\x03\xe8", 14));
    ASSERT_EQ(layer.Writes.size(), 14u);
    for (const auto& write : layer.Writes) {
        const bool first = std::find(starts.begin(), starts.end(), write.At) != starts.end();
        EXPECT_TRUE(first || write.FromCompletion) << "byte " << write.At - framesFrom << " of the frames";
    }
}

}  // namespace
