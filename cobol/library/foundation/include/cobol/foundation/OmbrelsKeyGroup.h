// "ombrels-key-group": the keys that a client window is to catch, as one
// protocol text "*kg<number>" TAB, then TAB and the key for every key. Numbers
// are unique in the process, also when groups are made on several threads.
#pragma once

#include "cobol/foundation/OmbBase.h"

class COBRT_API OmbrelsKeyGroup : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "ombrels-key-group";

    static cobrt::Ref create(cobrt::Ref cls);
    // Appends "*kg", the next group number and a TAB to the buffer.
    static void append_unique_id(cobrt::Ref cls, cobrt::Ref buffer);
    void initialize();
    // Releases the group's buffer.
    cobrt::Ref finalize() override;
    void add_key(std::string_view key);
    // The text and a NUL, cut to the field.
    void get_protocol_string(cobrt::Field out);

    static void define(cobrt::ClassDef<OmbrelsKeyGroup>& c);

private:
    cobrt::Ref FBuffer;
};
