// What the web port reads out of a request by itself, apart from the HTTP and
// WebSocket parsing that Boost.Beast does: the page file a target names, the
// origins an upgrade may come from, and the address a trusted proxy forwards.
// Every function takes any bytes and answers; none throws on bad input.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The path inside the page's folder that a request target names ("/" and a
// folder name their "index.html"), without the query; nothing when the
// target is not a plain absolute path, holds a bad percent escape, a NUL, a
// backslash, or a "." or ".." step: such a target names no file of the page.
std::optional<std::string> OmWebFilePath(std::string_view target);

// The Content-Type of a page file by its extension; unknown ones are served
// as bytes to download, never guessed as something a browser runs.
const char* OmWebContentType(std::string_view path);

// The origins Network\WebOrigins lists (commas or blanks between them), each
// in the form a browser sends: lower case, without a closing "/".
std::vector<std::string> OmParseWebOrigins(std::string_view list);

// Whether an upgrade with this Origin may open a session: none given (not a
// browser, which always sends it), the page's own (its host and port are the
// Host the request was sent to, over http or https), or one of `allowed`.
bool OmWebOriginAllowed(std::string_view origin, std::string_view host, const std::vector<std::string>& allowed);

// The client's address a proxy forwards: the last entry of X-Forwarded-For
// (the one that proxy added), else the last "for=" of Forwarded; the address
// as a connection gives it ("192.0.2.7", "2001:db8::1"), empty when the
// header names no address (an obfuscated or "unknown" one, a bad value).
std::string OmForwardedClient(std::string_view xForwardedFor, std::string_view forwarded);

// The Content-Security-Policy of every answer: the page's own scripts,
// styles, images (and data: ones) and WebSocket only, no inline script, no plug-in, framed
// by its own origin and `frameOrigins` (Network\WebOrigins) only; images
// may come from `imageOrigins` as well. An entry that is not a plain origin
// (a ";" or a blank in it would add a directive) is left out.
std::string OmWebSecurityPolicy(const std::vector<std::string>& frameOrigins,
                                const std::vector<std::string>& imageOrigins = {});

// The host name of a Host header's value ("Example.COM:8080" gives
// "example.com", "[::1]:80" gives "::1"); an address as a connection gives
// it; empty when the value is none or malformed.
std::string OmWebHostName(std::string_view host);

// The host a proxy forwards: the last entry of X-Forwarded-Host, else the
// last "host=" of Forwarded; as the header gives it, port included.
std::string OmForwardedHost(std::string_view xForwardedHost, std::string_view forwarded);

// The names Network\WebHosts lists (commas or blanks between them), each as
// OmWebHostName answers it.
std::vector<std::string> OmParseWebHosts(std::string_view list);

// The text as a JSON string's contents.
std::string OmJsonEscape(std::string_view text);
