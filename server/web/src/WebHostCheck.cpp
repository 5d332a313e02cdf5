// Who sends a page request, and whether its Host names the server
// (WebHostCheck.h).
#include "WebHostCheck.h"

#include "om/HostName.h"
#include "om/TrustedProxies.h"
#include "om/WebRequest.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>

namespace http = boost::beast::http;

namespace om_web {

namespace {

// Asks the system for the addresses on each call, as text in the form inet_ntop gives. On failure
// the list is empty, so Allow then refuses a name that only an interface address would have
// matched.
std::vector<std::string> InterfaceAddresses()
{
    std::vector<std::string> addresses;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return addresses;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // getifaddrs may list an interface that has no address.
        if (entry->ifa_addr == nullptr)
            continue;
        char text[INET6_ADDRSTRLEN] = "";
        if (entry->ifa_addr->sa_family == AF_INET)
            ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, text, sizeof text);
        else if (entry->ifa_addr->sa_family == AF_INET6)
            ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr, text,
                        sizeof text);
        // The text stays empty for other address families, which are left out.
        if (text[0] != '\0')
            addresses.emplace_back(text);
    }
    ::freeifaddrs(list);
    return addresses;
}

// The values of every header of the name, joined as one list.
std::string Joined(const http::request<http::empty_body>& request, const char* name)
{
    std::string joined;
    for (auto [field, end] = request.equal_range(name); field != end; ++field) {
        // Two headers "a" and "b" become "a,b", in the order they came.
        if (!joined.empty())
            joined += ',';
        joined.append(field->value().data(), field->value().size());
    }
    return joined;
}

}  // namespace

// Starts from the connection's own peer and the Host header, and lets forwarded values replace
// them only when the peer is a trusted proxy, since any client can write those headers. Each value
// is replaced on its own: an empty answer keeps the one already there.
TWebAsker WebAsker(const std::string& peer, const http::request<http::empty_body>& request)
{
    bool trusted = false;
    try {
        trusted = OmTrustedProxies().Trusts(peer);
    } catch (...) {
        // A setting that the start refused: no proxy is trusted.
    }
    const auto host = request[http::field::host];
    TWebAsker asker{peer, std::string(host.data(), host.size())};
    if (trusted) {
        const std::string forwarded = OmForwardedClient(Joined(request, "X-Forwarded-For"), Joined(request, "Forwarded"));
        if (!forwarded.empty())
            asker.Client = forwarded;
        const std::string forwardedHost =
            OmForwardedHost(Joined(request, "X-Forwarded-Host"), Joined(request, "Forwarded"));
        if (!forwardedHost.empty())
            asker.Host = forwardedHost;
    }
    return asker;
}

// Replaces the whole list, then adds the server's own names. Allow compares the given hosts
// exactly with what OmWebHostName returns, so they must already be in that form.
void TWebHostNames::Set(std::vector<std::string> hosts)
{
    FNames = std::move(hosts);
    for (const std::string& own : {std::string("localhost"), std::string("127.0.0.1"), std::string("::1"),
                                   OmWebHostName(OmGetHostName())})
        if (!own.empty())
            FNames.push_back(own);
}

// Goes from the cheapest test to the dearest. `host` is passed apart from the request because it
// may be a forwarded one, so a request with no Host header is still checked when `host` is not
// empty.
bool TWebHostNames::Allow(const http::request<http::empty_body>& request, const std::string& host,
                          const std::string& local) const
{
    // Browsers always send a Host, so a request without one is no browser
    // sent by another site's page (an HTTP/1.0 health check).
    if (request.find(http::field::host) == request.end() && host.empty())
        return true;
    const std::string name = OmWebHostName(host);
    // A host that yields no name is refused before an empty `local` could match it.
    if (name.empty())
        return false;
    if (name == local || std::find(FNames.begin(), FNames.end(), name) != FNames.end())
        return true;
    // Read only when the known names fail, and afresh each time, so an address the machine gains
    // while running is accepted.
    const std::vector<std::string> addresses = InterfaceAddresses();
    return std::find(addresses.begin(), addresses.end(), name) != addresses.end();
}

}  // namespace om_web
