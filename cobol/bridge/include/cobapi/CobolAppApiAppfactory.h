// "cobol_app_api-appfactory": the library's own application factory. Making
// one installs the library's system exception handler; it names itself
// "cobol_app_host" and creates a plain "ombrels-application".
#pragma once

#include <cobapi/OmbrelsAppfactory.h>

class COBRT_API CobolAppApiAppfactory : public OmbrelsAppfactory {
public:
    using Super = OmbrelsAppfactory;
    static constexpr std::string_view cobol_name = "cobol_app_api-appfactory";

    // "create" is the base class's: "new", then this "initialize".
    void initialize();
    cobrt::Ref createapp(std::int32_t application) override;
    void getappname(cobrt::Field name);

    static void define(cobrt::ClassDef<CobolAppApiAppfactory>& c);
};
