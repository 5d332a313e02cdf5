/*
 * Looks up each shared secret in the configuration on every call and keeps no copy here, passing
 * the matching default from AuthTexts.h along with the name.
 */
#include "om/AuthSettings.h"

#include "om/AuthTexts.h"
#include "om/Configuration.h"

std::string OmGetTicketPassword()
{
    return OmGetConfigValue(authtexts::kSection, authtexts::kTicketPassword, authtexts::kTicketPasswordDefault);
}

std::string OmGetClientPasswordKey()
{
    // Client passwords are decrypted and the server's proof is encrypted under this one key, so
    // changing it affects both.
    return OmGetConfigValue(authtexts::kSection, authtexts::kClientPasswordKey,
                            authtexts::kClientPasswordKeyDefault);
}

std::string OmGetServerProofText()
{
    return OmGetConfigValue(authtexts::kSection, authtexts::kServerProofText, authtexts::kServerProofTextDefault);
}

std::string OmGetPasswordPrefix()
{
    return OmGetConfigValue(authtexts::kSection, authtexts::kPasswordPrefix, authtexts::kPasswordPrefixDefault);
}

std::string OmGetPasswordSuffix()
{
    return OmGetConfigValue(authtexts::kSection, authtexts::kPasswordSuffix, authtexts::kPasswordSuffixDefault);
}
