// "omb-protocol-parser": cuts a text from the client or from the library into
// tokens at a one-byte separator (no quoting) and reads them back by position.
// Tokens keep all their bytes; numbers are read from a token's first 20
// characters. Bad indexes get the collection's own report and empty answers.
#pragma once

#include "cobol/foundation/OmbBase.h"

class COBRT_API OmbProtocolParser : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "omb-protocol-parser";
    // The numeric reading area.
    static constexpr std::size_t number_width = 20;

    static cobrt::Ref create(cobrt::Ref cls);
    static cobrt::Flag is_string_equal(cobrt::Ref cls, std::string_view a, std::string_view b);
    // Releases the text; the last token list stays valid for its readers.
    cobrt::Ref finalize() override;

    // Every separator ends a token: n separators give n + 1 tokens.
    void set_protocol_str(std::string_view text, cobrt::Byte separator);
    // Two tokens, cut at the first separator.
    void split_protocol_str(std::string_view text, cobrt::Byte separator);
    std::int32_t get_token_count();
    // The token itself, shared with the parser until its next text.
    cobrt::Ref get_string_at(std::int32_t index);
    // The token's bytes and a NUL, cut to the field.
    void get_text_at(std::int32_t index, cobrt::Field out);
    // NUMVAL of the first 20 characters, integer part; 0 for an invalid text.
    std::int32_t get_int_at(std::int32_t index);
    cobrt::Flag get_bool_at(std::int32_t index);
    // The token list itself, shared with the parser until its next text.
    cobrt::Ref get_string_array();

    static void define(cobrt::ClassDef<OmbProtocolParser>& c);

private:
    // A new text: the previous text and tokens are released.
    void Replace(std::string_view text);
    void AddToken(std::string_view bytes);
    cobrt::Ref TokenAt(std::int32_t index);
    // The token at the index, pinned while its text is read.
    cobrt::Pinned<cobrt::CharArray> TextAt(std::int32_t index);

    cobrt::Ref FText;    // the protocol text
    cobrt::Ref FTokens;  // ordered collection of the tokens
};
