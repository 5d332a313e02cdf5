// CobGuiStart: the first call turns the process into the bridge's stand-alone
// application process and returns when it ends; every later call comes from
// a called program and runs that program's entry at once.
#include "OmbrelsGuiLink.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace {

// The run-time threads may still be in the program's code when the process's
// application ends; the run unit ends only after them.
constexpr std::chrono::seconds kThreadsEnd{10};

// Set by the first call: a count would come back to 1 after enough calls.
std::atomic<bool> gStarted{false};
void* gLibrary = nullptr;
// The main program's entry, run through RunProgram so that its end is held
// as a STOP RUN's is.
void* gProgramEntry = nullptr;

using TSetFactoryClass = int32_t (*)(const uint32_t*);
using TInitialize = void (*)();
using TSetEntry = int32_t (*)(void* const*);

template <class F>
F Lookup(std::string_view name)
{
    return reinterpret_cast<F>(cobrt::find_entry(name));
}

// A call through an address the look-up did not find is run-time error 198.
template <class F>
bool Found(F entry, std::string_view name)
{
    if (entry)
        return true;
    cobrt::return_code() = cobrt::call_procedure(nullptr, name);
    return false;
}

// Set on the application thread while the program runs: an exit there is
// the run time ending the run unit, for an error among others.
thread_local bool tProgramRuns = false;

// As a terminal's run time does before it says its error: the page the
// program wrote is shown with the end's message and waits for a key.
void HoldAtExit()
{
    if (std::exchange(tProgramRuns, false))
        GuiHoldLastSurface();
}

int32_t RunProgram()
{
    [[maybe_unused]] static const int registered = std::atexit(&HoldAtExit);
    tProgramRuns = true;
    const int32_t result = cobrt::call_procedure(reinterpret_cast<int32_t (*)()>(gProgramEntry), "CobGuiStart");
    tProgramRuns = false;
    GuiHoldLastSurface();
    cobrt::return_code() = result;
    return result;
}

void StartApplicationProcess(void* const* entry)
{
    gLibrary = cobrt::find_entry("cobol_app_api");
    const auto setFactoryClass = Lookup<TSetFactoryClass>("CobSetAppFactoryClass");
    if (!Found(setFactoryClass, "CobSetAppFactoryClass"))
        return;
    const uint32_t factoryClass = GuiLinkClasses().AppFactory.id;
    setFactoryClass(&factoryClass);
    // Reads the configuration and installs the character map that follows it.
    const auto initialize = Lookup<TInitialize>("OaAppInitialize");
    if (!Found(initialize, "OaAppInitialize"))
        return;
    initialize();
    const auto setEntry = Lookup<TSetEntry>("CobSetAdisAppEntrypoint");
    if (!Found(setEntry, "CobSetAdisAppEntrypoint"))
        return;
    gProgramEntry = entry ? *entry : nullptr;
    void* const run = reinterpret_cast<void*>(&RunProgram);
    setEntry(&run);
    cobrt::call_program("ombrels-main", nullptr);
    cobrt::wait_for_threads(kThreadsEnd);
}

} // namespace

extern "C" int32_t CobGuiStart(void* const* entry, int32_t* count)
{
    GuiLinkClasses();
    const bool first = !gStarted.exchange(true);
    if (count)
        *count = first ? 1 : 2;
    if (first) {
        StartApplicationProcess(entry);
    } else if (entry && *entry) {
        cobrt::return_code() = reinterpret_cast<int32_t (*)()>(*entry)();
    }
    return cobrt::return_code();
}
