// The stand-alone process's connection to the process host.
#include "cobol/StandaloneConnection.h"

#include <om/Exceptions.h>
#include <om/Format.h>
#include <om/OutgoingMessage.h>

#include <ace/INET_Addr.h>
#include <ace/SOCK_Connector.h>
#include <ace/Time_Value.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include <sys/socket.h>

namespace {

constexpr char kHost[] = "127.0.0.1";
// The two codes the read-error line has always printed beside errno.
constexpr int kTimeoutCode = 10060;
constexpr int kSemaphoreTimeoutCode = 121;

// "<message>: <errno text>\n" as an EExLogic.
[[noreturn]] void Throw(const std::string& message)
{
    throw EExLogic(OmFormatString("%p\n", message.c_str()).c_str());
}

std::string Address(const std::string& host, int32_t port)
{
    char text[50];
    std::snprintf(text, sizeof text, "%s:%d", host.c_str(), static_cast<int>(port));
    return text;
}

} // namespace

OmStandaloneConnection::~OmStandaloneConnection()
{
    std::lock_guard guard(FWriteLock);
    FStream.close();
}

void OmStandaloneConnection::Connect(const std::string& host, int32_t port)
{
    const std::string address = Address(host, port);
    ACE_INET_Addr remote(static_cast<u_short>(port), host.c_str());
    ACE_SOCK_Connector connector;
    const ACE_Time_Value limit(kConnectSeconds, 0);
    if (connector.connect(FStream, remote, &limit) == -1) {
        if (errno == ETIME || errno == EWOULDBLOCK || errno == ETIMEDOUT)
            Throw("Timed out on connection to " + address);
        Throw("connection failed to " + address + ".");
    }
    // The connector leaves the stream blocking; make sure of it.
    if (FStream.disable(ACE_NONBLOCK) == -1)
        Throw("Cannot disable non-blocking on connect");
}

void OmStandaloneConnection::Run(int32_t port, int32_t id)
{
    Connect(kHost, port);
    try {
        Write("ZELID:" + std::to_string(id) + "\n");
        bool stop = false;
        while (!stop)
            OmInvokeDelegate<void(std::string, bool*)>(FHandler, ReadLine(), &stop);
    } catch (...) {
        // A failed connection ends the run; the caller shuts the process down.
    }
    // Writers of other threads find the socket closed, never a reused handle.
    std::lock_guard guard(FWriteLock);
    FStream.close();
}

std::string OmStandaloneConnection::ReadLine()
{
    for (;;) {
        char byte = 0;
        const ssize_t received = ::recv(FStream.get_handle(), &byte, 1, 0);
        if (received == 1) {
            if (byte == '\n')
                return std::exchange(FPending, std::string());
            if (FPending.size() >= kMaxLine)
                throw EExLogic("Line from the process host too long");
            FPending.push_back(byte);
            continue;
        }
        if (received < 0 && errno == EINTR)
            continue;
        // An orderly close ends the loop like a failure.
        if (received < 0)
            std::printf("App side read error: %d (%d? %d?)\n", errno, kTimeoutCode, kSemaphoreTimeoutCode);
        std::fflush(stdout);
        Throw("Read on connection failed");
    }
}

void OmStandaloneConnection::Write(std::string_view text)
{
    std::lock_guard guard(FWriteLock);
    // Once the run has ended the connection, output has no reader: work that
    // ends after it (the main window's close) sends nothing and fails nothing.
    if (FStream.get_handle() == ACE_INVALID_HANDLE)
        return;
    while (!text.empty()) {
        const ssize_t sent = ::send(FStream.get_handle(), text.data(), text.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        // The host has closed its side: as after the run's end, the output
        // has no reader, and the read side sees the end and ends the run.
        if (sent < 0 && (errno == EPIPE || errno == ECONNRESET))
            return;
        if (sent <= 0)
            Throw("Failed writing on connection");
        text.remove_prefix(static_cast<std::size_t>(sent));
    }
}

void OmStandaloneConnection::SendMessage(TOmOutgoingMessage* message)
{
    message->SetCompletion(OmMakeDelegate(this, &OmStandaloneConnection::WriteText));
    message->Complete();
}

void OmStandaloneConnection::Shutdown()
{
    std::lock_guard guard(FWriteLock);
    ::shutdown(FStream.get_handle(), SHUT_RDWR);
}
