// "ombrels-user-manager": the COBOL user manager behind the library's
// user-manager plug-in functions. The base class knows no users; an
// application subclasses it and answers "authenticate" (interface type 3) or
// "get-type" 2 and "get-password". Its settings come from the server's
// configuration through "get-setting".
#pragma once

#include <cobol/foundation/OmbBase.h>

class COBRT_API OmbrelsUserManager : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "ombrels-user-manager";

    // Interface types in the server's numbering.
    static constexpr std::int32_t kPasswordLookup = 2;
    static constexpr std::int32_t kAuthenticator = 3;

    // The configuration cell (a handle of the bridge's table, 0 for none) and
    // the interface type.
    void initialize(std::int32_t configuration, std::int32_t type);
    virtual std::int32_t get_type() { return FType; }
    // Sets the result to 0 and leaves the password alone.
    virtual void get_password(std::int32_t& result, cobrt::Ref& password, std::string_view application,
                              std::string_view user, std::string_view context, cobrt::Ref variables);
    // Sets the result to 0.
    virtual void authenticate(std::int32_t& result, std::string_view application, std::string_view context,
                              std::string_view user, std::string_view password, cobrt::Ref variables);
    // A new character array holding the setting; the default when there is no
    // configuration. Only an expand byte of 1 expands %NAME% references.
    cobrt::Ref get_setting(std::string_view section, std::string_view application, std::string_view key,
                           std::string_view defaultValue, cobrt::Flag expand);

    std::int32_t GetConfiguration() const { return FConfiguration; }

    static void define(cobrt::ClassDef<OmbrelsUserManager>& c);

private:
    std::int32_t FType = 0;
    std::int32_t FConfiguration = 0;
};
