// "omb-base", the root class of the COBOL class library: five ways to raise a
// library exception on an object, and unknown messages reported as such. Also
// the small helpers that the library's classes share.
#pragma once

#include <cobrt/cobrt.hpp>

#include <atomic>
#include <cstring>
#include <string_view>

class COBRT_API OmbBase : public cobrt::Object {
public:
    using Super = cobrt::Object;
    static constexpr std::string_view cobol_name = "omb-base";

    void raise_assert(std::string_view text);
    void raise_unknown_method(std::string_view text);
    void raise_unimplemented(std::string_view text);
    void raise_illegal_state(std::string_view text);
    void raise_illegal_parameter(std::string_view text);
    // Raises the unknown-method exception with the message's name.
    void doesnotunderstand() override;

    // How the library's factories make objects: "new" sent to the class they
    // were invoked on, then "initialize" with the factory's arguments.
    template <class... A>
    static cobrt::Ref create_instance(cobrt::Ref cls, A&&... args)
    {
        const cobrt::Ref object = cobrt::invoke(cls, "new").ref();
        cobrt::invoke(object, "initialize", std::forward<A>(args)...);
        return object;
    }

    static void define(cobrt::ClassDef<OmbBase>& c);
};

// A class object found by name on first use. The library's classes and the run
// time's live as long as the image, so the answer is kept; an absent class
// reads as null and is looked up again next time.
class OmbClassRef {
public:
    explicit constexpr OmbClassRef(std::string_view name) : FName(name) {}
    cobrt::Ref get()
    {
        cobrt::Ref r(FRef.load(std::memory_order_acquire));
        if (!r) {
            r = cobrt::find_class(FName);
            FRef.store(r.id, std::memory_order_release);
        }
        return r;
    }

private:
    std::string_view FName;
    std::atomic<std::uint32_t> FRef{0};
};

// Fixed text fields as the library's classes keep them: a text handed in is
// stored like a COBOL move of "text, NUL, blanks", and a getter moves the whole
// field into the caller's area (cut to it, or blank-padded).
template <std::size_t N>
void OmbStoreText(cobrt::PicX<N>& field, std::string_view text)
{
    field.set_padded(text);
    if (text.size() < N)
        field.data()[text.size()] = '\0';
}

template <std::size_t N>
void OmbMoveText(const cobrt::PicX<N>& field, cobrt::Field out)
{
    out.set_padded(field.bytes());
}

// The text and a NUL, cut to the caller's field; the rest of the field stays.
inline void OmbWriteZ(std::string_view text, cobrt::Field out)
{
    if (out.size() == 0)
        return;
    const std::size_t n = text.size() < out.size() - 1 ? text.size() : out.size() - 1;
    if (n)
        std::memcpy(out.data(), text.data(), n);
    out.data()[n] = '\0';
}
