// "omb-hash-map": one entry of a keyed list: a 100-byte key, a key object and a
// value object, neither of which the entry owns.
#pragma once

#include "cobol/foundation/OmbBase.h"

class COBRT_API OmbHashMap : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "omb-hash-map";

    static cobrt::Ref create(cobrt::Ref cls);
    // The key: a NUL and 99 blanks; no objects.
    void initialize();
    // All 100 bytes of the key, moved into the caller's field.
    void get_key(cobrt::Field out);
    // The field's bytes, moved into the 100-byte key.
    void set_key(cobrt::Field key);
    cobrt::Ref get_key_obj();
    void set_key_obj(cobrt::Ref object);
    cobrt::Ref get_value();
    void set_value(cobrt::Ref value);

    static void define(cobrt::ClassDef<OmbHashMap>& c);

private:
    cobrt::PicX<100> FKey = cobrt::PicX<100>::empty_text();
    cobrt::Ref FKeyObject;
    cobrt::Ref FValue;
};
