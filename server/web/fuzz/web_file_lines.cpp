// What the web port reads of a WebSocket session's lines for its files: the
// server's lines out, cut anywhere (the session's identifier, its file
// dialogs, its offers), and the browser's lines in (the answers to a file
// dialog). The input up to its first NUL is the output, cut after each byte
// below 0x08 (which goes too); the rest is the browser's lines.
#include "WebFileSession.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// A line of the browser's that reaches the application in place of another:
// always the answer "Failed" to a dialog.
bool IsFailedAnswer(std::string_view line)
{
    return line.starts_with("A|") && line.find("|OpenDialog|Failed|") != std::string_view::npos &&
           line.find('\n') == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t nul = input.find('\0');
    std::string_view output = input.substr(0, nul);
    std::string_view lines = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);

    const std::string client = "192.0.2.7";
    const std::string local = "192.0.2.1";
    TOmWebFileLines session(client, local);
    size_t start = 0;
    for (size_t i = 0; i < output.size(); ++i)
        if (static_cast<unsigned char>(output[i]) < 0x08) {
            session.Output(output.substr(start, i - start));
            start = i + 1;
        }
    session.Output(output.substr(start));
    // Once it has had a dialog or an offer, it is found by its name alone.
    const std::string id = session.Id();
    const auto files = TOmWebFileSession::Find(id);
    if (files && (files->Id() != id || files->Client() != client))
        std::abort();

    while (!lines.empty()) {
        const size_t end = lines.find('\n');
        const std::string_view line = lines.substr(0, end);
        lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 1);
        if (files) {
            files->DialogWaits(line);
            files->Offered(line, true);
        }
        if (std::string replaced; session.Input(line, replaced) && !IsFailedAnswer(replaced))
            std::abort();
    }
    for (const std::string& told : session.End())
        if (!IsFailedAnswer(told))
            std::abort();
    if (!id.empty() && TOmWebFileSession::Find(id) != nullptr)
        std::abort();
    return 0;
}
