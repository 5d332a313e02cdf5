// The ticket punch: a web application vouches for a user by answering "1" to
// a plain-HTTP GET of its address with the user name and the ticket's
// identifier. Plain HTTP can be forged on the way, so the web application
// belongs on a network the server trusts.
#pragma once

#include <string>

// Splits "http://host[:port][/path]" (scheme case-sensitive). A port that
// reads as 0 (empty or not a number) is 80; one outside 1 to 65535 fails, as
// do an empty host and a missing scheme. The path defaults to "/".
bool OmSplitHttpUrl(const std::string& url, std::string& host, int& port, std::string& path);

struct TOmFetchTimeouts {
    long ConnectMs = 10000;
    long TotalMs = 30000;
};

// One GET of the URL. True when a whole response with a status from 200 to
// 300 arrived; its body (at most 4096 bytes) replaces `body`. Otherwise false
// and `body` is untouched.
bool OmFetchUrl(const std::string& url, std::string& body, const TOmFetchTimeouts& timeouts = {});

// Asks the application's PunchTicketUrl whether the ticket identifier is
// valid for the user: GET <url>?user=<user>&id=<id>, both values
// form-encoded; valid when the body is exactly "1". False without a request
// when the application has no PunchTicketUrl.
bool OmPunchTicket(const std::string& application, const std::string& user, const std::string& id,
                   const TOmFetchTimeouts& timeouts = {});
