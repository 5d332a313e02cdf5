/*
 * Performs one bounded GET with libcurl's easy interface. The arguments are checked character by
 * character before they are joined into a URL, each call uses its own handle, and Collect gathers
 * the body in a local TBody while curl_easy_perform runs. The caller's response is written only
 * after the transfer and the status query have succeeded.
 */
#include "compat/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

namespace {

struct TCurlRelease {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

struct TBody {
    std::string Text;
    size_t Limit;
};

size_t Collect(char* data, size_t size, size_t count, void* user)
{
    TBody& body = *static_cast<TBody*>(user);
    const size_t bytes = size * count;
    // Text never grows past Limit, so the subtraction can't wrap. With a limit of 4096 and 4000
    // bytes held, 96 more are taken and 97 are refused; a returned count that differs from the
    // bytes offered makes libcurl abort.
    if (bytes > body.Limit - body.Text.size())
        return 0;  // over the cap: the transfer fails
    body.Text.append(data, bytes);
    return bytes;
}

bool IsHostCharacter(unsigned char c)
{
    // Leaves out "@", ":" and "/", so a host can't bring a user name, port or path of its own into
    // the URL.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
}

bool IsPathCharacter(unsigned char c)
{
    // "?" passes, so a query travels as part of the path. "#" would start a fragment, which is not
    // sent to the server.
    return c > 0x20 && c < 0x7f && c != '#';
}

}  // namespace

bool OmHttpGet(const std::string& host, int port, const std::string& path, const TOmHttpOptions& options,
               TOmHttpResponse& response)
{
    if (host.empty() || !std::all_of(host.begin(), host.end(), IsHostCharacter) || port < 1 || port > 65535 ||
        path.empty() || path[0] != '/' || !std::all_of(path.begin(), path.end(), IsPathCharacter))
        return false;

    // Once per process; the library stays initialised until exit.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!initialised)
        return false;
    const std::unique_ptr<CURL, TCurlRelease> curl(curl_easy_init());
    if (!curl)
        return false;
    const std::string url = "http://" + host + ":" + std::to_string(port) + path;
    TBody body{{}, options.MaxBody};
    CURL* c = curl.get();
    // The chain stops at the first option libcurl refuses, so no transfer starts with only some of
    // the limits in force. CURLOPT_NOSIGNAL keeps time-outs from relying on signals, which matters
    // in a threaded process.
    const bool configured =
        curl_easy_setopt(c, CURLOPT_URL, url.c_str()) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http") == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http") == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, options.MaxRedirects) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_USERAGENT, options.UserAgent.c_str()) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, options.ConnectTimeoutMs) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, options.TotalTimeoutMs) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Collect) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &body) == CURLE_OK;
    // An HTTP status such as 404 is no failure here, because CURLOPT_FAILONERROR is not set.
    if (!configured || curl_easy_perform(c) != CURLE_OK)
        return false;
    long status = 0;
    if (curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK)
        return false;
    response.Status = status;
    response.Body = std::move(body.Text);
    return true;
}
