// ombrel_server: the thin-client application server. Run it with -console to
// use it interactively; with no argument it runs as a service where there is
// a service manager and interactively otherwise.
#include "om/ServerStartup.h"

#include <compat/registry.h>

int main(int argc, char* argv[])
{
    // Child processes read the same registry file.
    compat::registry::ExportPath();
    return OmServerMain(argc, argv);
}
