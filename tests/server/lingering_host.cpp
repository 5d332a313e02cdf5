// A host that starts two threads of its own as it loads and never ends them,
// as a host that forgets its timer does: one it names "ticker", one it leaves
// unnamed. The server's stop must name both and end without waiting.
#include "om/HostExports.h"
#include "om/HostFramework.h"

#include <pthread.h>
#include <unistd.h>

#include <thread>

namespace {

class TLingeringApp final : public TOmApplicationClass {
public:
    using TOmApplicationClass::TOmApplicationClass;
};

[[noreturn]] void Tick()
{
    for (;;)
        ::sleep(1);
}

}  // namespace

OM_HOST_APPLICATIONS({"Lingering", false, &OmMakeHostApp<TLingeringApp>});

OM_HOST_EXPORT void OmAppInitialize()
{
    std::thread ticker(&Tick);
    ::pthread_setname_np(ticker.native_handle(), "ticker");
    ticker.detach();
    std::thread(&Tick).detach();
}
