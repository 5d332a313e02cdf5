// "ombrels-window-link": the entries through which the bridged window reaches
// its COBOL window, one method each.
#include "cobol/MfLinkProgram.h"

#include <cobapi/cobapi.h>

using cobrt::Ref;

namespace {

constexpr std::string_view kClasses[] = {"ombrels-window"};
TMfLinkProgram gProgram{kClasses};

} // namespace

extern "C" {

int32_t ombrels0window0link(void*)
{
    gProgram.Enter();
    return 0;
}

int32_t CobWindowOnClose(uint32_t window) { return gProgram.Send(window, "on-close-internal"); }
int32_t CobWindowAddComponents(uint32_t window) { return gProgram.Send(window, "add-components"); }
int32_t CobWindowInvalidate(uint32_t window) { return gProgram.Send(window, "invalidate"); }
int32_t CobWindowStart(uint32_t window) { return gProgram.Send(window, "start"); }
int32_t CobWindowStop(uint32_t window) { return gProgram.Send(window, "stop"); }

int32_t CobWindowGetToken(uint32_t window, uint32_t* token)
{
    gProgram.Enter();
    OmMfStoreReference(cobrt::invoke(Ref(window), "get-token"), token);
    return 0;
}

int32_t CobWindowGenerateTypeString(uint32_t window, char* type)
{
    gProgram.Enter();
    // The method sees the caller's 100 bytes and cannot write past them.
    cobrt::invoke(Ref(window), "generate-type-string", cobrt::Field(type, kMfTextFieldSize));
    return 0;
}

int32_t CobWindowGetMainPanelToken(uint32_t window, uint32_t* token)
{
    gProgram.Enter();
    OmMfStoreReference(cobrt::invoke(Ref(window), "get-main-panel-token"), token);
    return 0;
}

} // extern "C"
