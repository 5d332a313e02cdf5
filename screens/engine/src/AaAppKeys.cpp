// The key side of an engine application, until the key table and the engine
// configuration decide: "Enter" ends every accept, no other key does.
#include "adis/AaAppRepository.h"

void TAaApplication::SetActiveKeys() {}

bool TAaApplication::IsExitKey(const std::string& name, char& type, uint8_t& code)
{
    type = '0';
    code = 0;
    return name == "Enter";
}
