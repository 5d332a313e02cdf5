// The Java user manager: per application, the class that the registry value
// "class" of the key UserManagerJava names answers authenticate, getPassword
// and getPassword2, on a new instance for every call. The functions behind the
// plug-in's OmUm exports.
#pragma once

#include "om/IOmAppConfiguration.h"
#include "om/IOmAttributes.h"

void* OjUmCreateUserManager2(IOmAppConfiguration* configuration);
// Null when the application's class cannot serve authenticate.
void* OjUmCreateUserManagerAuthenticator(const char* application, IOmAppConfiguration* configuration);
void OjUmDestroyUserManager(void* handle);
int OjUmGetPassword(void* handle, const char* application, const char* user, char* buffer, int size);
int OjUmGetPassword2(void* handle, const char* application, const char* user, const char* context,
                     IOmAttributes* attributes, char* buffer, int size);
int OjUmAuthenticate(void* handle, const char* application, const char* user, const char* password,
                     const char* context, IOmAttributes* attributes);
