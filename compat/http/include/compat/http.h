// One plain-HTTP GET, as the internet functions of the system the server was
// written for make it, over libcurl: the proxy comes from the environment,
// redirects are followed over plain HTTP only, every wait is bounded and the
// body is capped.
#pragma once

#include <cstddef>
#include <string>

struct TOmHttpOptions {
    std::string UserAgent;
    long ConnectTimeoutMs = 10000;
    long TotalTimeoutMs = 30000;
    long MaxRedirects = 5;
    size_t MaxBody = 4096;
};

struct TOmHttpResponse {
    long Status = 0;
    std::string Body;
};

// GET http://host:port/path. True when a whole response arrived (after the
// redirects); its final status and body are in `response`. False, with
// `response` untouched, for a host or path that does not make a plain URL
// (control characters, blanks, bytes from 0x80 up, or a host that is not
// letters, digits, ".", "-" and "_"), a port outside 1 to 65535, and any
// transfer failure: connection, time-out, a cut or over-long body, a redirect
// to another scheme or more than MaxRedirects of them.
bool OmHttpGet(const std::string& host, int port, const std::string& path, const TOmHttpOptions& options,
               TOmHttpResponse& response);
