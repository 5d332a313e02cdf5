// "ombrels-key-press-event": the token is cut by the library's parser and the
// text rebuilt with its protocol buffer.
#include "cobol/foundation/OmbrelsKeyPressEvent.h"

#include <algorithm>
#include <iterator>

using cobrt::Flag;
using cobrt::Ref;

namespace {

// Modifier words in the order of the modified key name.
constexpr std::string_view kModifierWords[] = {"Alt", "AltGraph", "Ctrl", "Meta", "Shift"};

// Searched from the front by initialize_with_mods; a name that is not listed keeps the key code 0.
const struct {
    std::string_view name;
    std::int32_t code;
} kKeyCodes[] = {{"F1", 112}, {"F12", 123}, {"Escape", 27}, {"Enter", 10}};

// The parser's text area for one part of a token: no word to compare is longer.
using TPartText = cobrt::PicX<100>;

OmbClassRef gParser("omb-protocol-parser");
OmbClassRef gBuffer("ombrels-protocol-buffer");

// Asks the parser class for the comparison, which is exact in case and length, so "ctrl" does not
// match "Ctrl".
bool Equal(std::string_view a, std::string_view b)
{
    return cobrt::invoke(gParser.get(), "is-string-equal", a, b).flag() == 1;
}

const cobrt::Registrar<OmbrelsKeyPressEvent> gClass;

} // namespace

Ref OmbrelsKeyPressEvent::create(Ref cls, Ref source, std::int32_t key) { return create_instance(cls, source, key); }

// Makes the object with a plain "new" and then runs the second initializer by name, because the
// token has to be cut up instead of being stored as a key code.
Ref OmbrelsKeyPressEvent::create_with_mods(Ref cls, Ref source, std::string_view token)
{
    const Ref event = cobrt::invoke(cls, "new").ref();
    cobrt::invoke(event, "initialize-with-mods", source, token);
    return event;
}

// An event made from a bare key code has an empty key name and no modifiers. initialize_with_mods
// starts from the same state.
void OmbrelsKeyPressEvent::initialize(Ref source, std::int32_t key)
{
    FSource = source;
    FKey = key;
    FKeyName = cobrt::PicX<key_name_width>::empty_text();
    std::fill(std::begin(FFlags), std::end(FFlags), Flag(0));
}

// In "Ctrl+Shift+F1" the last part is the key and the parts before it are modifiers: parts is 3,
// the Ctrl and Shift flags are set, FKeyName becomes "F1" and FKey 112.
void OmbrelsKeyPressEvent::initialize_with_mods(Ref source, std::string_view token)
{
    initialize(source, 0);
    const Ref parser = cobrt::invoke(gParser.get(), "create").ref();
    cobrt::invoke(parser, "set-protocol-str", token, '+');
    const std::int32_t parts = cobrt::invoke(parser, "get-token-count").int32();
    TPartText part;
    // Parts are numbered from 1 and the bound leaves out the last one, so a lone "Shift" is a key
    // name and sets no flag. A word that matches no modifier is passed over.
    for (std::int32_t i = 1; i < parts; ++i) {
        cobrt::invoke(parser, "get-text-at", i, part);
        for (int m = 0; m < modifier_count; ++m)
            if (Equal(part.z(), kModifierWords[m]))
                FFlags[m] = 1;
    }
    cobrt::invoke(parser, "get-text-at", parts, part);
    // The plus key is lost to the separator: "Ctrl++" is cut into "Ctrl", "" and "", so an empty
    // last part means "+" itself.
    OmbStoreText(FKeyName, part.is_empty() ? std::string_view("+") : part.z());
    for (const auto& k : kKeyCodes)
        if (Equal(part.z(), k.name)) {
            FKey = k.code;
            break;
        }
    cobrt::invoke(parser, "finalize");
}

Ref OmbrelsKeyPressEvent::get_source_component() { return FSource; }
std::int32_t OmbrelsKeyPressEvent::get_key() { return FKey; }
void OmbrelsKeyPressEvent::get_key_name(cobrt::Field out) { OmbMoveText(FKeyName, out); }

// Modifiers come out in the order of kModifierWords, not as they stood in the token:
// "Shift+Ctrl+F1" is answered as "Ctrl+Shift+F1".
void OmbrelsKeyPressEvent::get_modified_key_name(cobrt::Field out)
{
    const Ref buffer = cobrt::invoke(gBuffer.get(), "create").ref();
    for (int m = 0; m < modifier_count; ++m)
        if (FFlags[m]) {
            cobrt::invoke(buffer, "append-z-string", kModifierWords[m]);
            cobrt::invoke(buffer, "append-char", '+');
        }
    cobrt::invoke(buffer, "append-z-string", FKeyName.z());
    cobrt::invoke(buffer, "get-z-string", out);
    cobrt::invoke(buffer, "finalize");
}

// These methods read the flags by named index, while initialize_with_mods sets them by position in
// kModifierWords. The two orders must stay the same.
Flag OmbrelsKeyPressEvent::is_alt_down() { return FFlags[alt]; }
Flag OmbrelsKeyPressEvent::is_alt_graph_down() { return FFlags[alt_graph]; }
Flag OmbrelsKeyPressEvent::is_control_down() { return FFlags[control]; }
Flag OmbrelsKeyPressEvent::is_meta_down() { return FFlags[meta]; }
Flag OmbrelsKeyPressEvent::is_shift_down() { return FFlags[shift]; }

void OmbrelsKeyPressEvent::define(cobrt::ClassDef<OmbrelsKeyPressEvent>& c)
{
    c.factory("create", &OmbrelsKeyPressEvent::create)
        .factory("create-with-mods", &OmbrelsKeyPressEvent::create_with_mods)
        .method("initialize", &OmbrelsKeyPressEvent::initialize)
        .method("initialize-with-mods", &OmbrelsKeyPressEvent::initialize_with_mods)
        .method("get-source-component", &OmbrelsKeyPressEvent::get_source_component)
        .method("get-key", &OmbrelsKeyPressEvent::get_key)
        .method("get-key-name", &OmbrelsKeyPressEvent::get_key_name)
        .method("get-modified-key-name", &OmbrelsKeyPressEvent::get_modified_key_name)
        .method("is-alt-down", &OmbrelsKeyPressEvent::is_alt_down)
        .method("is-alt-graph-down", &OmbrelsKeyPressEvent::is_alt_graph_down)
        .method("is-control-down", &OmbrelsKeyPressEvent::is_control_down)
        .method("is-meta-down", &OmbrelsKeyPressEvent::is_meta_down)
        .method("is-shift-down", &OmbrelsKeyPressEvent::is_shift_down);
}
