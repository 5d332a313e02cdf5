// "omb-protocol-parser": one scan per text, one character array per token.
#include "cobol/foundation/OmbProtocolParser.h"

#include <cstring>
#include <utility>

using cobrt::Ref;

namespace {

// Cuts a text at a one-byte separator into character arrays and answers them by index as object,
// text, number or flag. set_protocol_str cuts at each separator, split_protocol_str at the first
// one only. Both start with Replace, which finalizes the previous text and tokens, so a token
// reference must not be used after the next text is set. The getters reach their token through
// TokenAt.
const cobrt::Registrar<OmbProtocolParser> gClass;

} // namespace

Ref OmbProtocolParser::create(Ref cls) { return create_instance(cls); }

cobrt::Flag OmbProtocolParser::is_string_equal(Ref, std::string_view a, std::string_view b) { return a == b ? 1 : 0; }

Ref OmbProtocolParser::finalize()
{
    // The member is emptied before the call, so FText no longer names the array while it is being
    // finalized.
    if (FText)
        cobrt::invoke(std::exchange(FText, Ref()), "finalize");
    return Super::finalize();
}

void OmbProtocolParser::Replace(std::string_view text)
{
    if (FText)
        cobrt::invoke(FText, "finalize");
    if (const auto tokens = cobrt::pin<cobrt::OrderedCollection>(FTokens)) {
        // The tokens go before their list, since the list is the way to reach them.
        for (Ref token : tokens->elements())
            cobrt::invoke(token, "finalize");
        tokens->finalize();
    }
    FText = cobrt::CharArray::make(text);
    FTokens = cobrt::OrderedCollection::make(1);
}

void OmbProtocolParser::AddToken(std::string_view bytes)
{
    if (const auto tokens = cobrt::pin<cobrt::OrderedCollection>(FTokens))
        tokens->add(cobrt::CharArray::make(bytes));
}

// Neighbouring separators are not merged: "a++b" cut at '+' gives "a", "" and "b". An empty text
// gives one empty token.
void OmbProtocolParser::set_protocol_str(std::string_view text, cobrt::Byte separator)
{
    Replace(text);
    std::size_t start = 0;
    for (;;) {
        // When the text ends in a separator, start equals the size here. memchr then searches zero
        // bytes and finds nothing, and a last empty token is added.
        const void* found = std::memchr(text.data() + start, separator.value, text.size() - start);
        if (!found) {
            AddToken(text.substr(start));
            return;
        }
        const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
        AddToken(text.substr(start, at - start));
        start = at + 1;
    }
}

// Leaves two tokens in either case: "a=b=c" cut at '=' gives "a" and "b=c", while a text without
// the separator becomes the first token and the second is empty.
void OmbProtocolParser::split_protocol_str(std::string_view text, cobrt::Byte separator)
{
    Replace(text);
    const std::size_t at = text.find(separator.value);
    AddToken(text.substr(0, at));
    AddToken(at == std::string_view::npos ? std::string_view() : text.substr(at + 1));
}

std::int32_t OmbProtocolParser::get_token_count()
{
    return FTokens ? cobrt::invoke(FTokens, "size").int32() : 0;
}

Ref OmbProtocolParser::TokenAt(std::int32_t index)
{
    // Before any text there is no list to ask; afterwards the list reports bad indexes.
    return FTokens ? cobrt::invoke(FTokens, "at", index).ref() : Ref();
}

cobrt::Pinned<cobrt::CharArray> OmbProtocolParser::TextAt(std::int32_t index)
{
    return cobrt::pin<cobrt::CharArray>(TokenAt(index));
}

Ref OmbProtocolParser::get_string_at(std::int32_t index) { return TokenAt(index); }

void OmbProtocolParser::get_text_at(std::int32_t index, cobrt::Field out)
{
    const auto token = TextAt(index);
    OmbWriteZ(token ? token->text() : std::string_view(), out);
}

std::int32_t OmbProtocolParser::get_int_at(std::int32_t index)
{
    const auto token = TextAt(index);
    // At most the first number_width characters of the token are read. Without a token the answer
    // is 0, which get_bool_at turns into a false flag.
    return token ? cobrt::numval_int32(std::string_view(token->text()).substr(0, number_width)) : 0;
}

cobrt::Flag OmbProtocolParser::get_bool_at(std::int32_t index) { return get_int_at(index) != 0 ? 1 : 0; }

Ref OmbProtocolParser::get_string_array() { return FTokens; }

void OmbProtocolParser::define(cobrt::ClassDef<OmbProtocolParser>& c)
{
    c.factory("create", &OmbProtocolParser::create)
        .factory("is-string-equal", &OmbProtocolParser::is_string_equal)
        .method("finalize", &OmbProtocolParser::finalize)
        .method("set-protocol-str", &OmbProtocolParser::set_protocol_str)
        .method("split-protocol-str", &OmbProtocolParser::split_protocol_str)
        .method("get-int-at", &OmbProtocolParser::get_int_at)
        .method("get-string-at", &OmbProtocolParser::get_string_at)
        .method("get-text-at", &OmbProtocolParser::get_text_at)
        .method("get-bool-at", &OmbProtocolParser::get_bool_at)
        .method("get-string-array", &OmbProtocolParser::get_string_array)
        .method("get-token-count", &OmbProtocolParser::get_token_count);
}
