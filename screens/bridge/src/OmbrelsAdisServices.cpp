// "ombrels-adis-services": what a served program's own panel gets to raise a
// function key by name, as if the user had pressed it.
#include <cobol/foundation/OmbBase.h>
#include <cobrt/cobrt.hpp>

using cobrt::Field;
using cobrt::Ref;

namespace {

class OmbrelsAdisServices final : public cobrt::Object {
public:
    using Super = cobrt::Object;
    static constexpr std::string_view cobol_name = "ombrels-adis-services";

    static Ref create(Ref cls, Ref application) { return OmbBase::create_instance(cls, application); }

    void initialize(Ref application) { FApplication = application; }

    void send_fkey(Field name) { cobrt::invoke(FApplication, "on-function-key-named", name); }

    static void define(cobrt::ClassDef<OmbrelsAdisServices>& c)
    {
        using T = OmbrelsAdisServices;
        c.factory("create", &T::create).method("initialize", &T::initialize).method("send-fkey", &T::send_fkey);
    }

private:
    Ref FApplication;
};

const cobrt::Registrar<OmbrelsAdisServices> gClass;

} // namespace
