/*
 * Recognises and parses a PROXY protocol header, text version 1 or binary version 2, at the start
 * of a connection's bytes, and words the log messages for refusing one. Parsing keeps no state
 * between calls: while the answer is Incomplete, the caller adds bytes and passes the buffer again
 * from its start. A whole header yields the length to strip and the source address, which is empty
 * when the connection's own address stands.
 */
#include "om/ProxyHeader.h"

#include "om/AsynchConnection.h"
#include "om/LogLimit.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <cstring>

namespace {

using TKind = TOmProxyHeader::TKind;

constexpr std::string_view V1Signature = "PROXY ";
// The length is given because the signature holds a zero byte, at which a view made from the bare
// literal would end.
constexpr std::string_view V2Signature{"\r\n\r\n\0\r\nQUIT\n", 12};
constexpr std::size_t V2Fixed = 16;  // signature, version and command, family, length

TOmProxyHeader Incomplete()
{
    TOmProxyHeader header;
    header.Kind = TKind::Incomplete;
    return header;
}

TOmProxyHeader Malformed(std::string problem)
{
    TOmProxyHeader header;
    header.Kind = TKind::Malformed;
    header.Problem = std::move(problem);
    return header;
}

TOmProxyHeader Whole(std::size_t length, std::string address)
{
    TOmProxyHeader header;
    header.Kind = TKind::Header;
    header.Length = length;
    header.Address = std::move(address);
    return header;
}

// Whether the bytes are the signature or a beginning of it.
bool Begins(std::string_view bytes, std::string_view signature)
{
    // Each side is cut to the length of the other, so "PRO" matches "PROXY " and so does a longer
    // buffer that starts with it. Empty input matches too.
    return bytes.substr(0, signature.size()) == signature.substr(0, bytes.size());
}

// IPv4-mapped IPv6 addresses as IPv4, as the connections give theirs.
std::string AddressText(int family, const void* raw)
{
    char text[INET6_ADDRSTRLEN] = "";
    if (family == AF_INET6 && IN6_IS_ADDR_V4MAPPED(static_cast<const in6_addr*>(raw)))
        inet_ntop(AF_INET, static_cast<const uint8_t*>(raw) + 12, text, sizeof text);
    else
        inet_ntop(family, raw, text, sizeof text);
    return text;
}

// The digit and length checks come before the conversion, so std::stoul can neither throw nor
// overflow. 0 and 65535 pass; 080 and 65536 do not.
bool IsPort(std::string_view text)
{
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    if (text.size() > 1 && text[0] == '0')
        return false;
    return std::stoul(std::string(text)) <= 65535;
}

TOmProxyHeader ParseV1(std::string_view bytes)
{
    const std::size_t end = bytes.find("\r\n");
    if (end == std::string_view::npos) {
        if (bytes.size() >= OmProxyV1MaxLength)
            return Malformed("no end of line within " + std::to_string(OmProxyV1MaxLength) + " bytes");
        return Incomplete();
    }
    const std::size_t length = end + 2;
    // One read may deliver far more than a header, so a line end that was found can still lie past
    // the limit.
    if (length > OmProxyV1MaxLength)
        return Malformed("no end of line within " + std::to_string(OmProxyV1MaxLength) + " bytes");
    // The caller has matched the signature, which contains no line end, so end is at least its
    // size and the subtraction cannot wrap.
    std::string_view line = bytes.substr(V1Signature.size(), end - V1Signature.size());
    // UNKNOWN may carry anything after it: the connection's own address stands.
    if (line == "UNKNOWN" || line.substr(0, 8) == "UNKNOWN ")
        return Whole(length, "");
    std::string_view fields[5];
    std::size_t count = 0;
    // Text left in line after five fields means there were too many: "TCP4 a b 1 2 x" leaves "x".
    // The last field has no blank after it, so line is emptied by hand.
    while (count < 5) {
        const std::size_t blank = line.find(' ');
        fields[count++] = line.substr(0, blank);
        if (blank == std::string_view::npos) {
            line = {};
            break;
        }
        line.remove_prefix(blank + 1);
    }
    if (count != 5 || !line.empty())
        return Malformed("not five fields separated by single blanks");
    int family = 0;
    if (fields[0] == "TCP4")
        family = AF_INET;
    else if (fields[0] == "TCP6")
        family = AF_INET6;
    else
        return Malformed("unknown protocol");
    // Large enough for both families: an IPv4 address fills the first 4 bytes, where AddressText
    // reads it.
    in6_addr source{};
    in6_addr destination{};
    // The fields are views into the buffer without a terminator, which inet_pton needs, so each is
    // copied. The destination is only checked, not returned.
    if (inet_pton(family, std::string(fields[1]).c_str(), &source) != 1 ||
        inet_pton(family, std::string(fields[2]).c_str(), &destination) != 1)
        return Malformed("an address that is not " + std::string(family == AF_INET ? "IPv4" : "IPv6"));
    if (!IsPort(fields[3]) || !IsPort(fields[4]))
        return Malformed("a port that is not a number from 0 to 65535");
    return Whole(length, AddressText(family, &source));
}

TOmProxyHeader ParseV2(std::string_view bytes)
{
    if (bytes.size() < V2Fixed)
        return Incomplete();
    const auto versionCommand = static_cast<uint8_t>(bytes[12]);
    const auto familyProtocol = static_cast<uint8_t>(bytes[13]);
    // High byte first: 0x01 0x02 is 258. The casts to uint8_t keep bytes above 127 from turning
    // negative where char is signed.
    const std::size_t rest = static_cast<std::size_t>(static_cast<uint8_t>(bytes[14])) << 8 |
                             static_cast<uint8_t>(bytes[15]);
    if (versionCommand >> 4 != 2)
        return Malformed("version " + std::to_string(versionCommand >> 4) + ", not 2");
    const unsigned command = versionCommand & 0x0f;
    if (command > 1)
        return Malformed("unknown command " + std::to_string(command));
    // Version and command are judged before this wait, so a bad one is refused without the rest of
    // the header. The 16-bit length bounds the wait to 65551 bytes in all.
    if (bytes.size() < V2Fixed + rest)
        return Incomplete();
    const std::size_t length = V2Fixed + rest;
    // LOCAL: the balancer's own connection (a health check); UNSPEC and
    // UNIX: no address of use here. The connection's own address stands.
    // Any TLVs after the addresses are the balancer's business.
    const unsigned family = familyProtocol >> 4;
    const unsigned protocol = familyProtocol & 0x0f;
    // Comes before the LOCAL case, so a LOCAL header with family 4 is malformed as well.
    if (family > 3 || protocol > 2)
        return Malformed("unknown address family or protocol");
    if (command == 0 || family == 0 || family == 3)
        return Whole(length, "");
    if (protocol != 1)
        return Malformed("a protocol other than TCP");
    // Two addresses and two 2-byte ports: 2 * 4 + 4 = 12 for IPv4, 2 * 16 + 4 = 36 for IPv6. The
    // source address comes first.
    const std::size_t addresses = family == 1 ? 12 : 36;
    if (rest < addresses)
        return Malformed("addresses longer than the header");
    return Whole(length, AddressText(family == 1 ? AF_INET : AF_INET6, bytes.data() + V2Fixed));
}

}  // namespace

TOmProxySignature OmFindProxySignature(std::string_view bytes)
{
    // The signatures differ in their first byte, so only empty input begins both, and that is
    // Partial.
    for (const std::string_view signature : {V1Signature, V2Signature})
        if (Begins(bytes, signature))
            return bytes.size() < signature.size() ? TOmProxySignature::Partial : TOmProxySignature::Present;
    return TOmProxySignature::Absent;
}

TOmProxyHeader OmParseProxyHeader(std::string_view bytes)
{
    switch (OmFindProxySignature(bytes)) {
    case TOmProxySignature::Absent:
        return TOmProxyHeader{};
    case TOmProxySignature::Partial:
        return Incomplete();
    case TOmProxySignature::Present:
        break;
    }
    // A signature is present in full here, so the first byte exists and tells the versions apart.
    return bytes[0] == 'P' ? ParseV1(bytes) : ParseV2(bytes);
}

std::string OmProxyUntrustedText(const std::string& peer)
{
    return "PROXY protocol header from " + peer +
           ", which Network\\TrustedProxies does not name: connection closed.";
}

std::string OmProxyMalformedText(const std::string& peer, const std::string& problem)
{
    return "Malformed PROXY protocol header from " + peer + " (" + problem + "): connection closed.";
}

std::string OmProxyIncompleteText(const std::string& peer)
{
    return "Incomplete PROXY protocol header from " + peer + " (not whole within " +
           std::to_string(OmProxyHeaderTime.count()) + " s, or the connection ended): connection closed.";
}

std::string OmProxyTwiceText(const std::string& peer)
{
    return "Second PROXY protocol header from " + peer + ": connection closed.";
}

void OmLogProxyRefusal(const std::string& peer, const std::string& text)
{
    // The third argument leaves out the reason, so it is the same for each refusal of one peer.
    OmLogLimitedAs("ERROR", OmConnectionCategory, "PROXY protocol header " + peer, text);
}
