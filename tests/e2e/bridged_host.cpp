// A COBOL application host for the end-to-end tests: the bridge's own objects
// with the doubles of the window and component classes (which call the
// hidden Base functions, so the host is linked whole rather than against
// libcobol_app_api.so), the application list, and a small application: its
// factory makes the application and a main window with one component whose
// action calls "message-box" "Clicked" with the component's tag, and
// registers a poll listener.
#include "doubles.h"

#include <cobapi/cobapi.h>

#include <cstring>

#define BRIDGED_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using cobrt::Flag;
using cobrt::Ref;

class E2eAppfactory : public bridge_doubles::TestAppfactory {
public:
    using Super = bridge_doubles::TestAppfactory;
    static constexpr std::string_view cobol_name = "e2e-appfactory";
    Ref createapp(std::int32_t token) override
    {
        const Ref application = Super::createapp(token);
        const Ref window = cobrt::invoke(cobrt::find_class("test-window"), "create", application, Flag(1), Flag(0),
                                         std::string_view("E2eWindow"), std::int32_t{1})
                               .ref();
        cobrt::invoke(application, "add-window", window);
        cobrt::invoke(application, "add-poll-listener", application, "heard-a");
        return application;
    }
    static void define(cobrt::ClassDef<E2eAppfactory>&) {}
};

const cobrt::Registrar<E2eAppfactory> gFactory;

} // namespace

BRIDGED_EXPORT void DllEnsureInit()
{
    const uint32_t factory = cobrt::find_class("e2e-appfactory").id;
    CobSetAppFactoryClass(&factory);
}

BRIDGED_EXPORT int32_t OmAppGetMaxAppNamesSize() { return 8; }
BRIDGED_EXPORT int32_t OmAppGetNumAppNames() { return 1; }

BRIDGED_EXPORT void OmAppGetAppName(int32_t index, char* buffer)
{
    if (index == 0)
        std::strcpy(buffer, "Bridged");
}
