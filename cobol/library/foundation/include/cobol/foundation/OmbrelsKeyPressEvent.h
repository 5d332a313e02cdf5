// "ombrels-key-press-event": a key and the modifiers held, made from a key code
// or from the client's key token ("Ctrl+Shift+F5": modifier words, then the key
// name; an empty last part is the key "+"). Any token gives a defined event.
#pragma once

#include "cobol/foundation/OmbBase.h"

class COBRT_API OmbrelsKeyPressEvent : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "ombrels-key-press-event";
    // The key name's field; longer names are cut.
    static constexpr std::size_t key_name_width = 20;

    static cobrt::Ref create(cobrt::Ref cls, cobrt::Ref source, std::int32_t key);
    static cobrt::Ref create_with_mods(cobrt::Ref cls, cobrt::Ref source, std::string_view token);
    void initialize(cobrt::Ref source, std::int32_t key);
    void initialize_with_mods(cobrt::Ref source, std::string_view token);
    cobrt::Ref get_source_component();
    std::int32_t get_key();
    void get_key_name(cobrt::Field out);
    // "Alt+", "AltGraph+", "Ctrl+", "Meta+", "Shift+" for the flags set, in this
    // order, then the key name; with a NUL, cut to the field.
    void get_modified_key_name(cobrt::Field out);
    cobrt::Flag is_alt_down();
    cobrt::Flag is_alt_graph_down();
    cobrt::Flag is_control_down();
    cobrt::Flag is_meta_down();
    cobrt::Flag is_shift_down();

    static void define(cobrt::ClassDef<OmbrelsKeyPressEvent>& c);

private:
    enum Modifier { alt, alt_graph, control, meta, shift, modifier_count };

    cobrt::Ref FSource;
    std::int32_t FKey = 0;
    cobrt::PicX<key_name_width> FKeyName = cobrt::PicX<key_name_width>::empty_text();
    cobrt::Flag FFlags[modifier_count] = {};
};
