// "ombrels-protocol-buffer": the text grows in place; a character array is made
// only when one is asked for, and released at the next change.
#include "cobol/foundation/OmbrelsProtocolBuffer.h"

#include <cobol/BaseFunctions.h>

#include <algorithm>
#include <utility>

using cobrt::Ref;

namespace {

// Collects text by appending and answers it as NUL-ended bytes or as a character array. FText
// holds the text, and FArray, when set, is an array of the same text. Changing finalizes that
// array before FText is altered, so a reference from get_string is good only until the next
// append, clear or finalize. FHolding tells a buffer that holds an empty text from one that holds
// nothing yet.
const cobrt::Registrar<OmbrelsProtocolBuffer> gClass;

} // namespace

Ref OmbrelsProtocolBuffer::create(Ref cls) { return create_instance(cls); }

void OmbrelsProtocolBuffer::initialize()
{
    ReleaseArray();
    FText.clear();
    FHolding = false;
}

Ref OmbrelsProtocolBuffer::finalize()
{
    ReleaseArray();
    return Super::finalize();
}

void OmbrelsProtocolBuffer::ReleaseArray()
{
    if (FArray)
        cobrt::invoke(std::exchange(FArray, Ref()), "finalize");
}

void OmbrelsProtocolBuffer::Changing()
{
    ReleaseArray();
    FHolding = true;
}

void OmbrelsProtocolBuffer::get_z_string(cobrt::Field out) { OmbWriteZ(FText, out); }

Ref OmbrelsProtocolBuffer::get_string()
{
    if (!FArray) {
        FArray = cobrt::CharArray::make(FText);
        // Handing out an array counts as holding text, even an empty one, so a later
        // append_char_array copies instead of taking over its argument.
        FHolding = true;
    }
    return FArray;
}

void OmbrelsProtocolBuffer::append_z_string(std::string_view text)
{
    Changing();
    FText.append(text);
}

void OmbrelsProtocolBuffer::append_space_string(std::string_view text)
{
    // Without a space find answers npos, which min brings down to the full length. A leading space
    // leaves an empty append.
    append_z_string(text.substr(0, std::min(text.find(' '), text.size())));
}

void OmbrelsProtocolBuffer::append_char(cobrt::Byte byte)
{
    // A NUL adds no byte, yet the call still passes through Changing: the array is finalized and
    // the buffer counts as holding.
    append_z_string(byte.value ? std::string_view(&byte.value, 1) : std::string_view());
}

// Only the byte value 1 is true; 2 and the character '1' both append "0".
void OmbrelsProtocolBuffer::append_bool(cobrt::Byte flag) { append_z_string(flag.value == 1 ? "1" : "0"); }

void OmbrelsProtocolBuffer::append_integer(std::int32_t value)
{
    append_z_string(cobrt::edited_integer(value));
}

void OmbrelsProtocolBuffer::append_double(double value)
{
    char area[kBaseFormatDoubleSize];
    BaseFormatDouble(area, &value);
    append_z_string(area);
}

void OmbrelsProtocolBuffer::append_char_array(Ref array)
{
    const auto source = cobrt::pin<cobrt::CharArray>(array);
    if (!source) {
        cobrt::report("\"append-char-array\" given no character array");
        return;
    }
    // A buffer that holds nothing takes over the caller's array and finalizes it at the next
    // change, so the caller must not do so as well. Otherwise the bytes are copied and the array
    // stays the caller's.
    if (!FHolding) {
        FArray = array;
        FHolding = true;
        FText = source->text();
        return;
    }
    Changing();
    FText.append(source->text());
}

// Strips spaces, not zeros, from both ends of the first length bytes: "   42    " with length 4 is
// read as "   4" and gives "4". A negative length reads nothing. The buffer does not keep the new
// array, so the caller has to finalize it.
Ref OmbrelsProtocolBuffer::trim_leading_zeros(cobrt::Field text, std::int32_t length)
{
    std::string_view bytes = text.bytes().substr(0, static_cast<std::size_t>(std::max(length, 0)));
    const std::size_t first = bytes.find_first_not_of(' ');
    bytes = first == std::string_view::npos ? std::string_view() : bytes.substr(first, bytes.find_last_not_of(' ') - first + 1);
    return cobrt::CharArray::make(bytes);
}

void OmbrelsProtocolBuffer::clear() { initialize(); }

void OmbrelsProtocolBuffer::display()
{
    // Only the state is shown, not the text.
    BaseDebugMsg(FHolding ? "protocol-buffer:  m-protocol" : "protocol-buffer: <null>");
}

std::int32_t OmbrelsProtocolBuffer::get_size() { return static_cast<std::int32_t>(FText.size()); }

void OmbrelsProtocolBuffer::define(cobrt::ClassDef<OmbrelsProtocolBuffer>& c)
{
    c.factory("create", &OmbrelsProtocolBuffer::create)
        .method("initialize", &OmbrelsProtocolBuffer::initialize)
        .method("finalize", &OmbrelsProtocolBuffer::finalize)
        .method("get-z-string", &OmbrelsProtocolBuffer::get_z_string)
        .method("get-string", &OmbrelsProtocolBuffer::get_string)
        .method("append-z-string", &OmbrelsProtocolBuffer::append_z_string)
        .method("append-space-string", &OmbrelsProtocolBuffer::append_space_string)
        .method("append-char", &OmbrelsProtocolBuffer::append_char)
        .method("append-bool", &OmbrelsProtocolBuffer::append_bool)
        .method("append-integer", &OmbrelsProtocolBuffer::append_integer)
        .method("append-double", &OmbrelsProtocolBuffer::append_double)
        .method("trim-leading-zeros", &OmbrelsProtocolBuffer::trim_leading_zeros)
        .method("append-char-array", &OmbrelsProtocolBuffer::append_char_array)
        .method("clear", &OmbrelsProtocolBuffer::clear)
        .method("display", &OmbrelsProtocolBuffer::display)
        .method("get-size", &OmbrelsProtocolBuffer::get_size);
}
