// "omb-base": raising library exceptions on an object, unknown messages.
#include "cobol/foundation/OmbBase.h"

#include "cobol/foundation/OmbExceptions.h"

using cobrt::Ref;

namespace {

// Turns a raise on a library object into an exception message sent to that same object, with an
// error number and the text. Assert and unknown-method go by message through the "omb-exceptions"
// class object, the others call its C++ function directly; both ways end in
// OmbExceptions::raise_on.
OmbClassRef gExceptions("omb-exceptions");

const cobrt::Registrar<OmbBase> gClass;

} // namespace

void OmbBase::raise_assert(std::string_view text) { cobrt::invoke(gExceptions.get(), "raise-assert", self(), text); }

void OmbBase::raise_unknown_method(std::string_view text)
{
    cobrt::invoke(gExceptions.get(), "raise-unknown-method", self(), text);
}

void OmbBase::raise_unimplemented(std::string_view text)
{
    OmbExceptions::raise_on(self(), OmbError::unimplemented, text);
}

void OmbBase::raise_illegal_state(std::string_view text)
{
    OmbExceptions::raise_on(self(), OmbError::illegal_state, text);
}

void OmbBase::raise_illegal_parameter(std::string_view text)
{
    OmbExceptions::raise_on(self(), OmbError::illegal_parameter, text);
}

void OmbBase::doesnotunderstand()
{
    const Ref name = cobrt::invoke(self(), "whatdidntiunderstand").ref();
    cobrt::PicX<160> text;  // longer names are cut to 159 bytes
    cobrt::invoke(name, "asparameter", text);
    // Sent as a message, so a subclass's own "raise-unknown-method" takes part. The name object is
    // finalized after this because its text must be read first; that step is reached when the
    // raise returns.
    cobrt::invoke(self(), "raise-unknown-method", text.z());
    cobrt::invoke(name, "finalize");
}

void OmbBase::define(cobrt::ClassDef<OmbBase>& c)
{
    c.method("raise-assert", &OmbBase::raise_assert)
        .method("raise-unknown-method", &OmbBase::raise_unknown_method)
        .method("raise-unimplemented", &OmbBase::raise_unimplemented)
        .method("raise-illegal-state", &OmbBase::raise_illegal_state)
        .method("raise-illegal-parameter", &OmbBase::raise_illegal_parameter)
        .method("doesnotunderstand", &OmbBase::doesnotunderstand);
}
