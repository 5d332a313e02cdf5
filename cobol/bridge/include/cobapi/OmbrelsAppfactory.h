// "ombrels-appfactory": the base class of every application factory. It
// answers each query of the host with a default and creates a plain
// "ombrels-application". An application subclasses it, at least to name the
// application ("getappname"), and overrides by method name or in C++.
#pragma once

#include <cobol/foundation/OmbBase.h>

class COBRT_API OmbrelsAppfactory : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "ombrels-appfactory";
    // The protocol that the factory supports by default, 2.0.
    static constexpr std::int32_t kDefaultProtocol = 0x22000;

    // "new" on the class invoked, then "initialize"; arguments are ignored.
    static cobrt::Value create(cobrt::Ref cls, cobrt::ArgSpan arguments);

    // "create" of "ombrels-application" with the host application token.
    virtual cobrt::Ref createapp(std::int32_t application);
    virtual std::int32_t getminsupportedprotocol();
    virtual std::int32_t getpreferredprotocol();
    virtual std::int32_t doesapprequireimmediateauthentication();
    virtual std::int32_t getdoesapprequireworkingdialogatstartup();
    // Title: the factory's own "getappname"; message "Please wait."; answers 1.
    virtual std::int32_t getstartupworkingdialogspecs(cobrt::Field title, cobrt::Field message);
    // Answers 0; the context is " ".
    virtual std::int32_t getdoesapphavelogincontext(cobrt::Field context);
    virtual void getversiontext(cobrt::Field text);
    virtual std::int32_t doesapprequiresecureconnection();

    static void define(cobrt::ClassDef<OmbrelsAppfactory>& c);
};
