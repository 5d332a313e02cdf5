/*
 * Runs OmHttpGet against the local Python server and checks both ends: the response the caller
 * gets and, through the server's log, the request that was sent. The helpers of HttpGetTest fix
 * the host, port and user agent, so most cases vary only the path and options. The refusing port
 * and the malformed arguments go to OmHttpGet directly, because they need a host or port of their
 * own.
 */
#include "compat/http.h"

#include "HttpTestServer.h"

#include <gtest/gtest.h>

namespace {

class HttpGetTest : public THttpServerTest {
protected:

    static bool Get(const std::string& path, TOmHttpResponse& response, TOmHttpOptions options = Options())
    {
        return OmHttpGet("127.0.0.1", Server->Port(), path, options, response);
    }
    static TOmHttpOptions Options()
    {
        TOmHttpOptions options;
        options.UserAgent = "Tester/1.0";
        return options;
    }

};


TEST_F(HttpGetTest, SendsOneGetWithTheUserAgent)
{
    TOmHttpResponse response;
    ASSERT_TRUE(Get("/check?user=alice&id=42", response));
    EXPECT_EQ(response.Status, 200);
    EXPECT_EQ(response.Body, "1");
    // The log is shared by the whole suite, so the request just made is the last entry, not
    // necessarily the only one.
    const auto request = Server->Requests().back();
    EXPECT_EQ(request.RequestLine, "GET /check?user=alice&id=42 HTTP/1.1");
    EXPECT_EQ(request.Headers.at("User-Agent"), "Tester/1.0");
}

TEST_F(HttpGetTest, WholeResponsesAnswerStatusAndBody)
{
    // Statuses 404 and 500 still answer true, since a whole response arrived. Two cases sit
    // exactly on the default limits: five redirects for MaxRedirects and 4096 bytes for MaxBody.
    // The next test goes one step past both.
    struct TCase {
        const char* Path;
        long Status;
        std::string Body;
    } const cases[] = {
        {"/one-newline", 200, "1\n"},
        {"/empty", 200, ""},
        {"/status300", 300, "1"},
        {"/notfound", 404, "1"},
        {"/error", 500, ""},
        {"/redirect", 200, "1"},
        {"/hops?n=5", 200, "1"},
        {"/exactly-4096", 200, std::string(4096, 'x')},
    };
    for (const TCase& c : cases) {
        TOmHttpResponse response;
        ASSERT_TRUE(Get(c.Path, response)) << c.Path;
        EXPECT_EQ(response.Status, c.Status) << c.Path;
        EXPECT_EQ(response.Body, c.Body) << c.Path;
    }
}

TEST_F(HttpGetTest, TransferFailuresAnswerFalseAndLeaveTheResponse)
{
    // The case that never answers would otherwise last the default 30 seconds; 300 ms keeps it
    // short.
    TOmHttpOptions shortWait = Options();
    shortWait.TotalTimeoutMs = 300;
    struct TCase {
        const char* Path;
        TOmHttpOptions Options;
    } const cases[] = {
        {"/to-https", Options()},      // redirect to another scheme
        {"/hops?n=6", Options()},      // one redirect too many
        {"/cut", Options()},           // body cut short
        {"/over-4096", Options()},     // body over the cap
        {"/silent", shortWait},        // never answers
    };
    for (const TCase& c : cases) {
        // Starts with recognisable values, so that even a partial write before the failure would
        // show.
        TOmHttpResponse response{7, "kept"};
        EXPECT_FALSE(Get(c.Path, response, c.Options)) << c.Path;
        EXPECT_EQ(response.Status, 7) << c.Path;
        EXPECT_EQ(response.Body, "kept") << c.Path;
    }
}

TEST_F(HttpGetTest, NothingListeningAnswersFalse)
{
    // Stays in scope until the call has returned, which keeps the port bound and stops another
    // process from listening on it.
    TRefusingPort port;
    TOmHttpResponse response;
    EXPECT_FALSE(OmHttpGet("127.0.0.1", port.Port(), "/one", Options(), response));
}

TEST_F(HttpGetTest, ParametersThatDoNotMakeAPlainUrlAreRefusedWithoutARequest)
{
    // Earlier cases have already filled the log, so the count is taken first. Finding it unchanged
    // at the end shows that the arguments were refused before a request was made, not after the
    // server had answered.
    const size_t before = Server->Requests().size();
    struct TCase {
        std::string Host;
        int Port;
        std::string Path;
    } const cases[] = {
        {"127.0.0.1", 0, "/one"},
        {"127.0.0.1", 65536, "/one"},
        {"127.0.0.1", -1, "/one"},
        {"", 80, "/one"},
        {"127.0.0.1@evil", 80, "/one"},
        {"127.0.0.1", 80, "one"},
        {"127.0.0.1", 80, ""},
        {"127.0.0.1", 80, "/one\r\nX-Injected: 1"},
        {"127.0.0.1", 80, "/one two"},
        {"127.0.0.1", 80, "/one#frag"},
        {"127.0.0.1", 80, "/\xc3\xa9"},
    };
    for (const TCase& c : cases) {
        TOmHttpResponse response;
        // Port 80 in the table is replaced by the running server's port, so a malformed path that
        // got through would reach that server and raise the count. The other ports are the invalid
        // values under test and are passed as they are.
        EXPECT_FALSE(OmHttpGet(c.Host, c.Port == 80 ? Server->Port() : c.Port, c.Path, Options(), response))
            << c.Host << " " << c.Port << " " << c.Path;
    }
    EXPECT_EQ(Server->Requests().size(), before);
}

}  // namespace
