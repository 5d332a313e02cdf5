// The program "ombrels-owd-parser": one size query, one read, the XML events.
#include "cobol/trees/OmbrelsOwdParser.h"

#include "TreesSupport.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

using cobrt::Ref;

namespace {

// The program's working storage: one content buffer per thread, made on the
// thread's first call, so that reading a definition allocates none.
char* ContentBuffer()
{
    thread_local std::unique_ptr<char[]> buffer;
    if (!buffer)
        buffer = std::make_unique<char[]>(kOwdContentSize);
    return buffer.get();
}

// An event whose text the handler's method takes, with its length, by reference.
void Send(Ref handler, std::string_view method, std::string_view text)
{
    std::string copy(text);
    std::int32_t length = static_cast<std::int32_t>(copy.size());
    cobrt::invoke(handler, method, cobrt::by_ref(length), cobrt::Field(copy.data(), copy.size()));
}

void Dispatch(Ref handler, const cobrt::XmlEvent& event)
{
    static const struct {
        std::string_view event, method;
    } kTextEvents[] = {{"START-OF-ELEMENT", "xml-start-of-element"},
                       {"END-OF-ELEMENT", "xml-end-of-element"},
                       {"ATTRIBUTE-NAME", "xml-attribute-name"},
                       {"ATTRIBUTE-CHARACTERS", "xml-attribute-value"},
                       {"ATTRIBUTE-CHARACTER", "xml-attribute-value"}};
    if (event.name == "START-OF-DOCUMENT")
        cobrt::invoke(handler, "xml-start-of-document");
    else if (event.name == "END-OF-DOCUMENT")
        cobrt::invoke(handler, "xml-end-of-document");
    else if (event.name == "EXCEPTION")
        cobrt::invoke(handler, "xml-exception");
    else {
        for (const auto& e : kTextEvents)
            if (event.name == e.event) {
                Send(handler, e.method, event.text);
                return;
            }
        // National characters come in a text of their own.
        const bool national =
            event.name == "CONTENT-NATIONAL-CHARACTER" || event.name == "ATTRIBUTE-NATIONAL-CHARACTER";
        Send(handler, "xml-no-op", national ? std::string_view() : event.text);
    }
}

} // namespace

extern "C" std::int32_t ombrels0owd0parser(void* parameter)
{
    const auto* in = static_cast<const OmbrelsOwdParserUsing*>(parameter);
    if (!in || !in->FileName)
        return EINVAL;
    const std::string name(in->FileName, ::strnlen(in->FileName, kOwdFileNameSize));
    std::uint32_t file = 0;
    std::int32_t status = cobrt::open_file(name, file);
    if (status != 0) {
        omb_trees::DebugFmt("Open failed: %s", name);
        return status;
    }
    std::uint64_t size = 0;
    status = cobrt::file_size(file, size);
    if (status != 0) {
        omb_trees::DebugFmt("Size read failed: %s", name);
        cobrt::close_file(file);
        return status;
    }
    // Read whole or not at all: a cut document would build something else.
    if (size > kOwdContentSize) {
        omb_trees::DebugFmt("File too large: %s", name);
        cobrt::close_file(file);
        return EFBIG;
    }
    char* content = ContentBuffer();
    const auto count = static_cast<std::uint32_t>(size);
    status = cobrt::read_file(file, 0, count, content, kOwdContentSize);
    if (status != 0) {
        omb_trees::DebugFmt("Big read failed: %s", name);
        cobrt::close_file(file);
        return status;
    }
    status = cobrt::close_file(file);
    const Ref handler = in->Handler;
    const std::int32_t code = cobrt::xml_parse(
        std::string_view(content, count), [&](const cobrt::XmlEvent& event) { Dispatch(handler, event); },
        [](std::string_view utf8) { return OmMfTextFromClient(utf8); });
    omb_trees::Debug(code != 0 ? "Exception processing file" : "XML processing successful");
    return status;
}

extern "C" std::int32_t OMBRELS0OWD0PARSER(void* parameter) __attribute__((alias("ombrels0owd0parser")));

namespace {

// CALL "ombrels-owd-parser" finds the program while the image is loaded.
const struct TRegistration {
    TRegistration() { cobrt::register_program("ombrels-owd-parser", &ombrels0owd0parser); }
    ~TRegistration() { cobrt::unregister_program("ombrels-owd-parser"); }
} gRegistration;

} // namespace
