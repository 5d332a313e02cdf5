// "ombrels-adis-app-factory" and ombrels-adis-link-lib: each session gets the
// library application and the bridge's main window; the factory answers the
// application's name.
#include "AdisBridgeSupport.h"
#include "AdisLink.h"

#include <cobapi/OmbrelsAppfactory.h>

#include <cstring>

using cobrt::Ref;

namespace {

// GetAppName sets up a field of this width whatever the caller has, so its buffer must never be
// shorter.
constexpr std::size_t kNameField = 100;

OmbClassRef gApplication("ombrels-application");
OmbClassRef gMainWindow("ombrels-adis-main-window");
OmbClassRef gFactory("ombrels-adis-app-factory");

class OmbrelsAdisAppFactory final : public OmbrelsAppfactory {
public:
    using Super = OmbrelsAppfactory;
    static constexpr std::string_view cobol_name = "ombrels-adis-app-factory";

    // Takes no argument, unlike the superclass's.
    static Ref create(Ref cls) { return create_instance(cls); }

    // The order matters: the window's create takes the application, so that is made first, and
    // add-window then joins the two. The host number goes to the application unchanged.
    Ref createapp(int32_t host) override
    {
        const Ref application = cobrt::invoke(gApplication.get(), "create", host).ref();
        const Ref window = cobrt::invoke(gMainWindow.get(), "create", application).ref();
        cobrt::invoke(application, "add-window", window);
        return application;
    }

    void getappname(cobrt::Field name)
    {
        // A local buffer takes the full 100-byte field because the caller's may be shorter. A
        // 10-byte field gets "ombrels-ad" without a NUL, and in one wider than 100 bytes the rest
        // stays as it was.
        char field[kNameField];
        GetAppName(field);
        std::memcpy(name.data(), field, std::min(name.size(), kNameField));
    }

    static void define(cobrt::ClassDef<OmbrelsAdisAppFactory>& c)
    {
        using T = OmbrelsAdisAppFactory;
        // Callers find the methods by these strings, so a renamed method must keep its string.
        c.alias("aa-appfactory")
            .factory("create", &T::create)
            .method("createapp", &T::createapp)
            .method("getappname", &T::getappname);
    }
};

// Constructing this registers the class during static initialisation; nothing else refers to it.
const cobrt::Registrar<OmbrelsAdisAppFactory> gClass;

} // namespace

extern "C" {

int32_t CreateOmbrelsAdisAppFactory(uint32_t* factory)
{
    *factory = cobrt::invoke(gFactory.get(), "create").ref().id;
    return 0;
}

int32_t GetAppName(char* name)
{
    // The 16 characters and their NUL fit the field with room to spare.
    cobrt::Field(name, kNameField).set_z("ombrels-adis-lib");
    return 0;
}

int32_t ombrels0adis0link0lib(void*) { return 0; }
int32_t OMBRELS0ADIS0LINK0LIB(void*) { return 0; }

} // extern "C"
