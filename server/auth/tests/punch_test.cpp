// The ticket punch against a real HTTP server on loopback.
#include "om/TicketPunch.h"

#include "AuthTestSupport.h"
#include "HttpTestServer.h"

#include <gtest/gtest.h>

namespace {

TEST(SplitHttpUrlTest, SplitsHostPortAndPath)
{
    // A missing, empty or non-numeric port falls back to 80, and a missing path becomes "/". The
    // query stays part of the path.
    struct TCase {
        const char* Url;
        const char* Host;
        int Port;
        const char* Path;
    } const cases[] = {
        {"http://h:8080/check", "h", 8080, "/check"},
        {"http://h", "h", 80, "/"},
        {"http://h:8080", "h", 8080, "/"},
        {"http://h/a/b?q=1", "h", 80, "/a/b?q=1"},
        {"http://h:/x", "h", 80, "/x"},
        {"http://h:abc/x", "h", 80, "/x"},
        {"http://h:65535/", "h", 65535, "/"},
    };
    for (const TCase& c : cases) {
        std::string host, path;
        int port = 0;
        ASSERT_TRUE(OmSplitHttpUrl(c.Url, host, port, path)) << c.Url;
        EXPECT_EQ(host, c.Host) << c.Url;
        EXPECT_EQ(port, c.Port) << c.Url;
        EXPECT_EQ(path, c.Path) << c.Url;
    }
}

TEST(SplitHttpUrlTest, MalformedAddressesFailAndChangeNothing)
{
    // The scheme must be lower-case "http", the host can't be empty and a numeric port must be in
    // range: 65535 passes above, 70000 and -1 fail here. A numeric port out of range is an error,
    // unlike "abc", which takes the default.
    for (const char* url : {"http://", "HTTP://h", "https://h/x", "ftp://h", "http://:80/x", "http:///x",
                            "http://h:70000/", "http://h:-1/", "http://h:99999999999999999999/", ""}) {
        std::string host = "kept", path = "kept";
        int port = 7;
        EXPECT_FALSE(OmSplitHttpUrl(url, host, port, path)) << url;
        EXPECT_EQ(host, "kept");
        EXPECT_EQ(port, 7);
        EXPECT_EQ(path, "kept");
    }
}

class PunchTest : public THttpServerTest {
protected:
    // Registry keys that make application Demo punch at `url`.
    static std::string PunchAt(const std::string& url)
    {
        // Finishes the key that kServerKey leaves open. The sandbox writes this text before it
        // creates the configuration, so the address is in place when that starts.
        return kServerKey + "\\Apps\\Demo]\n\"PunchTicketUrl\"=\"" + url + "\"\n\n";
    }
};

TEST_F(PunchTest, AsksWithUserAndIdAndTheUserAgent)
{
    TAuthSandbox sandbox(PunchAt(Server->Url("/check")));
    ASSERT_TRUE(OmPunchTicket("Demo", "alice", "42"));
    const auto request = Server->Requests().back();
    EXPECT_EQ(request.RequestLine, "GET /check?user=alice&id=42 HTTP/1.1");
    EXPECT_EQ(request.Headers.at("User-Agent"), "Seepline/2.0");
}

TEST_F(PunchTest, ValuesAreFormEncodedAndNeverAddParametersHeadersOrFragments)
{
    TAuthSandbox sandbox(PunchAt(Server->Url("/check")));
    // A space becomes "+", so a real plus has to travel as %2B to come back unchanged. The other
    // cases carry characters that would end the header line, begin a fragment or add a second id
    // if sent as they are.
    struct TCase {
        std::string User;
        std::string Id;
        const char* Target;  // empty: not compared
    } const cases[] = {
        {"o'brien & co", "4+2/x", "/check?user=o%27brien+%26+co&id=4%2B2%2Fx"},
        {"eve\r\nX-Injected: 1", "1#frag", ""},
        {"a?b&id=99", "\x80\xff=1", ""},
    };
    for (const TCase& c : cases) {
        ASSERT_TRUE(OmPunchTicket("Demo", c.User, c.Id)) << c.User;
        const auto request = Server->Requests().back();
        if (*c.Target) {
            EXPECT_EQ(request.RequestLine, std::string("GET ") + c.Target + " HTTP/1.1");
        }
        // Exactly two parameters, each equal to its input once decoded, proves that nothing in a
        // value was read as syntax.
        EXPECT_EQ(request.Query.size(), 2u) << request.RequestLine;
        EXPECT_EQ(request.Query.at("user"), c.User);
        EXPECT_EQ(request.Query.at("id"), c.Id);
        EXPECT_EQ(request.Headers.count("X-Injected"), 0u);
    }
}

TEST_F(PunchTest, OnlyAWholeOneFromASuccessfulResponseIsAccepted)
{
    // The match is exact, so /one passes and /one-newline fails. A redirect is followed, but
    // /to-https is refused, in line with OmFetchUrl turning down https addresses.
    struct TCase {
        std::string Path;
        bool Accepted;
    } const cases[] = {
        {"/one", true},         {"/status300", true},  {"/redirect", true},  {"/one-newline", false},
        {"/zero", false},       {"/empty", false},     {"/notfound", false}, {"/error", false},
        {"/to-https", false},   {"/cut", false},       {"/over-4096", false},
    };
    for (const TCase& c : cases) {
        // The address is fixed when the sandbox is made, so each path needs its own; the previous
        // one is undone at the end of its round.
        TAuthSandbox sandbox(PunchAt(Server->Url(c.Path)));
        EXPECT_EQ(OmPunchTicket("Demo", "alice", "42"), c.Accepted) << c.Path;
    }
}

TEST_F(PunchTest, ASilentServerEndsWithinTheTimeOut)
{
    TAuthSandbox sandbox(PunchAt(Server->Url("/silent")));
    // The last argument carries the time limits, as PunchTimeouts does in a login. The test
    // doesn't measure time: a limit that was ignored would show as a hang.
    EXPECT_FALSE(OmPunchTicket("Demo", "alice", "42", {200, 300}));
}

TEST_F(PunchTest, NothingListeningIsRefused)
{
    TRefusingPort port;
    TAuthSandbox sandbox(PunchAt("http://127.0.0.1:" + std::to_string(port.Port()) + "/one"));
    EXPECT_FALSE(OmPunchTicket("Demo", "alice", "42"));
}

TEST_F(PunchTest, NoAddressMeansNoRequest)
{
    TAuthSandbox sandbox;
    // The server is running, so an unchanged count proves that no request went out, not merely
    // that one failed.
    const size_t before = Server->Requests().size();
    EXPECT_FALSE(OmPunchTicket("Demo", "alice", "42"));
    EXPECT_EQ(Server->Requests().size(), before);
}

TEST_F(PunchTest, FetchKeepsTheBodyOnFailure)
{
    std::string body = "kept";
    EXPECT_FALSE(OmFetchUrl(Server->Url("/notfound"), body));
    // A failed fetch leaves old content in the body, so callers must go by the return value.
    EXPECT_EQ(body, "kept");
    EXPECT_FALSE(OmFetchUrl("https://127.0.0.1/one", body));
    ASSERT_TRUE(OmFetchUrl(Server->Url("/zero"), body));
    // Success replaces the earlier content instead of adding to it.
    EXPECT_EQ(body, "0");
}

}  // namespace
