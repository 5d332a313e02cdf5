// What the web port's tests share: a session that echoes each line (what the
// server's client session is to a connection, reduced), and WebSocket frames
// written and read byte by byte.
#pragma once

#include "om/NetworkConnection.h"
#include "om/WebRequest.h"

#include <omtest/WebClient.h>

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace webtest {

// The test's session: echoes every line with "\n"; "split" is answered in
// two sends, the first without its line end, and "parts|<a>|<b>" with <a>
// and then <b> and the line end; "flood" sends 80 MB to a client that reads
// none of it.
class TEchoSession {
public:
    explicit TEchoSession(TOmNetworkConnection* connection) : FConnection(connection)
    {
        FConnection->AddRef();
        FConnection->GetConnectionEvent().AddListener(OmMakeDelegate(this, &TEchoSession::OnLine));
        FConnection->StartReading();
    }
    ~TEchoSession()
    {
        FConnection->GetConnectionEvent().RemoveListener(OmMakeDelegate(this, &TEchoSession::OnLine));
        FConnection->Release();
    }
    std::atomic<bool> Ended{false};
    // The calls held, and how many of them may return.
    static inline std::mutex GateLock;
    static inline std::condition_variable GateOpened;
    static inline int Holding = 0;
    static inline int Gate = 0;
    static void WaitHolding(int count)
    {
        std::unique_lock lock(GateLock);
        GateOpened.wait(lock, [&] { return Holding == count; });
    }
    static void Open()
    {
        std::lock_guard guard(GateLock);
        ++Gate;
        GateOpened.notify_all();
    }
    std::atomic<bool> SendRefused{false};
    std::string Address() { return FConnection->GetPeerAddress(); }
    TOmNetworkConnection& Connection() { return *FConnection; }
    // How often the input ended, and whether once while a line's call ran.
    std::atomic<int> Ends{0};
    std::atomic<bool> EndedInACall{false};
    // Every line the session was given, in order.
    std::vector<std::string> Lines()
    {
        std::lock_guard guard(FLinesLock);
        return FLines;
    }

private:
    void OnLine(const char* line)
    {
        if (line == nullptr) {
            if (FInCall.load() > 0)
                EndedInACall = true;
            ++Ends;
            Ended = true;
            return;
        }
        {
            std::lock_guard guard(FLinesLock);
            FLines.emplace_back(line);
        }
        ++FInCall;
        struct TCallEnd {
            std::atomic<int>& InCall;
            ~TCallEnd() { --InCall; }
        } callEnd{FInCall};
        if (std::strcmp(line, "hold") == 0) {
            // A call that does not return until the test opens the gate.
            std::unique_lock lock(GateLock);
            ++Holding;
            GateOpened.notify_all();
            GateOpened.wait(lock, [] { return Gate > 0; });
            --Gate;
            --Holding;
            FConnection->Send("held\n");
        } else if (std::strcmp(line, "split") == 0) {
            FConnection->Send("one half, ");
            FConnection->Send("the other\n");
        } else if (std::strncmp(line, "parts|", 6) == 0 && std::strchr(line + 6, '|') != nullptr) {
            const char* second = std::strchr(line + 6, '|');
            FConnection->Send(std::string(line + 6, second));
            FConnection->Send(std::string(second + 1) + "\n");
        } else if (std::strcmp(line, "lots") == 0) {
            // 4 lines of 1 MB, numbered: each more than the socket takes at once.
            for (int i = 0; i < 4; ++i)
                FConnection->Send(std::to_string(i) + std::string(1024 * 1024 - 2, 'y') + "\n");
        } else if (std::strcmp(line, "flood") == 0) {
            const std::string chunk(1024 * 1024 - 1, 'x');
            for (int i = 0; i < 80 && !SendRefused; ++i)
                if (!FConnection->Send(chunk + "\n") || FConnection->HasFailed())
                    SendRefused = true;
        } else {
            FConnection->Send(std::string(line) + "\n");
        }
    }
    TOmNetworkConnection* FConnection;
    std::atomic<int> FInCall{0};
    std::mutex FLinesLock;
    std::vector<std::string> FLines;
};

inline bool RawSend(omtest::TWebClient& browser, const std::string& bytes)
{
    return ::send(browser.Handle(), bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// The size of the server's frame (unmasked) at `at`, or 0 until it is whole.
inline std::size_t ServerFrameSize(const std::string& bytes, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
    if (bytes.size() < at + 2)
        return 0;
    const std::size_t extended = (byte(1) & 0x7fu) == 126 ? 2 : (byte(1) & 0x7fu) == 127 ? 8 : 0;
    if (bytes.size() < at + 2 + extended)
        return 0;
    uint64_t size = extended == 0 ? byte(1) & 0x7fu : 0;
    for (std::size_t i = 0; i < extended; ++i)
        size = size << 8 | byte(2 + i);
    return bytes.size() - at < 2 + extended + size ? 0 : 2 + extended + size;
}

// A browser's frame, masked with `key` (of zeros: the bytes go as they are).
inline std::string Frame(unsigned opcode, const std::string& payload, bool final = true,
                         const std::string& key = std::string(4, '\0'))
{
    std::string frame(1, static_cast<char>((final ? 0x80u : 0u) | opcode));
    const uint64_t size = payload.size();
    if (size < 126) {
        frame += static_cast<char>(0x80u | size);
    } else if (size < 65536) {
        frame += static_cast<char>(0x80u | 126u);
        for (int shift = 8; shift >= 0; shift -= 8)
            frame += static_cast<char>(size >> shift & 0xffu);
    } else {
        frame += static_cast<char>(0x80u | 127u);
        for (int shift = 56; shift >= 0; shift -= 8)
            frame += static_cast<char>(size >> shift & 0xffu);
    }
    frame += key;
    for (std::size_t i = 0; i < payload.size(); ++i)
        frame += static_cast<char>(payload[i] ^ key[i & 3]);
    return frame;
}

// The headers that keep an answer from being framed, sniffed or sent on as
// a referrer, with no origin but the page's own allowed.
inline void ExpectProtected(std::map<std::string, std::string> headers, const std::string& name)
{
    EXPECT_EQ(headers["content-security-policy"], OmWebSecurityPolicy({})) << name;
    EXPECT_EQ(headers["x-frame-options"], "SAMEORIGIN") << name;
    EXPECT_EQ(headers["x-content-type-options"], "nosniff") << name;
    EXPECT_EQ(headers["referrer-policy"], "no-referrer") << name;
}

}  // namespace webtest
