// The proxies whose word on a client's address the server takes: a PROXY
// protocol header on the client ports, a forwarded-for header on the web port.
// Network\TrustedProxies lists them as addresses or CIDR ranges, IPv4 or IPv6,
// separated by commas or blanks; from any other peer that word is refused or
// ignored, and the peer's own address stands.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr char OmTrustedProxiesSection[] = "Network";
inline constexpr char OmTrustedProxiesValue[] = "TrustedProxies";

class TOmTrustedProxies {
public:
    // Throws EExData naming the setting and the first entry that is neither
    // an address nor a range.
    static TOmTrustedProxies Parse(const std::string& list, const char* setting = "Network\\TrustedProxies");

    // The address as a connection gives it ("127.0.0.1", "::1"); an IPv4
    // address mapped into IPv6 is the IPv4 address. Anything that is not an
    // address is trusted by no entry.
    bool Trusts(const std::string& address) const;
    bool Empty() const { return FRanges.empty(); }

private:
    struct TRange {
        std::array<uint8_t, 16> Bytes;  // IPv4 as mapped into IPv6
        unsigned Bits;
    };
    std::vector<TRange> FRanges;
};

// Network\TrustedProxies as read at the first call; every listener asks this
// one. Throws as Parse does, so the start reads it once to check it.
const TOmTrustedProxies& OmTrustedProxies();

// Network\MetricsFrom (default loopback): the addresses that the web port's
// /metrics answers, in the same form; read and checked as above.
const TOmTrustedProxies& OmMetricsReaders();
