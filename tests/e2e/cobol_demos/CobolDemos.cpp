// The COBOL demo applications of the end-to-end tests, as a COBOL application
// library is made: it links only libcobol_app_api.so, registers its classes,
// records its factory class when it is loaded and exports only the
// application list. Every demo name reaches the one factory; the
// application's first start builds the demo that the session's "AppName"
// names, and a later one (a client back in the session) finds it built.
#include "CobolDemos.h"

#include <cobapi/OmbrelsApplication.h>
#include <cobapi/OmbrelsAppfactory.h>
#include <cobapi/cobapi.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#define DEMO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The demos, by application name.
constexpr TCobolDemo kDemos[] = {
    {"W1", BuildW1Demo},
    {"W2", BuildW2Demo},
    {"WG1", BuildWG1Demo},
    {"WG2", BuildWG2Demo},
    {"TR1", BuildTR1Demo},
    {"GR", BuildGRDemo},
    {"WG3", BuildWG3Demo},
    {"T1", BuildT1Demo},
    {"T2", BuildT2Demo},
};

class CobolDemosApplication : public OmbrelsApplication {
public:
    using Super = OmbrelsApplication;
    static constexpr std::string_view cobol_name = "cobol-demos-application";
    void start() override
    {
        if (std::exchange(FBuilt, true))
            return;
        const cobrt::Ref name = cobrt::invoke(self(), "get-variable-value", "AppName", "").ref();
        cobrt::PicX<100> text;
        cobrt::invoke(name, "getvaluez", text);
        cobrt::invoke(name, "finalize");
        for (const TCobolDemo& demo : kDemos)
            if (text.z() == demo.Name)
                demo.Build(self());
    }
    static void define(cobrt::ClassDef<CobolDemosApplication>& c)
    {
        c.method("start", &CobolDemosApplication::start);
    }

private:
    bool FBuilt = false;
};

class CobolDemosAppfactory : public OmbrelsAppfactory {
public:
    using Super = OmbrelsAppfactory;
    static constexpr std::string_view cobol_name = "cobol-demos-appfactory";
    cobrt::Ref createapp(std::int32_t token) override
    {
        return cobrt::invoke(cobrt::find_class("cobol-demos-application"), "create", token).ref();
    }
#ifdef COBOL_DEMOS_LOGIN
    // Built so for the tests of parked sessions: only a logged-in user's
    // session is parked.
    std::int32_t doesapprequireimmediateauthentication() override { return 1; }
#endif
    // The host asks every factory for its application's name when it loads
    // it; the library's list of names is the demos' own (below).
    void getappname(cobrt::Field name) { name.set_z("CobolDemos"); }
    static void define(cobrt::ClassDef<CobolDemosAppfactory>& c)
    {
        c.method("getappname", &CobolDemosAppfactory::getappname);
    }
};

const cobrt::Registrar<CobolDemosApplication> gApplication;
const cobrt::Registrar<CobolDemosAppfactory> gFactory;

// Recorded when the library is loaded, after the classes above.
const struct TRecordFactory {
    TRecordFactory()
    {
        const uint32_t factory = gFactory.cls().id;
        CobSetAppFactoryClass(&factory);
    }
} gRecordFactory;

} // namespace

DEMO_EXPORT int32_t OmAppGetNumAppNames() { return static_cast<int32_t>(std::size(kDemos)); }

DEMO_EXPORT int32_t OmAppGetMaxAppNamesSize()
{
    std::size_t longest = 0;
    for (const TCobolDemo& demo : kDemos)
        longest = std::max(longest, std::strlen(demo.Name) + 1);
    return static_cast<int32_t>(longest);
}

DEMO_EXPORT void OmAppGetAppName(int32_t index, char* buffer)
{
    if (index >= 0 && index < OmAppGetNumAppNames())
        std::strcpy(buffer, kDemos[index].Name);
}
