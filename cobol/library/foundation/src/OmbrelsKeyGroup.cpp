// "ombrels-key-group": group numbers from one atomic counter.
#include "cobol/foundation/OmbrelsKeyGroup.h"

#include <utility>

using cobrt::Ref;

namespace {

// Builds a text made of a group id and the keys added after it, kept in a protocol buffer that the
// object owns. initialize makes the buffer and writes the id, so it must run before add_key or
// get_protocol_string.
OmbClassRef gBuffer("ombrels-protocol-buffer");
OmbClassRef gKeyGroup("ombrels-key-group");
std::atomic<std::int32_t> gNextGroup{0};

const cobrt::Registrar<OmbrelsKeyGroup> gClass;

} // namespace

Ref OmbrelsKeyGroup::create(Ref cls) { return create_instance(cls); }

void OmbrelsKeyGroup::append_unique_id(Ref, Ref buffer)
{
    cobrt::invoke(buffer, "append-z-string", "*kg");
    // fetch_add answers the value before the step, so the first group is "*kg0" and the next
    // "*kg1". Relaxed order is enough, since threads only need different numbers and share no
    // other data through the counter.
    cobrt::invoke(buffer, "append-integer", gNextGroup.fetch_add(1, std::memory_order_relaxed));
    cobrt::invoke(buffer, "append-char", '\t');
}

void OmbrelsKeyGroup::initialize()
{
    FBuffer = cobrt::invoke(gBuffer.get(), "create").ref();
    cobrt::invoke(gKeyGroup.get(), "append-unique-id", FBuffer);
}

Ref OmbrelsKeyGroup::finalize()
{
    if (FBuffer)
        cobrt::invoke(std::exchange(FBuffer, Ref()), "finalize");
    return Super::finalize();
}

void OmbrelsKeyGroup::add_key(std::string_view key)
{
    // The id already ends in a tab, so the first key follows two of them: "*kg0", tab, tab,
    // "Enter".
    cobrt::invoke(FBuffer, "append-char", '\t');
    cobrt::invoke(FBuffer, "append-z-string", key);
}

void OmbrelsKeyGroup::get_protocol_string(cobrt::Field out) { cobrt::invoke(FBuffer, "get-z-string", out); }

void OmbrelsKeyGroup::define(cobrt::ClassDef<OmbrelsKeyGroup>& c)
{
    c.factory("create", &OmbrelsKeyGroup::create)
        .factory("append-unique-id", &OmbrelsKeyGroup::append_unique_id)
        .method("initialize", &OmbrelsKeyGroup::initialize)
        .method("finalize", &OmbrelsKeyGroup::finalize)
        .method("add-key", &OmbrelsKeyGroup::add_key)
        .method("get-protocol-string", &OmbrelsKeyGroup::get_protocol_string);
}
