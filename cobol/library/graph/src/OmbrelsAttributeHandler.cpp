// "ombrels-attribute-handler": typed values kept as texts.
#include "cobol/graph/OmbrelsAttributeHandler.h"

#include "GraphSupport.h"

#include <cobol/BaseFunctions.h>

using cobrt::Flag;
using cobrt::Value;

namespace {

// Keeps attributes in a map from key to text, with a second extra text beside each value. Store
// checks the arguments and turns the value into text through ValueText; the typed getters look the
// text up again and parse it. Since the text alone is kept, a value set as one type can be read as
// another. A missing key and an empty text look the same to the getters.
const cobrt::Registrar<OmbrelsAttributeHandler> gClass;

// The value of the setter's kind as the component would keep it.
bool ValueText(const cobrt::Arg& arg, std::string_view method, std::string& text)
{
    if (method == "set-string-attribute") {
        // The string setter reads its argument as a text; the other setters read a value whose
        // kind has to suit the method, or the call is refused.
        const cobrt::detail::TextParam value(arg);
        text = value.v;
        return value.ok;
    }
    const cobrt::detail::ValueParam value(arg);
    if (!value.ok)
        return false;
    const cobrt::Kind kind = value.v.kind();
    // A flag or an int32 will do here, and both shrink to one digit: an int32 of 5 is kept as "1".
    if (method == "set-bool-attribute" && (kind == cobrt::Kind::flag || kind == cobrt::Kind::int32))
        text = value.v.flag() != 0 || value.v.int32() != 0 ? "1" : "0";
    else if (method == "set-int-attribute" && kind == cobrt::Kind::int32)
        text = cobrt::edited_integer(value.v.int32());
    else if (method == "set-double-attribute" && kind == cobrt::Kind::real) {
        // The formatter writes into this local area, so the text is copied out before the area
        // goes out of scope.
        char area[kBaseFormatDoubleSize];
        const double d = value.v.real();
        BaseFormatDouble(area, &d);
        text = area;
    } else
        return false;
    return true;
}

} // namespace

Value OmbrelsAttributeHandler::Store(cobrt::ArgSpan args, std::string_view method)
{
    // An empty Arg stands in when there are no arguments, so args[0] is not read before the count
    // is checked below.
    const cobrt::detail::TextParam key(args.empty() ? cobrt::Arg{} : args[0]);
    const cobrt::detail::TextParam extra(args.size() == 3 ? args[2] : cobrt::make_arg(""));
    std::string text;
    // The count comes first in the chain: with one argument the test is already true, and
    // ValueText is not reached with an args[1] that does not exist. A refused call leaves the
    // earlier entry as it was.
    if ((args.size() != 2 && args.size() != 3) || !key.ok || !extra.ok || !ValueText(args[1], method, text)) {
        omb_graph::WrongArguments(self(), method);
        return {};
    }
    // Value and extra are replaced together, so setting a key again with two arguments also blanks
    // the extra kept before.
    FEntries.insert_or_assign(std::string(key.v), TEntry{std::move(text), std::string(extra.v)});
    return {};
}

const OmbrelsAttributeHandler::TEntry* OmbrelsAttributeHandler::Find(std::string_view key) const
{
    const auto found = FEntries.find(key);
    return found != FEntries.end() ? &found->second : nullptr;
}

// The view points into the stored entry, so it must be used up before that key is set again.
std::string_view OmbrelsAttributeHandler::Text(std::string_view key) const
{
    const TEntry* entry = Find(key);
    return entry != nullptr ? std::string_view(entry->Value) : std::string_view();
}

void OmbrelsAttributeHandler::get_string_attribute(std::string_view key, cobrt::Field fallback, cobrt::Field out)
{
    const std::string_view text = Text(key);
    // The two ways out differ: the fallback is copied by its bytes, a stored text goes through the
    // nul-filling writer.
    if (text.empty())
        out.set_padded(fallback.bytes());
    else
        out.set_z_nul_filled(text);
}

Flag OmbrelsAttributeHandler::get_bool_attribute(std::string_view key, const Value& fallback)
{
    const std::string_view text = Text(key);
    if (text.empty())
        return fallback.flag() != 0 || fallback.int32() != 0 ? 1 : 0;
    // Just the exact text "0" is false; a stored "00" or "no" reads as 1.
    return text == "0" ? 0 : 1;
}

std::int32_t OmbrelsAttributeHandler::get_int_attribute(std::string_view key, std::int32_t fallback)
{
    const std::string_view text = Text(key);
    // The test asks whether numval found a number, not what it is: a stored "0" gives 0, while
    // "abc" gives the fallback.
    return !text.empty() && cobrt::numval(text) ? cobrt::numval_int32(text) : fallback;
}

void OmbrelsAttributeHandler::get_double_attribute(std::string_view key, double fallback, double& result)
{
    const std::string_view text = Text(key);
    const std::optional<double> number = text.empty() ? std::nullopt : cobrt::numval(text);
    result = number.value_or(fallback);
}

cobrt::Ref OmbrelsAttributeHandler::get_color_attribute(std::string_view key)
{
    // There is no fallback for colours; a missing key hands an empty text to ColourFromSpec.
    return omb_graph::ColourFromSpec(Text(key));
}

void OmbrelsAttributeHandler::define(cobrt::ClassDef<OmbrelsAttributeHandler>& c)
{
    using H = OmbrelsAttributeHandler;
    c.factory("create", &H::create)
        .method("set-string-attribute", &H::set_string_attribute)
        .method("get-string-attribute", &H::get_string_attribute)
        .method("set-bool-attribute", &H::set_bool_attribute)
        .method("get-bool-attribute", &H::get_bool_attribute)
        .method("set-int-attribute", &H::set_int_attribute)
        .method("get-int-attribute", &H::get_int_attribute)
        .method("set-double-attribute", &H::set_double_attribute)
        .method("get-double-attribute", &H::get_double_attribute)
        .method("get-color-attribute", &H::get_color_attribute);
}
