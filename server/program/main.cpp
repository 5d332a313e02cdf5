// ombrel_server: the thin-client application server. Run it with -console to
// use it interactively; with no argument it runs as a service where there is
// a service manager and interactively otherwise.
#include "om/FatalSignal.h"
#include "om/FreedMemory.h"
#include "om/ServerStartup.h"

#include <compat/registry.h>

#include <dlfcn.h>

namespace {

using TExit = void (*)(int);

// The C library's own function of that name, behind the program's.
TExit Next(const char* name)
{
    return reinterpret_cast<TExit>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

// The program's exit and quick_exit stand in front of the C library's for
// the hosts (the link exports them): an application's call that ends the
// server with them is named in the system log, which would otherwise hold no
// trace of why the server went. The end itself, and its status, are as
// without them.
extern "C" [[noreturn]] void exit(int status) noexcept
{
    OmNameExitInCall("exit", status);
    static const TExit next = Next("exit");
    next(status);
    __builtin_unreachable();
}

extern "C" [[noreturn]] void quick_exit(int status) noexcept
{
    OmNameExitInCall("quick_exit", status);
    static const TExit next = Next("quick_exit");
    next(status);
    __builtin_unreachable();
}

int main(int argc, char* argv[])
{
    // Child processes read the same registry file.
    compat::registry::ExportPath();
    OmTuneAllocator();
    return OmServerMain(argc, argv);
}
