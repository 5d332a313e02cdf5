// What the web port parses itself, from a request's target and headers: the
// page path, the origins and the forwarded address. Beast parses the HTTP.
// The input's first line is the target, the second the Origin, the third the
// Host, the fourth X-Forwarded-For, the fifth Forwarded, the rest the
// WebOrigins setting.
#include "om/WebRequest.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view fields[6];
    for (int i = 0; i < 5; ++i) {
        const size_t end = input.find('\n');
        fields[i] = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    }
    fields[5] = input;

    if (const auto path = OmWebFilePath(fields[0])) {
        // A path names a file inside the page: never a step up or out.
        if (path->empty() || path->front() == '/' || path->find('\0') != std::string::npos ||
            path->find('\\') != std::string::npos || *path == ".." || path->starts_with("../") ||
            path->find("/../") != std::string::npos || path->ends_with("/.."))
            std::abort();
        OmWebContentType(*path);
    }
    const auto origins = OmParseWebOrigins(fields[5]);
    for (const std::string& origin : origins)
        if (origin.empty() || !OmWebOriginAllowed(origin, fields[2], origins))
            std::abort();
    OmWebOriginAllowed(fields[1], fields[2], origins);
    const std::string client = OmForwardedClient(fields[3], fields[4]);
    // An address, as a connection gives one, or nothing.
    if (client.find_first_not_of("0123456789abcdef.:") != std::string::npos)
        std::abort();
    OmJsonEscape(fields[0]);
    return 0;
}
