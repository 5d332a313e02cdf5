// "ombrels-appfactory-link": the entries through which the factory registry
// asks an application's COBOL factory. Text fields are the factory's 100-byte
// items; answers are preset by the caller.
#include "cobol/MfLinkProgram.h"

#include <cobapi/cobapi.h>

using cobrt::Ref;

namespace {

// Turns plain C calls into method calls on a COBOL factory object given by its handle. Each entry
// passes the program's one-time set-up, then invokes one method by name. Texts go into a field
// laid over the caller's buffer, while a RETURNING item is copied into the caller's cell. The 0
// that comes back carries no result, so callers read the cells and buffers instead.
constexpr std::string_view kClasses[] = {"ombrels-appfactory", "ombrels-application"};
TMfLinkProgram gProgram{kClasses};

// The factory's text items.
constexpr std::size_t kFieldSize = 100;
// The length is fixed here and not passed in, so the caller's buffer must have 100 bytes even for
// a short text.
cobrt::Field FactoryField(char* text) { return cobrt::Field(text, kFieldSize); }

// A method that fills one text field.
int32_t Fill(uint32_t factory, std::string_view method, char* text)
{
    gProgram.Enter();
    cobrt::invoke(Ref(factory), method, FactoryField(text));
    return 0;
}

// A flag replaces only the first byte of the cell, so the preset matters: on a little-endian
// machine a flag of 1 over a preset of 0 reads as 1, but over -1 it reads as -255.
int32_t Ask(uint32_t factory, std::string_view method, int32_t* answer)
{
    gProgram.Enter();
    OmMfStoreAnswer(cobrt::invoke(Ref(factory), method), answer);
    return 0;
}

} // namespace

extern "C" {

int32_t ombrels0appfactory0link(void*)
{
    gProgram.Enter();
    return 0;
}

int32_t CobAppFactoryCreateApp(uint32_t factory, int32_t application)
{
    gProgram.Enter();
    // The application object stays on the COBOL side.
    cobrt::invoke(Ref(factory), "createapp", application);
    return 0;
}

int32_t CobAppFactoryFinalize(uint32_t factory)
{
    gProgram.Enter();
    cobrt::invoke(Ref(factory), "finalize");
    return 0;
}

int32_t CobAppFactoryGetAppName(uint32_t factory, char* name) { return Fill(factory, "getappname", name); }

int32_t CobAppFactoryDoesAppRequireImmediateAuthentication(uint32_t factory, int32_t* answer)
{
    return Ask(factory, "doesapprequireimmediateauthentication", answer);
}

int32_t CobAppFactoryGetDoesAppRequireWorkingDialogAtStartup(uint32_t factory, int32_t* answer)
{
    return Ask(factory, "getdoesapprequireworkingdialogatstartup", answer);
}

int32_t CobAppFactoryGetStartupWorkingDialogSpecs(uint32_t factory, int32_t* answer, char* title, char* message)
{
    gProgram.Enter();
    // One call yields both texts and the answer; title and message each need their own 100 bytes.
    OmMfStoreAnswer(
        cobrt::invoke(Ref(factory), "getstartupworkingdialogspecs", FactoryField(title), FactoryField(message)),
        answer);
    return 0;
}

int32_t CobAppFactoryGetMinSupportedProtocol(uint32_t factory, int32_t* answer)
{
    return Ask(factory, "getminsupportedprotocol", answer);
}

int32_t CobAppFactoryGetPreferredProtocol(uint32_t factory, int32_t* answer)
{
    return Ask(factory, "getpreferredprotocol", answer);
}

int32_t CobAppFactoryGetDoesAppHaveLoginContext(uint32_t factory, int32_t* answer, char* context)
{
    gProgram.Enter();
    OmMfStoreAnswer(cobrt::invoke(Ref(factory), "getdoesapphavelogincontext", FactoryField(context)), answer);
    return 0;
}

int32_t CobAppFactoryGetVersionText(uint32_t factory, char* text) { return Fill(factory, "getversiontext", text); }

int32_t CobAppFactoryDoesAppRequireSecureConnection(uint32_t factory, int32_t* answer)
{
    return Ask(factory, "doesapprequiresecureconnection", answer);
}

} // extern "C"
