/* The exports of libcobol_app_api.so: the host plug-in functions, the COBOL
 * entry points that native code calls, the program names that a CALL by name
 * reaches, and the character map's installer. Object references are the run
 * time's 32-bit handles; every entry answers 0. */
#ifndef COBAPI_COBAPI_H
#define COBAPI_COBAPI_H

#include <stdint.h>

#define COBAPI_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
class IOmConfiguration;
class IOmObjectCounter;
class IOmHostSession;
class IOmHostApp;
class IOmAttributes;
class IOmServerEventHandlerProvider;
class IOmAppConfiguration;
extern "C" {
#else
typedef struct IOmConfiguration IOmConfiguration;
typedef struct IOmObjectCounter IOmObjectCounter;
typedef struct IOmHostSession IOmHostSession;
typedef struct IOmHostApp IOmHostApp;
typedef struct IOmAttributes IOmAttributes;
typedef struct IOmServerEventHandlerProvider IOmServerEventHandlerProvider;
typedef struct IOmAppConfiguration IOmAppConfiguration;
#endif

/* Host plug-in functions. */
/* Answers the counter it was given. */
COBAPI_EXPORT IOmObjectCounter* OmAppPokeObjectCounter(IOmObjectCounter* counter);
COBAPI_EXPORT void OmAppInitialize2(IOmConfiguration* configuration);
COBAPI_EXPORT void OmAppFinalize(void);
COBAPI_EXPORT IOmHostApp* OmAppCreateApp2(const char* name, IOmHostSession* session,
                                          IOmServerEventHandlerProvider* context, char* error, int32_t errorSize);
COBAPI_EXPORT IOmHostApp* OmAppCreateApp(const char* name, IOmHostSession* session,
                                         IOmServerEventHandlerProvider* context);
COBAPI_EXPORT int32_t OmAppDoesAppRequireImmediateAuthentication(const char* name);
COBAPI_EXPORT void OmAppGetSupportedProtocols(const char* name, int32_t* minimum, int32_t* preferred);
COBAPI_EXPORT int32_t OmAppGetNumSupportedForms(const char* name);
COBAPI_EXPORT int32_t OmAppGetMaxSupportedFormsSize(const char* name);
COBAPI_EXPORT void OmAppGetSupportedForm(const char* name, int32_t index, char* form);
COBAPI_EXPORT int32_t OmAppDoesAppRequireWorkingDialogAtStartup(const char* name, char* title, char* message);
COBAPI_EXPORT int32_t OmAppDoesAppHaveLoginContext(const char* name, IOmAttributes* attributes, char* context);
COBAPI_EXPORT int32_t OmAppGetLoginContextListSize(const char* name, IOmAttributes* attributes);
COBAPI_EXPORT void OmAppGetLoginContextList(const char* name, IOmAttributes* attributes, char* list);
COBAPI_EXPORT int32_t OmAppGetVersionText(const char* name, int32_t (*append)(void* target, const char* text),
                                          void* target);
COBAPI_EXPORT int32_t OmAppDoesAppRequireSecureConnection(const char* name);

/* User-manager plug-in functions: handles are checked against the live ones,
 * so a null, foreign or destroyed handle is refused. */
COBAPI_EXPORT void* OmUmCreateUserManagerTyped(IOmAppConfiguration* configuration);
COBAPI_EXPORT int32_t OmUmGetUserManagerType(void* handle);
COBAPI_EXPORT int32_t OmUmGetPassword2(void* handle, const char* application, const char* user,
                                       const char* context, void* variables, char* buffer, int32_t size);
COBAPI_EXPORT int32_t OmUmAuthenticate(void* handle, const char* application, const char* user,
                                       const char* password, const char* context, void* variables);
COBAPI_EXPORT void OmUmDestroyUserManager(void* handle);

/* User-manager link: the object first, the cells by reference. */
COBAPI_EXPORT int32_t CobUserManagerFinalize(uint32_t object);
COBAPI_EXPORT int32_t CobUserManagerGetType(uint32_t object, int32_t* type);
COBAPI_EXPORT int32_t CobUserManagerGetPassword(uint32_t object, int32_t* result, char* buffer, int32_t size,
                                                const char* application, const char* user, const char* context,
                                                void* variables);
COBAPI_EXPORT int32_t CobUserManagerAuthenticate(uint32_t object, int32_t* result, const char* application,
                                                 const char* context, const char* user, const char* password,
                                                 void* variables);

/* The stand-alone process: runs the application of this library under the
 * process host (executable, dllname, appname, port, id) and answers 0 or 1. */
COBAPI_EXPORT int32_t OmbrelsMain(const char* executable, const char* dllname, const char* appname,
                                  const char* port, const char* id);

/* Application link. */
COBAPI_EXPORT int32_t CobApplicationApplicationAction(uint32_t application, int32_t* handled, const char* source,
                                                      const char* action, const char* data);
COBAPI_EXPORT int32_t CobApplicationInvokeWindowFactory(uint32_t application, uint32_t* window, const char* type,
                                                        const char* token);
COBAPI_EXPORT int32_t CobApplicationGetToken(uint32_t application, uint32_t* token);
COBAPI_EXPORT int32_t CobApplicationOnAuthentication(uint32_t application, int32_t result, const char* userName);
COBAPI_EXPORT int32_t CobApplicationInvalidate(uint32_t application);
COBAPI_EXPORT int32_t CobApplicationNotifyClientPoll(uint32_t application);
COBAPI_EXPORT int32_t CobApplicationStart(uint32_t application);
COBAPI_EXPORT int32_t CobApplicationStop(uint32_t application);
COBAPI_EXPORT int32_t CobApplicationNotifyFileChosen(uint32_t application, uint32_t window, const char* file);
COBAPI_EXPORT int32_t CobApplicationNotifyFileSent(uint32_t application, uint32_t window, const char* file);
COBAPI_EXPORT int32_t CobRunnableRun(uint32_t runnable);
COBAPI_EXPORT int32_t CobStringCreateObject(uint32_t* string, const char* text);
/* Writes the characters and a NUL, never more than size bytes. */
COBAPI_EXPORT int32_t CobStringGetChars(uint32_t string, char* buffer, int32_t size);
COBAPI_EXPORT int32_t CobStringGetLength(uint32_t string, int32_t* length);
COBAPI_EXPORT int32_t CobOrdColGetSize(uint32_t collection, int32_t* size);
COBAPI_EXPORT int32_t CobOrdColGetStringAt(uint32_t collection, int32_t index, uint32_t* element);

/* Application-factory link: text fields are 100 bytes. */
COBAPI_EXPORT int32_t CobAppFactoryCreateApp(uint32_t factory, int32_t application);
COBAPI_EXPORT int32_t CobAppFactoryFinalize(uint32_t factory);
COBAPI_EXPORT int32_t CobAppFactoryGetAppName(uint32_t factory, char* name);
COBAPI_EXPORT int32_t CobAppFactoryDoesAppRequireImmediateAuthentication(uint32_t factory, int32_t* answer);
COBAPI_EXPORT int32_t CobAppFactoryGetDoesAppRequireWorkingDialogAtStartup(uint32_t factory, int32_t* answer);
COBAPI_EXPORT int32_t CobAppFactoryGetStartupWorkingDialogSpecs(uint32_t factory, int32_t* answer, char* title,
                                                                char* message);
COBAPI_EXPORT int32_t CobAppFactoryGetMinSupportedProtocol(uint32_t factory, int32_t* answer);
COBAPI_EXPORT int32_t CobAppFactoryGetPreferredProtocol(uint32_t factory, int32_t* answer);
COBAPI_EXPORT int32_t CobAppFactoryGetDoesAppHaveLoginContext(uint32_t factory, int32_t* answer, char* context);
COBAPI_EXPORT int32_t CobAppFactoryGetVersionText(uint32_t factory, char* text);
COBAPI_EXPORT int32_t CobAppFactoryDoesAppRequireSecureConnection(uint32_t factory, int32_t* answer);

/* Library link. */
COBAPI_EXPORT int32_t CobApiCreateOmbrelsAppFactory(uint32_t* factory);
COBAPI_EXPORT int32_t CobSetAppFactoryClass(const uint32_t* factoryClass);
COBAPI_EXPORT int32_t CobCreateOmbrelsAppFactory(uint32_t* factory);
/* The user-manager object into the cell: of the class that the configuration
 * (a handle of the bridge's table) names as Apps\<default>\UserManagerClass,
 * by default "ombrels-user-manager"; null when that is no user manager. */
COBAPI_EXPORT int32_t CobApiCreateOmbrelsUserManager(uint32_t* object, uint32_t configuration);

/* Window link: the type text goes into a 100-byte field. */
COBAPI_EXPORT int32_t CobWindowOnClose(uint32_t window);
COBAPI_EXPORT int32_t CobWindowAddComponents(uint32_t window);
COBAPI_EXPORT int32_t CobWindowGetToken(uint32_t window, uint32_t* token);
COBAPI_EXPORT int32_t CobWindowGenerateTypeString(uint32_t window, char* type);
COBAPI_EXPORT int32_t CobWindowInvalidate(uint32_t window);
COBAPI_EXPORT int32_t CobWindowGetMainPanelToken(uint32_t window, uint32_t* token);
COBAPI_EXPORT int32_t CobWindowStart(uint32_t window);
COBAPI_EXPORT int32_t CobWindowStop(uint32_t window);

/* Component link: the specification goes into a 2000-byte field; the flags
 * are one byte. */
COBAPI_EXPORT int32_t CobComponentValueChanged(uint32_t component, const char* value);
COBAPI_EXPORT int32_t CobComponentAttributeChanged(uint32_t component, const char* name, const char* value);
COBAPI_EXPORT int32_t CobComponentFireValueChangeEvent(uint32_t component, const char* value);
COBAPI_EXPORT int32_t CobComponentGetSpecification(uint32_t component, char* specification);
COBAPI_EXPORT int32_t CobComponentAction(uint32_t component, const char* action, const char* argument);
COBAPI_EXPORT int32_t CobComponentInvalidate(uint32_t component);
COBAPI_EXPORT int32_t CobComponentReset(uint32_t component);
COBAPI_EXPORT int32_t CobComponentIsContainer(uint32_t component, uint8_t* flag);
COBAPI_EXPORT int32_t CobComponentSetParentPanelByTag(uint32_t component, const char* tag);
COBAPI_EXPORT int32_t CobComponentIsAddedToWindow(uint32_t component, uint8_t* flag);
COBAPI_EXPORT int32_t CobComponentSetAddedToWindow(uint32_t component, uint32_t flag);

/* Programs called by name: each runs its one-time set-up and answers 0. */
COBAPI_EXPORT int32_t ombrels0appfactory(void* parameter);
COBAPI_EXPORT int32_t ombrels0appfactory0link(void* parameter);
COBAPI_EXPORT int32_t ombrels0application0link(void* parameter);
COBAPI_EXPORT int32_t cobol_app_api0appfactory(void* parameter);
COBAPI_EXPORT int32_t cobol_app_api0link(void* parameter);
COBAPI_EXPORT int32_t COBOL_APP_API0LINK(void* parameter);
COBAPI_EXPORT int32_t ombrels0window0link(void* parameter);
COBAPI_EXPORT int32_t ombrels0component0link(void* parameter);
COBAPI_EXPORT int32_t OMBRELS0COMPONENT0LINK(void* parameter);
COBAPI_EXPORT int32_t ombrels0application(void* parameter);
COBAPI_EXPORT int32_t ombrels0user0manager(void* parameter);
COBAPI_EXPORT int32_t ombrels0user0manager0link(void* parameter);
COBAPI_EXPORT int32_t OMBRELS0USER0MANAGER0LINK(void* parameter);
/* "ombrels-main": reads the four arguments and sets RETURN-CODE to
 * OmbrelsMain's answer (unchanged with fewer than four). */
COBAPI_EXPORT int32_t ombrels0main(void* parameter);

/* The character map (see BaseFunctions). */
COBAPI_EXPORT void BaseSetAsciiToUnicodeMap(const uint16_t* table);
COBAPI_EXPORT void BaseSetTextMap(const uint16_t* table, void (*unmapped)(uint32_t codePoint));

#ifdef __cplusplus
}
#endif

#endif
