// "ombrels-user-manager-link": the entries through which the plug-in
// functions reach the COBOL user manager.
#include "cobol/MfLinkProgram.h"

#include <cobapi/cobapi.h>

using cobrt::Ref;

namespace {

constexpr std::string_view kClasses[] = {"ombrels-user-manager", "chararry"};
TMfLinkProgram gProgram{kClasses, kMfRuntimeClasses};

// The characters of a password array and a NUL when they fit the buffer.
int32_t CopyPassword(Ref password, char* buffer, int32_t size)
{
    const int32_t length = cobrt::invoke(password, "size").int32();
    if (buffer && size >= length + 1)
        cobrt::invoke(password, "asparameter", cobrt::Field(buffer, static_cast<std::size_t>(length) + 1));
    return length + 1;
}

} // namespace

extern "C" {

int32_t ombrels0user0manager0link(void*)
{
    gProgram.Enter();
    return 0;
}

int32_t OMBRELS0USER0MANAGER0LINK(void* parameter) { return ombrels0user0manager0link(parameter); }

int32_t CobUserManagerFinalize(uint32_t object) { return gProgram.Send(object, "finalize"); }

int32_t CobUserManagerGetType(uint32_t object, int32_t* type)
{
    gProgram.Enter();
    OmMfStoreAnswer(cobrt::invoke(Ref(object), "get-type"), type);
    return 0;
}

int32_t CobUserManagerGetPassword(uint32_t object, int32_t* result, char* buffer, int32_t size,
                                  const char* application, const char* user, const char* context, void*)
{
    gProgram.Enter();
    Ref password;
    cobrt::invoke(Ref(object), "get-password", cobrt::by_ref(*result), cobrt::by_ref(password), application, user,
                  context, Ref());
    if (password) {
        *result = CopyPassword(password, buffer, size);
        // The array was made for this answer only; the password does not stay behind in it.
        if (auto text = cobrt::pin<cobrt::CharArray>(password))
            text->wipe();
        cobrt::invoke(password, "finalize");
    }
    return 0;
}

int32_t CobUserManagerAuthenticate(uint32_t object, int32_t* result, const char* application, const char* context,
                                   const char* user, const char* password, void*)
{
    gProgram.Enter();
    cobrt::invoke(Ref(object), "authenticate", cobrt::by_ref(*result), application, context, user, password, Ref());
    return 0;
}

} // extern "C"
