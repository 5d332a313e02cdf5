/*
 * Keeps a connection's reference count and gives its two ends as text, with helpers that notice a
 * peer's close and word the log's messages. The release that brings the count to zero runs
 * FinalRelease; from then on TryAddRef refuses new references.
 */
#include "om/AsynchConnection.h"

#include "om/Exceptions.h"
#include "om/SystemLog.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>

#include <cstring>
#include <exception>

TOmAceAsynchConnection::TOmAceAsynchConnection(const ACE_INET_Addr& remote, const ACE_INET_Addr& local)
    : FRemote(remote), FLocal(local)
{
}

TOmAceAsynchConnection::~TOmAceAsynchConnection() = default;

int32_t TOmAceAsynchConnection::AddRef() noexcept { return FRefCount.fetch_add(1) + 1; }

int32_t TOmAceAsynchConnection::Release()
{
    // fetch_sub answers the count before the change, so just one caller sees it reach zero. The
    // local copy is returned because the object may be gone after FinalRelease.
    const int32_t count = FRefCount.fetch_sub(1) - 1;
    if (count == 0)
        FinalRelease();
    return count;
}

bool TOmAceAsynchConnection::TryAddRef() noexcept
{
    int32_t count = FRefCount.load();
    // A failed exchange reloads `count`, so the loop checks again for zero before each try and
    // never revives a connection whose last reference has gone.
    while (count > 0) {
        if (FRefCount.compare_exchange_weak(count, count + 1))
            return true;
    }
    return false;
}

std::string TOmAceAsynchConnection::GetPeerAddress()
{
    // A client address that was set goes before the socket's own; GetSocketPeerAddress ignores it.
    return FClientAddress.empty() ? OmAddressText(FRemote) : FClientAddress;
}

std::string TOmAceAsynchConnection::GetSocketPeerAddress() const { return OmAddressText(FRemote); }

std::string TOmAceAsynchConnection::GetLocalAddress() { return OmAddressText(FLocal); }

std::string OmAddressText(const ACE_INET_Addr& address)
{
    char text[INET6_ADDRSTRLEN] = "";
    const auto* raw = static_cast<const sockaddr*>(address.get_addr());
    if (raw->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(raw)->sin_addr, text, sizeof text);
    } else if (raw->sa_family == AF_INET6) {
        const in6_addr& ip6 = reinterpret_cast<const sockaddr_in6*>(raw)->sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&ip6)) {
            in_addr ip4;
            std::memcpy(&ip4, ip6.s6_addr + 12, sizeof ip4);
            inet_ntop(AF_INET, &ip4, text, sizeof text);
        } else {
            inet_ntop(AF_INET6, &ip6, text, sizeof text);
        }
    }
    return text;
}

bool OmSocketPeerClosed(int socket)
{
    // The peer's end is known to the kernel before any thread reads it, and
    // even behind data not read yet; asking does not wait.
    pollfd peer{socket, POLLRDHUP, 0};
    if (::poll(&peer, 1, 0) != 1)
        return false;
    // POLLHUP and POLLERR are reported without being asked for. A peer that has only shut down its
    // sending side counts as closed too.
    return (peer.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

std::string OmOutputLimitText(const std::string& peer)
{
    return "Connection from " + peer + " closed: more than " + std::to_string(OmMaxQueuedOutput) +
           " bytes of output waiting to be sent.";
}

void OmLogCurrentException(const char* category, const char* where, const char* unexpectedEnd)
{
    // Call this only from within a catch block: with no exception being handled, the bare throw
    // ends the process.
    try {
        throw;
    } catch (const EExException& e) {
        OmLogError(category, std::string("EExException in ") + where + " (" + e.Message() + ")");
    } catch (const std::exception& e) {
        OmLogError(category, std::string("STL exception in ") + where + " (" + e.what() + ")");
    } catch (...) {
        OmLogError(category, std::string("Unexpected exception in ") + where + unexpectedEnd);
    }
}
