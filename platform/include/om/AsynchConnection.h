// The transport of one accepted TCP socket: asynchronous reads and queued
// writes whose completions are reported through delegates. Both socket servers
// (proactor and reactor) make their connections from this base.
#pragma once

#include "om/Delegate.h"

#include <ace/INET_Addr.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// Unsent output a connection may queue; a Send beyond it cuts the client off.
inline constexpr uint64_t OmMaxQueuedOutput = 64u * 1024 * 1024;
inline constexpr const char* OmConnectionCategory = "Network";

// Read delegate: void(int32_t error, const char* data, int32_t count). Error 0
// with count 0 is the peer's orderly close; data lives only during the call.
using TOmReadSignature = void(int32_t, const char*, int32_t);
// Write delegate: void(int32_t result), 0 when the whole message was written.
using TOmWriteSignature = void(int32_t);

class TOmAceAsynchConnection {
public:
    TOmAceAsynchConnection(const ACE_INET_Addr& remote, const ACE_INET_Addr& local);
    TOmAceAsynchConnection(const TOmAceAsynchConnection&) = delete;
    TOmAceAsynchConnection& operator=(const TOmAceAsynchConnection&) = delete;
    virtual ~TOmAceAsynchConnection();

    virtual int32_t AddRef() noexcept;
    // The release that reaches zero calls FinalRelease.
    virtual int32_t Release();
    virtual void Read(uint32_t size, const TOmDelegate& delegate) = 0;
    // Asked by the read delegate during its call: whether more input (or the
    // peer's end) is known to be waiting behind the data just delivered, so
    // that it arrives with the next read without waiting for the peer.
    virtual bool HasMoreInput() { return false; }
    // Dotted IPv4 address without port (IPv4-mapped IPv6 addresses converted):
    // the client's, which a trusted balancer's PROXY protocol header gives in
    // place of the balancer's own.
    virtual std::string GetPeerAddress();
    // The address of the socket's own peer (the balancer behind a header).
    std::string GetSocketPeerAddress() const;
    // Before the connection is handed on (it is then read by any thread):
    // the client's address that a PROXY protocol header gave.
    void SetClientAddress(std::string address) { FClientAddress = std::move(address); }
    virtual std::string GetLocalAddress();
    // The client program's own name as the transport carries it (a
    // browser's User-Agent); empty when it carries none.
    virtual std::string GetUserAgent() { return {}; }
    // The bytes are copied before Send returns.
    virtual void Send(const char* data, std::size_t length, const TOmDelegate& delegate) = 0;
    // Shuts the socket down both ways: an outstanding read completes and the
    // peer sees the end. The descriptor itself is closed on destruction.
    virtual void Shutdown() = 0;
    // Any thread, without reading: whether the peer has closed or reset the
    // connection, even while data it sent before waits unread.
    virtual bool PeerClosed() { return false; }
    // The reading thread's, for a transport that answers for some of the
    // lines it carries: a line received, before its session sees it (true
    // with the line the session sees in its place), and the lines the
    // session sees as the input ends, before its end.
    virtual bool ReplaceLine(const char* /*line*/, std::string& /*replacement*/) { return false; }
    virtual std::vector<std::string> LinesAtEnd() { return {}; }

protected:
    // Adds a reference only while the object is still referenced.
    bool TryAddRef() noexcept;
    // Deletes the object; a transport that others may still be calling back
    // ends its registrations first.
    virtual void FinalRelease() { delete this; }

private:
    ACE_INET_Addr FRemote;
    ACE_INET_Addr FLocal;
    std::string FClientAddress;
    std::atomic<int32_t> FRefCount{1};
};

// Dotted IPv4 form of an address; IPv4-mapped IPv6 addresses give their IPv4
// part, other IPv6 addresses their usual text.
std::string OmAddressText(const ACE_INET_Addr& address);

// Whether the peer of a connected socket has closed or reset it; false while
// it is open or cannot be asked.
bool OmSocketPeerClosed(int socket);

// The message logged when a client is cut off for not reading its output.
std::string OmOutputLimitText(const std::string& peer);

// Inside a catch block: logs the exception being handled under the category
// as "<kind> in <where> (<message>)", or "Unexpected exception in <where>"
// followed by unexpectedEnd. A throwing listener or delegate of the network
// layer is logged so, and the connections and the loop go on.
void OmLogCurrentException(const char* category, const char* where, const char* unexpectedEnd = "");
