/*
 * Asks a web application over plain HTTP whether a ticket identifier belongs to a user.
 * OmPunchTicket builds the address from the application's setting, OmFetchUrl splits it with
 * OmSplitHttpUrl and runs one bounded GET, and every failure on the way comes back as a plain
 * false.
 */
#include "om/TicketPunch.h"

#include "om/AuthTexts.h"
#include "om/Configuration.h"
#include "om/Text.h"

#include <compat/http.h>

#include <cstdlib>

namespace {

constexpr char kScheme[] = "http://";
constexpr size_t kSchemeLength = sizeof kScheme - 1;
constexpr size_t kMaxBody = 4096;
constexpr long kMaxRedirects = 5;

}  // namespace

bool OmSplitHttpUrl(const std::string& url, std::string& host, int& port, std::string& path)
{
    if (url.size() <= kSchemeLength || url.compare(0, kSchemeLength, kScheme) != 0)
        return false;
    const size_t slash = url.find('/', kSchemeLength + 1);
    const std::string hostPart = url.substr(kSchemeLength, slash == std::string::npos ? slash : slash - kSchemeLength);
    const size_t colon = hostPart.find(':');
    const std::string name = hostPart.substr(0, colon);
    long number = 80;
    if (colon != std::string::npos) {
        // atoi's reading, without its overflow: leading blanks, a sign, digits.
        const std::string digits = hostPart.substr(colon + 1);
        // "8080x" reads as 8080 and an empty port as 0, hence 80. "-1" and numbers too large for a
        // long, which strtol clamps, fail the range test below.
        number = std::strtol(digits.c_str(), nullptr, 10);
        if (number == 0)
            number = 80;
    }
    if (name.empty() || name.find('/') != std::string::npos || number < 1 || number > 65535)
        return false;
    host = name;
    port = static_cast<int>(number);
    path = slash == std::string::npos ? "/" : url.substr(slash);
    return true;
}

bool OmFetchUrl(const std::string& url, std::string& body, const TOmFetchTimeouts& timeouts)
{
    std::string host, path;
    int port = 0;
    if (!OmSplitHttpUrl(url, host, port, path))
        return false;
    TOmHttpOptions options;
    options.UserAgent = authtexts::kPunchUserAgent;
    options.ConnectTimeoutMs = timeouts.ConnectMs;
    options.TotalTimeoutMs = timeouts.TotalMs;
    options.MaxRedirects = kMaxRedirects;
    options.MaxBody = kMaxBody;
    TOmHttpResponse response;
    // A status of exactly 300 still counts as success; `body` is assigned only after this test.
    if (!OmHttpGet(host, port, path, options, response) || response.Status < 200 || response.Status > 300)
        return false;
    body = std::move(response.Body);
    return true;
}

bool OmPunchTicket(const std::string& application, const std::string& user, const std::string& id,
                   const TOmFetchTimeouts& timeouts)
{
    const std::string address = OmGetAppConfigValue(application, authtexts::kPunchTicketUrl, "");
    if (address.empty())
        return false;
    std::string body;
    // Form encoding keeps an "&" or "=" in the user name from adding parameters. The comparison is
    // exact, so "1" followed by a newline is a refusal.
    return OmFetchUrl(address + authtexts::kPunchUserParameter + OmFormEncode(user) +
                          authtexts::kPunchIdParameter + OmFormEncode(id),
                      body, timeouts) &&
           body == "1";
}
