// "ombrels-user-manager": the base class of the COBOL user managers.
#include <cobapi/OmbrelsUserManager.h>

#include "cobol/BaseFunctions.h"

#include <cobapi/cobapi.h>

namespace {

// Registers a base user manager that holds the configuration handle and type it was given and
// answers neutrally until a subclass overrides it. Password and authentication requests yield 0,
// while settings go through the bridge to the configuration behind the stored handle. initialize
// must run before get_setting, which passes that handle on.
const cobrt::Registrar<OmbrelsUserManager> gClass;

} // namespace

extern "C" int32_t ombrels0user0manager(void*)
{
    // Nothing to set up: the class registers when the library loads.
    return 0;
}

void OmbrelsUserManager::initialize(std::int32_t configuration, std::int32_t type)
{
    FConfiguration = configuration;
    FType = type;
}

void OmbrelsUserManager::get_password(std::int32_t& result, cobrt::Ref&, std::string_view, std::string_view,
                                      std::string_view, cobrt::Ref)
{
    // The password reference stays untouched, so a caller that passed a null one copies nothing
    // and reports 0.
    result = 0;
}

void OmbrelsUserManager::authenticate(std::int32_t& result, std::string_view, std::string_view, std::string_view,
                                      std::string_view, cobrt::Ref)
{
    result = 0;
}

cobrt::Ref OmbrelsUserManager::get_setting(std::string_view section, std::string_view application,
                                           std::string_view key, std::string_view defaultValue, cobrt::Flag expand)
{
    // Stays 0 if the lookup fails, which makes the answer a null reference.
    uint32_t setting = 0;
    // A string_view need not end in NUL, hence the std::string copies; they live until the call
    // returns.
    BaseGetUserManagerSetting(static_cast<uint32_t>(FConfiguration), &setting, std::string(section).c_str(),
                              std::string(application).c_str(), std::string(key).c_str(),
                              std::string(defaultValue).c_str(), expand);
    return cobrt::Ref(setting);
}

void OmbrelsUserManager::define(cobrt::ClassDef<OmbrelsUserManager>& c)
{
    c.method("initialize", &OmbrelsUserManager::initialize)
        .method("get-type", &OmbrelsUserManager::get_type)
        .method("get-password", &OmbrelsUserManager::get_password)
        .method("authenticate", &OmbrelsUserManager::authenticate)
        .method("get-setting", &OmbrelsUserManager::get_setting);
}
