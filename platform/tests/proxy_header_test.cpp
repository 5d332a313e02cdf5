/*
 * Checks how the first bytes of a connection are sorted into a whole proxy header, the beginning
 * of one, a malformed one or none at all. Both the text form (version 1) and the binary form
 * (version 2) are tried, the latter mostly built by V2. OmFindProxySignature is asked about the
 * signature alone; OmParseProxyHeader judges the whole and also gives the address and length, or
 * the problem.
 */
#include "om/ProxyHeader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using TKind = TOmProxyHeader::TKind;

// The length is given because the zero byte at index 4 would otherwise end the string there.
const std::string V2Signature("\r\n\r\n\0\r\nQUIT\n", 12);

// A version 2 header: command, family and protocol, then the address block.
std::string V2(uint8_t command, uint8_t family, const std::string& block)
{
    // The version, 2, sits in the upper half of the byte and the command in the lower. The block's
    // size follows in two bytes, high byte first: 12 gives 00 0c.
    return V2Signature + static_cast<char>(0x20 | command) + static_cast<char>(family) +
           static_cast<char>(block.size() >> 8) + static_cast<char>(block.size() & 0xff) + block;
}

// Client address, server address, client port, server port: 4 + 4 + 2 + 2 = 12 bytes.
const std::string V2Tcp4Block("\xc6\x33\x64\x09\x7f\x00\x00\x01\x15\xb3\x20\x02", 12);  // 198.51.100.9:5555

}  // namespace

TEST(ProxyHeader, WholeHeadersGiveTheClientsAddressAndTheirLength)
{
    // Two addresses of 16 bytes and two ports of 2 make 36.
    std::string v6Block(36, '\0');
    v6Block[0] = '\x20', v6Block[1] = '\x01', v6Block[2] = '\x0d', v6Block[3] = '\xb8', v6Block[15] = '\x05';
    std::string mappedBlock(36, '\0');
    // Two ff bytes after ten zeros mark an IPv4 address inside an IPv6 one, which is expected back
    // in its plain form, 10.0.0.7.
    mappedBlock[10] = mappedBlock[11] = '\xff';
    mappedBlock[12] = '\x0a', mappedBlock[15] = '\x07';
    struct Case {
        std::string Bytes;
        std::string Address;
        size_t Length;
    };
    const std::string v1 = "PROXY TCP4 203.0.113.7 127.0.0.1 5555 8194\r\n";
    // Length covers the header and nothing after it, so the client's own bytes start there. In
    // version 2 it is 16 plus the block: 16 + 12 = 28 without "rest", and 32 with a TLV of four
    // bytes. An empty address is still a whole header, whose bytes count as well.
    for (const Case& c : {
             Case{v1 + "FPSHAKE\n", "203.0.113.7", v1.size()},
             Case{"PROXY TCP6 2001:db8::5 ::1 65535 0\r\n", "2001:db8::5", 36},
             Case{"PROXY TCP6 ::ffff:10.0.0.7 ::1 1 2\r\n", "10.0.0.7", 36},
             Case{"PROXY UNKNOWN\r\n", "", 15},
             Case{"PROXY UNKNOWN ffff:f...f:ffff 1.2.3.4 1 2\r\n", "", 43},
             Case{V2(1, 0x11, V2Tcp4Block) + "rest", "198.51.100.9", 28},
             Case{V2(1, 0x21, v6Block), "2001:db8::5", 52},
             Case{V2(1, 0x21, mappedBlock), "10.0.0.7", 52},
             Case{V2(1, 0x11, V2Tcp4Block + std::string("\x04\x00\x01\x00", 4)), "198.51.100.9", 32},  // a TLV after the addresses
             Case{V2(0, 0x00, ""), "", 16},                                           // LOCAL: a health check
             Case{V2(1, 0x00, ""), "", 16},
             Case{V2(1, 0x31, std::string(216, '\0')), "", 232},                      // UNIX sockets
         }) {
        const TOmProxyHeader header = OmParseProxyHeader(c.Bytes);
        EXPECT_EQ(header.Kind, TKind::Header) << c.Bytes << " " << header.Problem;
        EXPECT_EQ(header.Address, c.Address) << c.Bytes;
        EXPECT_EQ(header.Length, c.Length) << c.Bytes;
    }
}

TEST(ProxyHeader, EveryBeginningOfAHeaderWaitsForMore)
{
    const std::string v1 = "PROXY TCP4 203.0.113.7 127.0.0.1 5555 8194\r\n";
    const std::string v2 = V2(1, 0x11, V2Tcp4Block);
    for (const std::string& whole : {v1, v2})
        for (size_t size = 0; size < whole.size(); ++size)
            EXPECT_EQ(OmParseProxyHeader(whole.substr(0, size)).Kind, TKind::Incomplete) << size;
    EXPECT_EQ(OmFindProxySignature(""), TOmProxySignature::Partial);
    EXPECT_EQ(OmFindProxySignature("PROX"), TOmProxySignature::Partial);
    EXPECT_EQ(OmFindProxySignature("PROXY "), TOmProxySignature::Present);
    EXPECT_EQ(OmFindProxySignature(V2Signature.substr(0, 11)), TOmProxySignature::Partial);
    EXPECT_EQ(OmFindProxySignature(V2Signature), TOmProxySignature::Present);
}

TEST(ProxyHeader, AClientsOwnBytesAreNoHeader)
{
    // One byte that differs from both signatures settles it, however few have come: "PR0XY " fails
    // at its third. Case counts too.
    for (const std::string& bytes : {std::string("FPSHAKE\n"), std::string("PROXYX"), std::string("PR0XY "),
                                     std::string("proxy TCP4"), std::string("\r\n\r\nX"),
                                     std::string("\r\n\r\n\0\r\nQUIX", 12)})
        EXPECT_EQ(OmParseProxyHeader(bytes).Kind, TKind::NotHeader) << bytes;
}

TEST(ProxyHeader, MalformedHeadersSayWhy)
{
    struct Case {
        std::string Bytes;
        std::string Problem;
    };
    // Each of these has a full signature, so it is a broken header and not a client's own bytes.
    // The line end must fit within the 107 bytes: 6 + 100 + 2 = 108 is already too long. The wrong
    // version and the unknown command announce a block of 12 bytes that never comes, so they must
    // be refused before the wait for it.
    for (const Case& c : {
             Case{"PROXY TCP4 1.2.3.4 5.6.7.8 1 2 3\r\n", "not five fields separated by single blanks"},
             Case{"PROXY TCP4 1.2.3.4  5.6.7.8 1 2\r\n", "not five fields separated by single blanks"},
             Case{"PROXY TCP4 1.2.3.4 5.6.7.8 1\r\n", "not five fields separated by single blanks"},
             Case{"PROXY UDP4 1.2.3.4 5.6.7.8 1 2\r\n", "unknown protocol"},
             Case{"PROXY TCP4 1.2.3.400 5.6.7.8 1 2\r\n", "an address that is not IPv4"},
             Case{"PROXY TCP4 ::1 5.6.7.8 1 2\r\n", "an address that is not IPv4"},
             Case{"PROXY TCP6 1.2.3.4 ::1 1 2\r\n", "an address that is not IPv6"},
             Case{"PROXY TCP4 1.2.3.4 5.6.7.8 65536 2\r\n", "a port that is not a number from 0 to 65535"},
             Case{"PROXY TCP4 1.2.3.4 5.6.7.8 01 2\r\n", "a port that is not a number from 0 to 65535"},
             Case{"PROXY TCP4 1.2.3.4 5.6.7.8 -1 2\r\n", "a port that is not a number from 0 to 65535"},
             Case{"PROXY " + std::string(101, 'x'), "no end of line within 107 bytes"},
             Case{"PROXY " + std::string(100, 'x') + "\r\n", "no end of line within 107 bytes"},
             Case{V2Signature + '\x11' + std::string("\x11\x00\x0c", 3), "version 1, not 2"},
             Case{V2Signature + '\x22' + std::string("\x11\x00\x0c", 3), "unknown command 2"},
             Case{V2(1, 0x12, V2Tcp4Block), "a protocol other than TCP"},
             Case{V2(1, 0x41, V2Tcp4Block), "unknown address family or protocol"},
             Case{V2(1, 0x11, V2Tcp4Block.substr(0, 8)), "addresses longer than the header"},
             Case{V2(1, 0x21, std::string(12, '\0')), "addresses longer than the header"},
         }) {
        const TOmProxyHeader header = OmParseProxyHeader(c.Bytes);
        EXPECT_EQ(header.Kind, TKind::Malformed) << c.Bytes;
        // The texts are compared in full, so a reworded problem in the parser needs the same
        // change here.
        EXPECT_EQ(header.Problem, c.Problem) << c.Bytes;
    }
}
