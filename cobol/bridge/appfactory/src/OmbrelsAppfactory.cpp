// "ombrels-appfactory": the defaults of every application factory.
#include <cobapi/OmbrelsAppfactory.h>

#include "cobol/MfLinkProgram.h"

#include <cobapi/cobapi.h>

using cobrt::Ref;

namespace {

// The order counts: createapp takes "ombrels-application" by its position, 2.
constexpr std::string_view kClasses[] = {"base", "ombrels-appfactory", "ombrels-application", "omb-base"};
TMfLinkProgram gProgram{kClasses};

const cobrt::Registrar<OmbrelsAppfactory> gClass;

} // namespace

extern "C" int32_t ombrels0appfactory(void*)
{
    gProgram.Enter();
    return 0;
}

// Registered as a factory method, so it gets the class to instantiate and not an instance. The
// arguments are ignored.
cobrt::Value OmbrelsAppfactory::create(Ref cls, cobrt::ArgSpan)
{
    gProgram.Enter();
    return cobrt::Value::of_ref(create_instance(cls));
}

// The default application is a plain "ombrels-application". The number goes to its "create" and
// becomes the token by which that object names itself to the bridge.
Ref OmbrelsAppfactory::createapp(std::int32_t application)
{
    gProgram.Enter();
    return cobrt::invoke(gProgram.Class(2), "create", application).ref();
}

// The minimum and the preferred protocol are the same, so a factory that raises the minimum should
// override both.
std::int32_t OmbrelsAppfactory::getminsupportedprotocol() { return kDefaultProtocol; }
std::int32_t OmbrelsAppfactory::getpreferredprotocol() { return kDefaultProtocol; }
std::int32_t OmbrelsAppfactory::doesapprequireimmediateauthentication() { return 0; }
std::int32_t OmbrelsAppfactory::getdoesapprequireworkingdialogatstartup() { return 0; }

std::int32_t OmbrelsAppfactory::getstartupworkingdialogspecs(cobrt::Field title, cobrt::Field message)
{
    // Asked through self() by name, so the concrete factory answers: with
    // "cobol_app_api-appfactory" the title becomes "cobol_app_host".
    cobrt::invoke(self(), "getappname", title);
    message.set_z("Please wait.");
    // The defaults are a complete dialog: a factory that only asks for one gets it.
    return 1;
}

std::int32_t OmbrelsAppfactory::getdoesapphavelogincontext(cobrt::Field context)
{
    // The field is written although the answer is no, so the caller does not read what it held
    // before.
    context.set_z(" ");
    return 0;
}

void OmbrelsAppfactory::getversiontext(cobrt::Field text) { text.set_z("Ombrels SDK for Micro Focus COBOL"); }

std::int32_t OmbrelsAppfactory::doesapprequiresecureconnection() { return 0; }

// These names are what invoke looks up, so a derived factory overrides a default by registering
// the same name.
void OmbrelsAppfactory::define(cobrt::ClassDef<OmbrelsAppfactory>& c)
{
    c.factory("create", &OmbrelsAppfactory::create)
        .method("createapp", &OmbrelsAppfactory::createapp)
        .method("getminsupportedprotocol", &OmbrelsAppfactory::getminsupportedprotocol)
        .method("getpreferredprotocol", &OmbrelsAppfactory::getpreferredprotocol)
        .method("doesapprequireimmediateauthentication", &OmbrelsAppfactory::doesapprequireimmediateauthentication)
        .method("getdoesapprequireworkingdialogatstartup", &OmbrelsAppfactory::getdoesapprequireworkingdialogatstartup)
        .method("getstartupworkingdialogspecs", &OmbrelsAppfactory::getstartupworkingdialogspecs)
        .method("getdoesapphavelogincontext", &OmbrelsAppfactory::getdoesapphavelogincontext)
        .method("getversiontext", &OmbrelsAppfactory::getversiontext)
        .method("doesapprequiresecureconnection", &OmbrelsAppfactory::doesapprequiresecureconnection);
}
