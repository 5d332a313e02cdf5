// What the web port reads out of a request by itself: page paths, origins,
// forwarded addresses and the JSON of the page's settings.
#include "om/WebRequest.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Calls the request functions directly with literal strings, so no socket or running server is
// needed. Most tests walk a table of inputs and expected results, and each loop streams its input
// into the failure message to show which row broke. The checks are EXPECT, so one bad row does not
// hide those after it. Only the origin test chains two functions: the list that OmParseWebOrigins
// returns is what OmWebOriginAllowed then judges by. No test leaves state for another, so their
// order does not matter.
TEST(WebRequest, APathNamesAFileInsideThePageOrNone)
{
    // Dots, slashes and backslashes are judged after percent decoding: "/%2E%2e%2fx" decodes to
    // "/../x" and is refused like the plain form. The query and fragment are cut off first, and
    // empty segments vanish, so "//lib///app.js" gives "lib/app.js".
    const struct {
        const char* Target;
        std::optional<std::string> Path;
    } cases[] = {
        {"/", "index.html"},
        {"/?app=Hello", "index.html"},
        {"/lib/", "lib/index.html"},
        {"/lib/app.js?v=2#top", "lib/app.js"},
        {"//lib///app.js", "lib/app.js"},
        {"/a%20b.css", "a b.css"},
        {"/..", std::nullopt},
        {"/../etc/passwd", std::nullopt},
        {"/lib/../../x", std::nullopt},
        {"/%2e%2e/x", std::nullopt},
        {"/%2E%2e%2fx", std::nullopt},
        {"/./x", std::nullopt},
        {"/a\\..\\b", std::nullopt},
        {"/a%5c..%5cb", std::nullopt},
        {"/x%00.js", std::nullopt},
        {"/x%", std::nullopt},
        {"/x%4", std::nullopt},
        {"/x%zz", std::nullopt},
        {"x", std::nullopt},
        {"", std::nullopt},
        {"http://host/x", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OmWebFilePath(c.Target), c.Path) << c.Target;
}

TEST(WebRequest, ContentTypesByExtension)
{
    // EXPECT_STREQ compares the characters; EXPECT_EQ on two C strings would compare their
    // addresses.
    EXPECT_STREQ(OmWebContentType("index.html"), "text/html; charset=utf-8");
    EXPECT_STREQ(OmWebContentType("lib/app.JS"), "text/javascript; charset=utf-8");
    EXPECT_STREQ(OmWebContentType("font.woff2"), "font/woff2");
    EXPECT_STREQ(OmWebContentType("icon.svg"), "image/svg+xml");
    // The only dot belongs to the directory, so the file has no extension and gets the same
    // fallback as the unknown ".bin".
    EXPECT_STREQ(OmWebContentType("a.b/README"), "application/octet-stream");
    EXPECT_STREQ(OmWebContentType("data.bin"), "application/octet-stream");
}

TEST(WebRequest, AnUpgradeComesFromThePagesOwnOriginOrAnAllowedOne)
{
    const auto allowed = OmParseWebOrigins("https://App.example.com/, http://other.example:8000\thttp://x");
    EXPECT_EQ(allowed, (std::vector<std::string>{"https://app.example.com", "http://other.example:8000", "http://x"}));
    const struct {
        const char* Origin;
        const char* Host;
        bool Allowed;
    } cases[] = {
        {"", "server:8080", true},  // not a browser
        {"http://server:8080", "server:8080", true},
        {"https://SERVER:8080", "server:8080", true},  // behind a TLS proxy
        {"http://server:8081", "server:8080", false},
        {"http://server", "server:8080", false},
        {"http://evil.example", "server:8080", false},
        {"null", "server:8080", false},
        {"http://server:8080", "", false},
        {"https://app.example.com", "server:8080", true},
        {"https://app.example.com.evil", "server:8080", false},
        {"http://other.example:8000", "server:8080", true},
        {"ftp://server:8080", "server:8080", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OmWebOriginAllowed(c.Origin, c.Host, allowed), c.Allowed) << c.Origin << " " << c.Host;
}

TEST(WebRequest, TheForwardedClientIsTheLastAddressTheProxyAdded)
{
    const struct {
        const char* XForwardedFor;
        const char* Forwarded;
        const char* Client;
    } cases[] = {
        {"198.51.100.7", "", "198.51.100.7"},
        {"203.0.113.9, 198.51.100.7", "", "198.51.100.7"},
        {" 2001:db8::1 ", "", "2001:db8::1"},
        {"::ffff:192.0.2.1", "", "192.0.2.1"},
        {"198.51.100.7:5555", "", "198.51.100.7"},
        {"[2001:db8::2]:443", "", "2001:db8::2"},
        {"unknown", "", ""},
        {"198.51.100.7, garbage", "", ""},
        {"999.1.1.1", "", ""},
        {"", "for=192.0.2.60;proto=http;by=203.0.113.43", "192.0.2.60"},
        {"", "for=192.0.2.43, For=\"[2001:db8:cafe::17]:4711\"", "2001:db8:cafe::17"},
        {"", "proto=https;for=_hidden", ""},
        {"", "by=203.0.113.43", ""},
        {"198.51.100.7", "for=192.0.2.60", "198.51.100.7"},
        {"", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OmForwardedClient(c.XForwardedFor, c.Forwarded), c.Client) << c.XForwardedFor << " | " << c.Forwarded;
}

TEST(WebRequest, JsonEscape)
{
    EXPECT_EQ(OmJsonEscape("Hello"), "Hello");
    // The compiler ends the hex escape at '<', which is no hex digit, so the input holds byte 1
    // followed by "</script>". That tail passes through unchanged.
    EXPECT_EQ(OmJsonEscape("a\"b\\c\n\x01</script>"), "a\\\"b\\\\c\\n\\u0001</script>");
}

TEST(WebRequest, AHostHeaderGivesItsNameWithoutPortOrNothing)
{
    // Names come out ready to compare: lower case, without port, brackets or final dot, and with
    // an IPv4-mapped address as plain IPv4. Malformed input gives an empty name, not a partial
    // one.
    const struct {
        const char* Host;
        const char* Name;
    } cases[] = {
        {"Example.COM:8080", "example.com"}, {"localhost", "localhost"},    {"localhost.:80", "localhost"},
        {"127.0.0.1:22080", "127.0.0.1"},    {"[::1]:80", "::1"},           {"[::ffff:127.0.0.1]", "127.0.0.1"},
        {" web-1.example ", "web-1.example"}, {"", ""},                     {"[::1", ""},
        {"evil.example/x", ""},              {"a b", ""},                   {"a;b", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OmWebHostName(c.Host), c.Name) << c.Host;
    EXPECT_EQ(OmParseWebHosts("Apps.Example.com:443, 10.0.0.5 [::1]"),
              (std::vector<std::string>{"apps.example.com", "10.0.0.5", "::1"}));
}

TEST(WebRequest, TheForwardedHostIsTheNearestProxysEntry)
{
    EXPECT_EQ(OmForwardedHost("a.example, apps.example:8443", ""), "apps.example:8443");
    // The last element wins here too; its parameter name matches in any case and the quotes come
    // off. The port stays, unlike in OmWebHostName.
    EXPECT_EQ(OmForwardedHost("", "host=a.example;for=1.2.3.4, for=5.6.7.8;Host=\"b.example:81\""), "b.example:81");
    EXPECT_EQ(OmForwardedHost("", "for=5.6.7.8"), "");
}

TEST(WebRequest, ThePolicyAllowsThePagesOwnThingsAndOnlyPlainExtraOrigins)
{
    // The first list feeds frame-ancestors, the second img-src. The entry with ';' would end its
    // directive and start a script-src of its own, so it is dropped whole.
    const std::string policy = OmWebSecurityPolicy({"https://app.example.com", "http://x;script-src *"},
                                                   {"https://images.example"});
    EXPECT_EQ(policy,
              "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data: https://images.example; "
              "connect-src 'self'; object-src 'none'; base-uri 'none'; form-action 'self'; "
              "frame-ancestors 'self' https://app.example.com");
    EXPECT_EQ(OmWebSecurityPolicy({}).find("'unsafe-inline'"), std::string::npos);
}

}  // namespace
