// OmStandaloneConnection: the stand-alone application process's one TCP
// connection to the process host on 127.0.0.1. It greets the host, reads its
// lines on the calling thread and hands each to the line handler; writes come
// from any thread and go out whole, one text after the other.
#pragma once

#include <om/Delegate.h>

#include <ace/SOCK_Stream.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

class TOmOutgoingMessage;

class OmStandaloneConnection {
public:
    // A line longer than this ends the connection as a read failure.
    static constexpr std::size_t kMaxLine = 1 << 20;
    // How long a connection attempt may take.
    static constexpr int kConnectSeconds = 5;

    OmStandaloneConnection() = default;
    ~OmStandaloneConnection();
    OmStandaloneConnection(const OmStandaloneConnection&) = delete;
    OmStandaloneConnection& operator=(const OmStandaloneConnection&) = delete;

    // Called as void(std::string line, bool* stop); setting *stop ends Run.
    void SetLineHandler(const TOmDelegate& handler) { FHandler = handler; }

    // Connects (EExLogic out of it on failure), greets with "ZELID:<id>\n",
    // then reads and dispatches lines until the handler stops it or the
    // connection fails; the socket is closed when it returns.
    void Run(int32_t port, int32_t id);
    void Connect(const std::string& host, int32_t port);
    // The next line without its "\n" (a CR stays); EExLogic when the
    // connection fails, closes, or the line grows past kMaxLine.
    std::string ReadLine();
    // Every byte under the write lock; EExLogic on failure. Nothing once the
    // socket is closed.
    void Write(std::string_view text);
    // The target of the session's output callback: the message is written,
    // then released.
    void SendMessage(TOmOutgoingMessage* message);
    // Ends both directions at once: a blocked read returns.
    void Shutdown();

private:
    void WriteText(const char* text) { Write(text); }

    ACE_SOCK_Stream FStream;
    TOmDelegate FHandler;
    std::mutex FWriteLock;
    std::string FPending;
};
