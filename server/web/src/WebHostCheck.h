// Who sends a page request, and whether it names the server: the address and
// host that a proxy the operator trusts forwards, and the names a request's
// Host may give, so that no other site's name that resolves to the server
// (rebinding) reaches its page and its sessions.
#pragma once

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>

#include <string>
#include <vector>

namespace om_web {

// The browser's address and the Host it asked for.
struct TWebAsker {
    std::string Client;
    std::string Host;
};

// A trusted proxy's forwarded ones, else the connection's (`peer`) and the
// request's: a forwarded address and host count only from a proxy the
// operator named, as anyone else could name any, and escape its limits so.
TWebAsker WebAsker(const std::string& peer, const boost::beast::http::request<boost::beast::http::empty_body>& request);

class TWebHostNames {
public:
    // The operator's names (Network\WebHosts, as OmParseWebHosts answers
    // them), "localhost", the loopback addresses and the machine's name.
    void Set(std::vector<std::string> hosts);
    // Whether a request asking for `host` (as WebAsker answers it) of the
    // server at `local` names the server: one of its names, or an address
    // the machine's interfaces have now (they may change while the server
    // runs: a lease, an interface brought up).
    bool Allow(const boost::beast::http::request<boost::beast::http::empty_body>& request, const std::string& host,
               const std::string& local) const;

private:
    std::vector<std::string> FNames;
};

}  // namespace om_web
