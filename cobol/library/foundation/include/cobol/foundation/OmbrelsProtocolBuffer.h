// "ombrels-protocol-buffer": the library's text builder. Pieces are appended in
// order with nothing between them; the text is read back as a z-text or as the
// buffer's own character array. Appending is linear in the text's length.
#pragma once

#include "cobol/foundation/OmbBase.h"

#include <string>

class COBRT_API OmbrelsProtocolBuffer : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "ombrels-protocol-buffer";

    static cobrt::Ref create(cobrt::Ref cls);
    void initialize();
    cobrt::Ref finalize() override;

    // The text and a NUL, cut to the field; the rest of the field stays.
    void get_z_string(cobrt::Field out);
    // The buffer's own array: valid until the next append, clear or finalize.
    cobrt::Ref get_string();
    void append_z_string(std::string_view text);
    // The bytes before the first space (the whole text when it has none).
    void append_space_string(std::string_view text);
    // A NUL byte appends nothing.
    void append_char(cobrt::Byte byte);
    // "1" for the byte value 1, otherwise "0".
    void append_bool(cobrt::Byte flag);
    void append_integer(std::int32_t value);
    // The "%lf" text, whole.
    void append_double(double value);
    // Adopts the caller's array when the buffer is empty; else copies its text.
    void append_char_array(cobrt::Ref array);
    // A new array: the first length bytes of the field without surrounding blanks.
    cobrt::Ref trim_leading_zeros(cobrt::Field text, std::int32_t length);
    void clear();
    // One fixed debug line; the text itself is never written.
    void display();
    std::int32_t get_size();

    // The text as the buffer holds it (C++ readers of a buffer they own).
    const std::string& text() const { return FText; }

    static void define(cobrt::ClassDef<OmbrelsProtocolBuffer>& c);

private:
    // Before an append: the array handed out or adopted is released.
    void Changing();
    void ReleaseArray();

    std::string FText;
    bool FHolding = false;  // false: the buffer is empty ("m-protocol" null)
    cobrt::Ref FArray;      // the array that holds FText, once one was handed out or adopted
};
