// The host plug-in functions of the COBOL host. Each looks the application's
// factory up in the registry and forwards to it; all but the trivial ones and
// OmAppGetVersionText log what reaches them and answer a failure value.
#include "cobol/MfAppFactory.h"
#include "cobol/MfApplication.h"
#include "cobol/MfObjectCounter.h"

#include <cobapi/cobapi.h>
#include <cobrt/cobrt.hpp>
#include <om/Exceptions.h>
#include <om/SystemLog.h>

#include <cstring>
#include <stdexcept>
#include <string>

#ifndef OM_MF_CONFIGURED_HOST
#define OM_MF_CONFIGURED_HOST 0
#endif

namespace {

const char kLogName[] = "cobol_app_host";
const char kForm[] = "UTF-8";
// OmAppCreateApp's error buffer, as the loader's.
constexpr int32_t kErrorBufferSize = 500;

// What a guarded export logs: its category (none: nothing is logged), the text
// put before an EExException's own (none: `Other` for it too) and the text for
// anything else.
struct TGuardTexts {
    const char* Category;
    const char* ExceptionPrefix;
    const char* Other;
};

TGuardTexts Unknown(const char* category) { return {category, nullptr, "Unknown exception"}; }

// Inside a catch block.
void LogCaught(const TGuardTexts& texts)
{
    if (!texts.Category)
        return;
    try {
        throw;
    } catch (const EExException& error) {
        OmLogError(texts.Category,
                   texts.ExceptionPrefix ? std::string(texts.ExceptionPrefix) + error.Message() : texts.Other);
    } catch (...) {
        OmLogError(texts.Category, texts.Other);
    }
}

template <class R, class F>
R Guarded(const TGuardTexts& texts, R failure, F&& body)
{
    try {
        return body();
    } catch (const cobrt::ThreadExit&) {
        throw;
    } catch (...) {
        LogCaught(texts);
        return failure;
    }
}

template <class F>
void Guarded(const TGuardTexts& texts, F&& body)
{
    Guarded(texts, 0, [&] {
        body();
        return 0;
    });
}

// COBOL applications have no login context. The single application's
// exports still look it up; the configured host asks nothing, so an unknown
// name answers 0 without a log line.
void LookUpForLoginContext(const char* name)
{
    if (!OM_MF_CONFIGURED_HOST)
        TMfAppFactory::FindFactory(name);
}

} // namespace

extern "C" {

IOmObjectCounter* OmAppPokeObjectCounter(IOmObjectCounter* counter)
{
    OmMfSetObjectCounter(counter);
    return counter;
}

void OmAppInitialize2(IOmConfiguration* configuration)
{
    Guarded({"OmAppInitialize", "", "Unknown exception propagated out of OmAppInitialize"}, [&] {
        OmStartLogging(kLogName, true);
        TMfAppFactory::Initialize(configuration);
    });
}

void OmAppFinalize()
{
    // A failing finalisation leaves the log running.
    Guarded({"OmAppFinalize", "", "Unknown exception propagated out of OmAppFinalize"}, [] {
        TMfAppFactory::Finalize();
        OmStopLogging();
    });
}

IOmHostApp* OmAppCreateApp2(const char* name, IOmHostSession* session, IOmServerEventHandlerProvider* context,
                            char*, int32_t)
{
    // The caller's error buffer is never written: the log entry is the report.
    return Guarded({"OmAppCreateApp", "", "Unknown exception"}, static_cast<IOmHostApp*>(nullptr),
                   [&]() -> IOmHostApp* { return TMfAppFactory::FindFactory(name)->CreateApp(session, context); });
}

IOmHostApp* OmAppCreateApp(const char* name, IOmHostSession* session, IOmServerEventHandlerProvider* context)
{
    char error[kErrorBufferSize] = {};
    return OmAppCreateApp2(name, session, context, error, kErrorBufferSize);
}

int32_t OmAppDoesAppRequireImmediateAuthentication(const char* name)
{
    return Guarded(Unknown("OmAppDoesAppRequireImmediateAuthentication"), 0,
                   [&] { return TMfAppFactory::FindFactory(name)->DoesAppRequireImmediateAuthentication(); });
}

void OmAppGetSupportedProtocols(const char* name, int32_t* minimum, int32_t* preferred)
{
    // Each output is written as soon as it is known: a failure keeps what is not.
    Guarded(Unknown("OmAppGetSupportedProtocols"), [&] {
        TMfAppFactory* factory = TMfAppFactory::FindFactory(name);
        const int32_t min = factory->GetMinSupportedProtocol();
        if (minimum)
            *minimum = min;
        const int32_t best = factory->GetPreferredProtocol();
        if (preferred)
            *preferred = best;
    });
}

int32_t OmAppGetNumSupportedForms(const char*) { return 1; }

int32_t OmAppGetMaxSupportedFormsSize(const char*) { return static_cast<int32_t>(std::strlen(kForm)); }

void OmAppGetSupportedForm(const char*, int32_t, char* form)
{
    if (form)
        std::memcpy(form, kForm, sizeof kForm);
}

int32_t OmAppDoesAppRequireWorkingDialogAtStartup(const char* name, char* title, char* message)
{
    const bool required = Guarded(
        {"OmAppDoesAppRequireWorkingDialogAtStartup", "Exception calling DoesAppRequireWorkingDialogAtStartup:  ",
         "Unknown Exception calling DoesAppRequireWorkingDialogAtStartup."},
        false, [&] { return TMfAppFactory::FindFactory(name)->DoesAppRequireWorkingDialogAtStartup(); });
    if (!required)
        return 0;
    return Guarded({"OmAppDoesAppRequireWorkingDialogAtStartup", "Exception getting working dialog:  ",
                    "Unknown Exception getting working dialog."},
                   0, [&] {
                       if (!title || !message)
                           throw EExLogic("No buffer for the working dialog");
                       return TMfAppFactory::FindFactory(name)->GetStartupWorkingDialogSpecs(title, message) ? 1 : 0;
                   });
}

int32_t OmAppDoesAppHaveLoginContext(const char* name, IOmAttributes*, char*)
{
    return Guarded(Unknown("OmAppDoesAppHaveLoginContext"), 0, [&] {
        LookUpForLoginContext(name);
        return 0;
    });
}

int32_t OmAppGetLoginContextListSize(const char* name, IOmAttributes*)
{
    return Guarded(Unknown("OmAppGetLoginContextListSize"), 0, [&] {
        LookUpForLoginContext(name);
        return 0;
    });
}

void OmAppGetLoginContextList(const char* name, IOmAttributes*, char*)
{
    // There is no list: the buffer stays as it was.
    Guarded(Unknown("OmAppGetLoginContextList"), [&] { LookUpForLoginContext(name); });
}

int32_t OmAppGetVersionText(const char* name, int32_t (*append)(void* target, const char* text), void* target)
{
    // No guard: what the factory raises reaches the caller. No registered
    // application has no version text.
    TMfAppFactory* factory = nullptr;
    try {
        factory = TMfAppFactory::FindFactory(name);
    } catch (const EExException&) {
        return -1;
    } catch (const std::out_of_range&) {
        return -1;
    }
    const std::string text = factory->GetVersionText();
    if (text.empty() || !append)
        return -1;
    return append(target, text.c_str());
}

int32_t OmAppDoesAppRequireSecureConnection(const char* name)
{
    return Guarded({nullptr, nullptr, nullptr}, 1,
                   [&] { return TMfAppFactory::FindFactory(name)->DoesAppRequireSecureConnection(); });
}

} // extern "C"
