// "ombrels-application-link": the entries through which the bridged
// application reaches its COBOL application, runs posted callbacks, and
// creates and reads character arrays and ordered collections.
#include "cobol/MfLinkProgram.h"

#include <cobapi/cobapi.h>

using cobrt::Ref;

namespace {

// Gives native code a C entry for each method it needs on an application, a posted callback, a
// character array or an ordered collection. An entry passes the one-time set-up, wraps the handle
// as an object reference and invokes the method by name, and answers go into the caller's cell.
// Reading a collection takes several entries in turn: its size, the element at an index, then that
// element's length and characters.
TMfLinkProgram gProgram{kMfLibraryClasses, kMfRuntimeClasses};
// Place of "chararry" in the class-control list.
const std::size_t kCharArray = std::size(kMfLibraryClasses) + 1;

// An entry whose method takes nothing and answers nothing.
int32_t Send(uint32_t object, std::string_view method)
{
    gProgram.Enter();
    cobrt::invoke(Ref(object), method);
    return 0;
}

} // namespace

extern "C" {

int32_t ombrels0application0link(void*)
{
    gProgram.Enter();
    return 0;
}

int32_t CobApplicationApplicationAction(uint32_t application, int32_t* handled, const char* source,
                                        const char* action, const char* data)
{
    gProgram.Enter();
    OmMfStoreAnswer(cobrt::invoke(Ref(application), "application-action", source, action, data), handled);
    return 0;
}

// The window cell is written only when the method answers an object reference, so the caller
// presets it to tell that no window came back.
int32_t CobApplicationInvokeWindowFactory(uint32_t application, uint32_t* window, const char* type,
                                          const char* token)
{
    gProgram.Enter();
    OmMfStoreReference(cobrt::invoke(Ref(application), "invoke-window-factory", type, token), window);
    return 0;
}

int32_t CobApplicationGetToken(uint32_t application, uint32_t* token)
{
    gProgram.Enter();
    OmMfStoreReference(cobrt::invoke(Ref(application), "get-token"), token);
    return 0;
}

int32_t CobApplicationOnAuthentication(uint32_t application, int32_t result, const char* userName)
{
    gProgram.Enter();
    cobrt::invoke(Ref(application), "on-authentication", result, userName);
    return 0;
}

int32_t CobApplicationInvalidate(uint32_t application) { return Send(application, "invalidate"); }

int32_t CobApplicationNotifyClientPoll(uint32_t application) { return Send(application, "notify-client-poll"); }

int32_t CobApplicationStart(uint32_t application) { return Send(application, "start"); }

int32_t CobApplicationStop(uint32_t application) { return Send(application, "stop"); }

int32_t CobApplicationNotifyFileChosen(uint32_t application, uint32_t window, const char* file)
{
    gProgram.Enter();
    // The window is wrapped as a reference so that the method receives an object and not a plain
    // number.
    cobrt::invoke(Ref(application), "notify-file-chosen", Ref(window), file);
    return 0;
}

int32_t CobApplicationNotifyFileSent(uint32_t application, uint32_t window, const char* file)
{
    gProgram.Enter();
    cobrt::invoke(Ref(application), "notify-file-sent", Ref(window), file);
    return 0;
}

int32_t CobRunnableRun(uint32_t runnable) { return Send(runnable, "invoke"); }

int32_t CobStringCreateObject(uint32_t* string, const char* text)
{
    gProgram.Enter();
    // The class is picked by its place: the library's classes come first, then "base" at 0 and
    // "chararry" at 1 of the run time's list. Reordering that list, or the lists given to the
    // program, would create an object of another class.
    OmMfStoreReference(cobrt::invoke(gProgram.Class(kCharArray), "withvalue", text), string);
    return 0;
}

// A size of zero or less becomes an empty field; cast directly, -1 would turn into a huge unsigned
// length.
int32_t CobStringGetChars(uint32_t string, char* buffer, int32_t size)
{
    gProgram.Enter();
    // The size bounds the copy: nothing is written past the caller's buffer.
    cobrt::invoke(Ref(string), "asparameter", cobrt::Field(buffer, size > 0 ? static_cast<std::size_t>(size) : 0));
    return 0;
}

// Counts bytes without the closing NUL, so a text of 5 bytes needs a buffer of 6 in
// CobStringGetChars.
int32_t CobStringGetLength(uint32_t string, int32_t* length)
{
    gProgram.Enter();
    OmMfStoreAnswer(cobrt::invoke(Ref(string), "sizeinbytes"), length);
    return 0;
}

int32_t CobOrdColGetSize(uint32_t collection, int32_t* size)
{
    gProgram.Enter();
    OmMfStoreAnswer(cobrt::invoke(Ref(collection), "size"), size);
    return 0;
}

int32_t CobOrdColGetStringAt(uint32_t collection, int32_t index, uint32_t* element)
{
    gProgram.Enter();
    // Elements count from 1. The index goes by reference to this entry's own copy, so the caller's
    // variable cannot change.
    OmMfStoreReference(cobrt::invoke(Ref(collection), "at", cobrt::by_ref(index)), element);
    return 0;
}

} // extern "C"
