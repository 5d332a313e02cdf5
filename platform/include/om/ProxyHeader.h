// The PROXY protocol header (versions 1 and 2) that a balancer puts in front
// of a client's bytes: the client's own address as the balancer saw it. The
// parser takes any bytes and never reads past them; a header is taken only
// from a peer that Network\TrustedProxies names (om/TrustedProxies.h).
#pragma once

#include "om/AsynchConnection.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// The longest version 1 header, its "\r\n" included (the protocol's own bound).
inline constexpr std::size_t OmProxyV1MaxLength = 107;
// How long a trusted peer may take to send its whole header: a balancer sends
// it at once, before any byte of its client.
inline constexpr std::chrono::seconds OmProxyHeaderTime{3};

struct TOmProxyHeader {
    enum class TKind {
        NotHeader,   // the bytes begin no header: the client's own data
        Incomplete,  // a header may follow once more bytes come
        Header,      // a whole header of Length bytes
        Malformed,   // a header's signature, then what no header holds
    };
    TKind Kind = TKind::NotHeader;
    std::size_t Length = 0;
    // The client's address (IPv4 dotted, IPv4-mapped given as IPv4); empty
    // when the header names none (LOCAL, UNKNOWN, UNSPEC): the connection's
    // own address then stands.
    std::string Address;
    // Why a header is malformed, for the log.
    std::string Problem;
};

TOmProxyHeader OmParseProxyHeader(std::string_view bytes);

// Whether the bytes begin with a header's signature (either version), may
// still (too few of them to tell), or do not.
enum class TOmProxySignature { Absent, Partial, Present };
TOmProxySignature OmFindProxySignature(std::string_view bytes);

// The lines logged when a connection is refused for its header; each names
// the peer's address.
std::string OmProxyUntrustedText(const std::string& peer);
std::string OmProxyMalformedText(const std::string& peer, const std::string& problem);
std::string OmProxyIncompleteText(const std::string& peer);
std::string OmProxyTwiceText(const std::string& peer);
// Logs one of them through the limiter, counted by the refusal's kind and the
// peer's address.
void OmLogProxyRefusal(const std::string& peer, const std::string& text);

// Reads a trusted peer's header before its connection is handed on: `done`
// runs on the reading thread with the bytes that came after the header (all
// of them when the peer sent none), the client's address set on the
// transport. A header malformed, cut off by the peer's end or not whole
// within OmProxyHeaderTime closes the connection with a line logged, and
// `done` never runs; so does a peer that sends nothing in that time. Holds a
// reference on the transport meanwhile.
void OmReadProxyHeader(TOmAceAsynchConnection* transport, std::function<void(std::string rest)> done);
