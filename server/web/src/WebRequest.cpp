/*
 * Turns the raw text of a web request and of the server's settings into checked, uniform strings.
 * Targets become relative file paths, and Host and forwarding headers become names or addresses in
 * one spelling. Setting lists pass through the same normalisation as the request values they
 * resemble, so that plain string comparison is enough later. The functions share no state and
 * report bad input as an empty string, nullopt or false. Two others build output instead: the
 * content security policy and escaped JSON text.
 */
#include "om/WebRequest.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace {

std::string Lower(std::string_view text)
{
    std::string lower(text);
    // std::tolower is undefined for negative values, so each byte goes in as unsigned char; a
    // plain char above 0x7f may be negative.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

std::string_view Trim(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The text after the last comma.
std::string_view LastEntry(std::string_view list)
{
    const std::size_t comma = list.rfind(',');
    return Trim(comma == std::string_view::npos ? list : list.substr(comma + 1));
}

// An address as a connection gives it, from the text of one (with a port or
// brackets as headers write them); empty when it is none.
std::string AddressText(std::string_view text)
{
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos)
            return "";
        text = text.substr(1, close - 1);
    } else if (std::count(text.begin(), text.end(), ':') == 1) {
        text = text.substr(0, text.find(':'));  // IPv4 with its port
    }
    // INET6_ADDRSTRLEN counts the terminating null, so text of that length or more is no address.
    if (text.empty() || text.size() >= INET6_ADDRSTRLEN)
        return "";
    // inet_pton needs a null-terminated string, which a view into a header is not.
    const std::string address(text);
    char out[INET6_ADDRSTRLEN] = "";
    in_addr ip4{};
    in6_addr ip6{};
    // Parsing and printing again gives each address a single spelling: "0:0:0:0:0:0:0:1" comes out
    // as "::1", so results can be compared as text.
    if (::inet_pton(AF_INET, address.c_str(), &ip4) == 1)
        return ::inet_ntop(AF_INET, &ip4, out, sizeof out) != nullptr ? out : "";
    if (::inet_pton(AF_INET6, address.c_str(), &ip6) != 1)
        return "";
    if (IN6_IS_ADDR_V4MAPPED(&ip6)) {
        std::memcpy(&ip4, ip6.s6_addr + 12, sizeof ip4);
        return ::inet_ntop(AF_INET, &ip4, out, sizeof out) != nullptr ? out : "";
    }
    return ::inet_ntop(AF_INET6, &ip6, out, sizeof out) != nullptr ? out : "";
}

// The entries of a setting's list (commas or blanks between them), each as
// `entry` gives it; those it gives as empty are left out.
template <class TEntry>
std::vector<std::string> ListEntries(std::string_view list, TEntry entry)
{
    std::vector<std::string> entries;
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = list.find_first_of(", \t", start);
        if (end == std::string_view::npos)
            end = list.size();
        // In "a, b" the comma and the blank enclose an empty piece, so `entry` is called with
        // empty text too and must give empty for it. Duplicates are kept.
        std::string value = entry(list.substr(start, end - start));
        if (!value.empty())
            entries.push_back(std::move(value));
        start = end + 1;
    }
    return entries;
}

}  // namespace

// Gives a path without a leading slash, to be joined to the page's folder, or nullopt for a target
// to refuse. Symbolic links are not looked at here; THttpConnection::ServeFile resolves them and
// checks the folder again.
std::optional<std::string> OmWebFilePath(std::string_view target)
{
    // The query is cut before decoding, so an encoded "%3f" stays part of the file's name.
    target = target.substr(0, target.find_first_of("?#"));
    if (target.empty() || target.front() != '/')
        return std::nullopt;
    std::string path;
    path.reserve(target.size());
    for (std::size_t i = 0; i < target.size(); ++i) {
        char c = target[i];
        if (c == '%') {
            // Exactly two hexadecimal digits: no sign, no blank.
            unsigned value = 0;
            const char* digits = target.data() + i + 1;
            // The length is tested first, so that "%4" at the end reads nothing past the target.
            // from_chars stops at the first character that is not hexadecimal, so "%4g" ends one
            // short and is refused.
            if (i + 2 >= target.size() || !std::isxdigit(static_cast<unsigned char>(digits[0])) ||
                std::from_chars(digits, digits + 2, value, 16).ptr != digits + 2)
                return std::nullopt;
            c = static_cast<char>(value);
            i += 2;
        }
        // Checked on the decoded character, so "%00" and "%5c" are refused as well. A null would
        // cut the name short once it is passed on as a C string.
        if (c == '\0' || c == '\\')
            return std::nullopt;
        path += c;
    }
    // Every step checked after decoding: "%2e%2e" is ".." too.
    std::string clean;
    std::size_t start = 1;
    // Starts after the leading slash. Empty steps are dropped, so "/a//b" gives "a/b"; a decoded
    // "%2f" separates steps like a written slash.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string_view step(path.data() + start, end - start);
        if (step == "." || step == "..")
            return std::nullopt;
        if (!step.empty()) {
            if (!clean.empty())
                clean += '/';
            clean += step;
        }
        start = end + 1;
    }
    // A folder means its index: "/" gives "index.html" and "/docs/" gives "docs/index.html", while
    // "/docs" stays "docs". The path holds at least its leading slash, so back() is valid.
    if (clean.empty() || path.back() == '/')
        clean += clean.empty() ? "index.html" : "/index.html";
    return clean;
}

const char* OmWebContentType(std::string_view path)
{
    static constexpr struct {
        const char* Extension;
        const char* Type;
    } Types[] = {
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".txt", "text/plain; charset=utf-8"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".bmp", "image/bmp"},
        {".ico", "image/x-icon"},
        {".webp", "image/webp"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},
        {".otf", "font/otf"},
        {".wasm", "application/wasm"},
    };
    const std::size_t dot = path.rfind('.');
    // The dot must belong to the last step: "v1.2/readme" has no extension and gets the general
    // type.
    if (dot != std::string_view::npos && path.find('/', dot) == std::string_view::npos) {
        const std::string extension = Lower(path.substr(dot));
        for (const auto& type : Types)
            if (extension == type.Extension)
                return type.Type;
    }
    return "application/octet-stream";
}

std::vector<std::string> OmParseWebOrigins(std::string_view list)
{
    return ListEntries(list, [](std::string_view entry) {
        std::string origin = Lower(entry);
        while (!origin.empty() && origin.back() == '/')
            origin.pop_back();
        return origin;
    });
}

// `allowed` must hold lower-case entries, as OmParseWebOrigins gives them, since only the
// request's side is lowered here. A request without an origin passes.
bool OmWebOriginAllowed(std::string_view origin, std::string_view host, const std::vector<std::string>& allowed)
{
    origin = Trim(origin);
    if (origin.empty())
        return true;
    const std::string given = Lower(origin);
    if (std::find(allowed.begin(), allowed.end(), given) != allowed.end())
        return true;
    const std::string own = Lower(Trim(host));
    if (own.empty())
        return false;
    return given == "http://" + own || given == "https://" + own;
}

std::string OmForwardedClient(std::string_view xForwardedFor, std::string_view forwarded)
{
    if (!Trim(xForwardedFor).empty())
        return AddressText(LastEntry(xForwardedFor));
    // Forwarded: elements separated by commas, each "name=value" pairs
    // separated by semicolons; the last element is the nearest proxy's.
    const std::string element = Lower(LastEntry(forwarded));
    std::size_t start = 0;
    while (start < element.size()) {
        std::size_t end = element.find(';', start);
        if (end == std::string::npos)
            end = element.size();
        const std::string_view pair = Trim(std::string_view(element).substr(start, end - start));
        if (pair.substr(0, 4) == "for=")
            return AddressText(Trim(pair.substr(4)));
        start = end + 1;
    }
    return "";
}

std::string OmWebSecurityPolicy(const std::vector<std::string>& frameOrigins,
                                const std::vector<std::string>& imageOrigins)
{
    const auto sources = [](const std::vector<std::string>& origins) {
        std::string text;
        for (const std::string& origin : origins) {
            // A semicolon would end the directive and begin another, and a blank would begin
            // another source, so an origin containing either is left out whole.
            const bool plain = !origin.empty() && std::all_of(origin.begin(), origin.end(), [](unsigned char c) {
                return std::isalnum(c) || std::strchr(".-:/*[]_", c) != nullptr;
            });
            if (plain)
                text += " " + origin;
        }
        return text;
    };
    // data: images: the page's icon is an empty one, so that no browser asks
    // for a file the page has not; an image runs nothing, whatever it holds.
    return "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:" + sources(imageOrigins) +
           "; connect-src 'self'; object-src 'none'; base-uri 'none'; form-action 'self'; frame-ancestors 'self'" +
           sources(frameOrigins);
}

std::string OmWebHostName(std::string_view host)
{
    host = Trim(host);
    if (host.empty())
        return "";
    // Addresses are tried first, to get the spelling AddressText gives; what is not one falls
    // through to the name check below.
    if (host.front() == '[' || std::count(host.begin(), host.end(), ':') <= 1) {
        const std::string address = AddressText(host);
        if (!address.empty())
            return address;
    }
    if (host.front() == '[')
        return "";
    std::string name = Lower(host.substr(0, host.find(':')));
    // "Example.org.:443" becomes "example.org": the final dot of a fully qualified name is dropped
    // so that both forms compare equal.
    if (!name.empty() && name.back() == '.')
        name.pop_back();
    const bool valid = !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '.' || c == '_';
    });
    return valid ? name : "";
}

// Unlike OmForwardedClient, returns the value as written, with its port and case; OmWebHostName
// does the normalising.
std::string OmForwardedHost(std::string_view xForwardedHost, std::string_view forwarded)
{
    if (!Trim(xForwardedHost).empty())
        return std::string(LastEntry(xForwardedHost));
    const std::string_view element = LastEntry(forwarded);
    std::size_t start = 0;
    while (start < element.size()) {
        std::size_t end = element.find(';', start);
        if (end == std::string_view::npos)
            end = element.size();
        std::string_view pair = Trim(element.substr(start, end - start));
        // Only the name is lowered for the comparison, which leaves the value's case alone.
        if (Lower(pair.substr(0, 5)) == "host=") {
            pair = Trim(pair.substr(5));
            // A value with a port is quoted in Forwarded, because a colon may not stand in a bare
            // token. The size test keeps a lone quote from counting as both ends.
            if (pair.size() >= 2 && pair.front() == '"' && pair.back() == '"')
                pair = pair.substr(1, pair.size() - 2);
            return std::string(pair);
        }
        start = end + 1;
    }
    return "";
}

std::vector<std::string> OmParseWebHosts(std::string_view list)
{
    return ListEntries(list, [](std::string_view entry) { return OmWebHostName(entry); });
}

// Returns the inside of a JSON string; the caller writes the quotes around it.
std::string OmJsonEscape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(c));
                out += escape;
            } else {
                out += c;
            }
        }
    }
    return out;
}
