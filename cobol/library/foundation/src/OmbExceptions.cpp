// "omb-exceptions": the library's raise operations and its system handler.
#include "cobol/foundation/OmbExceptions.h"

using cobrt::Ref;

namespace {

// Gives library exceptions their number and sends them to the object concerned, and supplies the
// handler that logs exceptions for the whole process. The class's initialize registers the handler
// with the exception manager once; from then on final_exception_method reports through
// "ombrels-log" and returns. The raise operations don't call the handler themselves: they just
// send a message to the object.
const char kReportLine[] = "Exception raised in Ombrels Cobol API class:";
// The handler's text area: longer class names and texts are cut to 499 bytes.
using THandlerText = cobrt::PicX<500>;

OmbClassRef gLog("ombrels-log");
OmbClassRef gCallback("callback");
OmbClassRef gExceptionManager("exptnmgr");

// The install runs once, under the class's one-time lock; the exception
// manager's answer is kept.
cobrt::ProgramOnce gInstall;
std::atomic<std::uint32_t> gHandlerAnswer{0};

void WriteError(std::string_view text) { cobrt::invoke(gLog.get(), "write-error", text); }

const cobrt::Registrar<OmbExceptions> gClass;

} // namespace

void OmbExceptions::initialize(Ref cls)
{
    gInstall.run([cls] {
        // The handler serves every session: made outside any session's group.
        const cobrt::GroupScope process{cobrt::Group{}};
        // The callback is bound to cls, the class whose initialize ran first; later calls don't
        // rebind it.
        const Ref handler = cobrt::invoke(gCallback.get(), "new", cls, "final-exception-method ").ref();
        const Ref answer = cobrt::invoke(gExceptionManager.get(), "setsystemhandler", handler).ref();
        gHandlerAnswer.store(answer.id, std::memory_order_release);
    });
}

void OmbExceptions::final_exception_method(Ref, Ref raiser, std::int32_t, Ref parameters)
{
    WriteError(kReportLine);
    THandlerText text;
    text.set_z(cobrt::class_name_of(raiser));
    WriteError(text.z());
    // Tested after the first two entries, so an exception without a live parameter collection
    // still logs the fixed line and the class name.
    if (!cobrt::alive(parameters))
        return;
    const std::int32_t count = cobrt::invoke(parameters, "size").int32();
    // The collection counts from 1. With two parameters the log gets four entries in all: fixed
    // line, class name and one for each text.
    for (std::int32_t i = 1; i <= count; ++i) {
        // Emptied on each round, so that text left from the previous parameter can't show up in
        // this one's entry.
        text.set_z({});
        cobrt::invoke(cobrt::invoke(parameters, "at", i).ref(), "asparameter", text);
        WriteError(text.z());
    }
}

void OmbExceptions::raise_on(Ref object, OmbError number, std::string_view text)
{
    // The one place where the enum becomes the number that travels with the message.
    cobrt::invoke(object, "raiseexceptionwithtextz", static_cast<std::int32_t>(number), text);
}

void OmbExceptions::raise_assert(Ref, Ref object, std::string_view text)
{
    raise_on(object, OmbError::assert_failed, text);
}
void OmbExceptions::raise_unknown_method(Ref, Ref object, std::string_view text)
{
    raise_on(object, OmbError::unknown_method, text);
}
void OmbExceptions::raise_unimplemented(Ref, Ref object, std::string_view text)
{
    raise_on(object, OmbError::unimplemented, text);
}
void OmbExceptions::raise_illegal_state(Ref, Ref object, std::string_view text)
{
    raise_on(object, OmbError::illegal_state, text);
}
void OmbExceptions::raise_illegal_parameter(Ref, Ref object, std::string_view text)
{
    raise_on(object, OmbError::illegal_parameter, text);
}

void OmbExceptions::define(cobrt::ClassDef<OmbExceptions>& c)
{
    c.factory("initialize", &OmbExceptions::initialize)
        .factory("final-exception-method", &OmbExceptions::final_exception_method)
        .factory("raise-assert", &OmbExceptions::raise_assert)
        .factory("raise-unknown-method", &OmbExceptions::raise_unknown_method)
        .factory("raise-unimplemented", &OmbExceptions::raise_unimplemented)
        .factory("raise-illegal-state", &OmbExceptions::raise_illegal_state)
        .factory("raise-illegal-parameter", &OmbExceptions::raise_illegal_parameter);
}
