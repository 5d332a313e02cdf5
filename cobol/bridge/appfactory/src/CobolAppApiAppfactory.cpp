// "cobol_app_api-appfactory": the library's own application factory.
#include <cobapi/CobolAppApiAppfactory.h>

#include "cobol/MfLinkProgram.h"

#include <cobapi/cobapi.h>

using cobrt::Ref;

namespace {

constexpr std::string_view kOwnClass[] = {"cobol_app_api-appfactory"};
// The lists are joined in this order, and kExceptions is a position in the result: a class added
// or moved ahead of it means changing that number.
TMfLinkProgram gProgram{kOwnClass, kMfLibraryClasses, kMfRuntimeClasses};
// Place of "omb-exceptions" in the class-control list.
const std::size_t kExceptions = 4;

const cobrt::Registrar<CobolAppApiAppfactory> gClass;

} // namespace

extern "C" int32_t cobol_app_api0appfactory(void*)
{
    gProgram.Enter();
    return 0;
}

// The base class is set up first. The program must be entered before Class is asked for the
// exceptions class, whose own "initialize" then runs as part of creating this factory.
void CobolAppApiAppfactory::initialize()
{
    Super::initialize();
    gProgram.Enter();
    cobrt::invoke(gProgram.Class(kExceptions), "initialize");
}

Ref CobolAppApiAppfactory::createapp(std::int32_t application) { return Super::createapp(application); }

// The base factory asks for this name by invoke when it fills the title of the startup dialog.
void CobolAppApiAppfactory::getappname(cobrt::Field name) { name.set_z("cobol_app_host"); }

void CobolAppApiAppfactory::define(cobrt::ClassDef<CobolAppApiAppfactory>& c)
{
    c.method("initialize", &CobolAppApiAppfactory::initialize)
        .method("createapp", &CobolAppApiAppfactory::createapp)
        .method("getappname", &CobolAppApiAppfactory::getappname);
}
