// XML reading on any document. The events open with START-OF-DOCUMENT and end
// with END-OF-DOCUMENT (answer 0, elements balanced) or one EXCEPTION whose
// code is the answer. The first byte, when not '<', picks an event at which
// the handler throws: the exception reaches the caller and no event follows.
#include "cobrt/cobrt.hpp"
#include "omtest/FuzzFail.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct THandlerStop {};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view document(reinterpret_cast<const char*>(data), size);
    size_t throwAt = SIZE_MAX;
    if (!document.empty() && document[0] != '<') {
        throwAt = static_cast<uint8_t>(document[0]) % 16;
        document.remove_prefix(1);
    }
    std::vector<std::string> names;
    int depth = 0;
    bool stopped = false;
    std::int32_t exceptionCode = -1;
    auto onEvent = [&](const cobrt::XmlEvent& event) {
        if (stopped)
            omtest::FuzzFail("an event after the handler threw");
        names.emplace_back(event.name);
        if (event.name == "START-OF-ELEMENT")
            ++depth;
        else if (event.name == "END-OF-ELEMENT" && --depth < 0)
            omtest::FuzzFail("an element ended that never started");
        else if (event.name == "EXCEPTION")
            exceptionCode = event.code;
        if (names.size() - 1 == throwAt) {
            stopped = true;
            throw THandlerStop{};
        }
    };
    std::int32_t answer = 0;
    try {
        answer = cobrt::xml_parse(document, onEvent);
    } catch (const THandlerStop&) {
        if (!stopped)
            omtest::FuzzFail("a handler's exception from nowhere");
        return 0;
    }
    if (stopped)
        omtest::FuzzFail("the handler's exception was lost");
    if (names.empty() || names.front() != "START-OF-DOCUMENT")
        omtest::FuzzFail("no START-OF-DOCUMENT first");
    if (answer == 0) {
        if (names.back() != "END-OF-DOCUMENT" || depth != 0 || exceptionCode != -1)
            omtest::FuzzFail("a clean parse without its END-OF-DOCUMENT or with open elements");
    } else if (names.back() != "EXCEPTION" || exceptionCode != answer) {
        omtest::FuzzFail("a failed parse whose last event is not its EXCEPTION");
    }
    return 0;
}
