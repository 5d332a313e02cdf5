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

// The text as a JSON string's contents.
std::string OmJsonEscape(std::string_view text);
