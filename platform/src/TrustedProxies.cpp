/*
 * Parses lists of addresses and CIDR ranges from settings and tells whether a given address falls
 * in one of them. Both the entries and the tested address become the same 16-byte form, so one
 * prefix comparison serves IPv4 and IPv6. The two accessors at the end each parse their setting at
 * the first call and return that same list afterwards.
 */
#include "om/TrustedProxies.h"

#include "om/Configuration.h"
#include "om/Exceptions.h"

#include <arpa/inet.h>

#include <cstring>
#include <optional>

namespace {

// 16 bytes, an IPv4 address as mapped into IPv6 (::ffff:a.b.c.d).
std::optional<std::array<uint8_t, 16>> AddressBytes(const std::string& text, bool* ipv4)
{
    std::array<uint8_t, 16> bytes{};
    in_addr ip4{};
    if (::inet_pton(AF_INET, text.c_str(), &ip4) == 1) {
        bytes[10] = bytes[11] = 0xff;
        std::memcpy(bytes.data() + 12, &ip4, 4);
        *ipv4 = true;
        return bytes;
    }
    in6_addr ip6{};
    if (::inet_pton(AF_INET6, text.c_str(), &ip6) == 1) {
        std::memcpy(bytes.data(), ip6.s6_addr, 16);
        *ipv4 = IN6_IS_ADDR_V4MAPPED(&ip6);
        return bytes;
    }
    return std::nullopt;
}

// Compares whole bytes first, then the leading bits of one more byte. For 12 bits, one byte is
// compared and the next under mask 0xf0. For 128 bits the early return matters, since a[16] would
// lie past the array.
bool SamePrefix(const std::array<uint8_t, 16>& a, const std::array<uint8_t, 16>& b, unsigned bits)
{
    const unsigned whole = bits / 8;
    if (std::memcmp(a.data(), b.data(), whole) != 0)
        return false;
    if (bits % 8 == 0)
        return true;
    const auto mask = static_cast<uint8_t>(0xff << (8 - bits % 8));
    return (a[whole] & mask) == (b[whole] & mask);
}

}  // namespace

TOmTrustedProxies TOmTrustedProxies::Parse(const std::string& list, const char* setting)
{
    TOmTrustedProxies proxies;
    std::size_t at = 0;
    while (at < list.size()) {
        const std::size_t start = list.find_first_not_of(", \t", at);
        if (start == std::string::npos)
            break;
        const std::size_t end = std::min(list.find_first_of(", \t", start), list.size());
        const std::string entry = list.substr(start, end - start);
        at = end;

        const std::size_t slash = entry.find('/');
        bool ipv4 = false;
        const auto bytes = AddressBytes(entry.substr(0, slash), &ipv4);
        const unsigned most = ipv4 ? 32 : 128;
        unsigned bits = most;
        bool good = bytes.has_value();
        if (good && slash != std::string::npos) {
            const std::string prefix = entry.substr(slash + 1);
            // The digit and length checks run before std::stoul, so it can't throw here: 999 is
            // the largest number it sees.
            good = !prefix.empty() && prefix.size() <= 3 && prefix.find_first_not_of("0123456789") == std::string::npos &&
                   static_cast<unsigned>(std::stoul(prefix)) <= most;
            if (good)
                bits = static_cast<unsigned>(std::stoul(prefix));
        }
        if (!good)
            throw EExData(("The setting " + std::string(setting) + " holds \"" + entry +
                           "\", which is neither an address nor a range such as 10.0.0.0/8 or fd00::/8.")
                              .c_str());
        proxies.FRanges.push_back({*bytes, ipv4 ? bits + 96 : bits});
    }
    return proxies;
}

bool TOmTrustedProxies::Trusts(const std::string& address) const
{
    bool ipv4 = false;
    const auto bytes = AddressBytes(address, &ipv4);
    if (!bytes)
        return false;
    for (const TRange& range : FRanges)
        if (SamePrefix(range.Bytes, *bytes, range.Bits))
            return true;
    return false;
}

const TOmTrustedProxies& OmTrustedProxies()
{
    // If Parse throws, the static stays uninitialised and the next call parses again.
    static const TOmTrustedProxies proxies =
        TOmTrustedProxies::Parse(OmGetConfigValue(OmTrustedProxiesSection, OmTrustedProxiesValue, ""));
    return proxies;
}

const TOmTrustedProxies& OmMetricsReaders()
{
    static const TOmTrustedProxies readers =
        TOmTrustedProxies::Parse(OmGetConfigValue("Network", "MetricsFrom", "127.0.0.1, ::1"), "Network\\MetricsFrom");
    return readers;
}
