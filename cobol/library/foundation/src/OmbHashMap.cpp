// "omb-hash-map": a key/value entry.
#include "cobol/foundation/OmbHashMap.h"

using cobrt::Ref;

namespace {

// Holds one entry made of a text key, an object key and a value. The two keys are separate fields,
// and setting one leaves the other as it was. References are stored and handed back as given;
// nothing here finalizes them.
const cobrt::Registrar<OmbHashMap> gClass;

} // namespace

Ref OmbHashMap::create(Ref cls) { return create_instance(cls); }

void OmbHashMap::initialize()
{
    FKey = cobrt::PicX<100>::empty_text();
    // Initializing an entry again only forgets the old references; the objects behind them stay as
    // they are.
    FKeyObject = Ref();
    FValue = Ref();
}

void OmbHashMap::get_key(cobrt::Field out) { OmbMoveText(FKey, out); }
void OmbHashMap::set_key(cobrt::Field key) { FKey.set_padded(key.bytes()); }
Ref OmbHashMap::get_key_obj() { return FKeyObject; }
void OmbHashMap::set_key_obj(Ref object) { FKeyObject = object; }
Ref OmbHashMap::get_value() { return FValue; }
void OmbHashMap::set_value(Ref value) { FValue = value; }

void OmbHashMap::define(cobrt::ClassDef<OmbHashMap>& c)
{
    c.factory("create", &OmbHashMap::create)
        .method("initialize", &OmbHashMap::initialize)
        .method("get-key", &OmbHashMap::get_key)
        .method("set-key", &OmbHashMap::set_key)
        .method("get-key-obj", &OmbHashMap::get_key_obj)
        .method("set-key-obj", &OmbHashMap::set_key_obj)
        .method("get-value", &OmbHashMap::get_value)
        .method("set-value", &OmbHashMap::set_value);
}
