// The handshake values a browser's page sends, as the server takes them: the
// input's first byte picks the variable, the rest is its value, sent as the
// page writes it ("CV|name|value" and a line end) and split into lines as the
// web port's stream is. A value the server would keep arrives whole, as the
// one field of the one line it was sent in: no other line comes of it.
#include "om/AttributeMap.h"
#include "om/Delegate.h"
#include "om/SessionContext.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

struct TSeen {
    std::vector<std::pair<std::string, std::string>> Variables;
    void Variable(std::string name, std::string value) { Variables.emplace_back(std::move(name), std::move(value)); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static constexpr const char* Names[] = {"AppName", "ClientForms", "ClientProtocol", "AuthUserName", "AuthTicket"};
    if (size == 0)
        return 0;
    const std::string name = Names[data[0] % (sizeof Names / sizeof Names[0])];
    const std::string value(reinterpret_cast<const char*>(data) + 1, size - 1);

    TSeen seen;
    TOmSessionContext context;
    context.ClientVariableEvent()->AddListener(OmMakeDelegate(&seen, &TSeen::Variable));
    context.SetProtocolVersion(0x10007);
    const std::string stream = "CV|" + name + "|" + value + "\n";
    for (std::size_t start = 0; start < stream.size();) {
        const std::size_t end = stream.find('\n', start);
        context.DispatchCommand(stream.substr(start, end - start));
        start = end + 1;
    }
    context.ClientVariableEvent()->RemoveListener(OmMakeDelegate(&seen, &TSeen::Variable));

    if (OmHandshakeValueAllowed(name, value)) {
        if (seen.Variables.size() != 1 || seen.Variables[0].first != name || seen.Variables[0].second != value)
            std::abort();
    }
    return 0;
}
