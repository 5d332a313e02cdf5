// Export mistakes that compiled before the exports header and failed only in
// the server; with the header each is a compile error. The build compiles the
// sound form; a test compiles each mistake and expects the compiler to refuse
// it, naming the function.
#include "om/HostExports.h"
#include "om/HostFramework.h"

#if defined(CREATE_ARGUMENTS_SWAPPED)
OM_HOST_EXPORT IOmHostApp* OmAppCreateApp(IOmHostSession*, const char*, IOmServerEventHandlerProvider*)
{
    return nullptr;
}
#elif defined(CREATE_ANSWERS_ANOTHER_TYPE)
OM_HOST_EXPORT TOmApplicationClass* OmAppCreateApp(const char*, IOmHostSession*, IOmServerEventHandlerProvider*)
{
    return nullptr;
}
#elif defined(CREATE_WITHOUT_CONTEXT)
OM_HOST_EXPORT IOmHostApp* OmAppCreateApp(const char*, IOmHostSession*)
{
    return nullptr;
}
#elif defined(NAME_SIZE_AS_SIZE_T)
OM_HOST_EXPORT std::size_t OmAppGetMaxAppNamesSize()
{
    return 6;
}
#elif defined(LOGIN_ANSWER_AS_BOOL)
OM_HOST_EXPORT bool OmAppDoesAppRequireImmediateAuthentication(const char*)
{
    return false;
}
#else
OM_HOST_APPLICATIONS({"Right", false, &OmMakeHostApp<TOmApplicationClass>},
                     {"Longer", true, &OmMakeHostApp<TOmApplicationClass>});
#endif
