// The list of the loaded applications, as the server reads it right after
// OmAppInitialize2.
#include "cobol/MfAppFactory.h"

#include <cobapi/cobhost.h>
#include <om/Exceptions.h>
#include <om/SystemLog.h>

#include <cstring>

extern "C" {

int32_t OmAppGetNumAppNames() { return static_cast<int32_t>(TMfAppFactory::GetNames().size()); }

int32_t OmAppGetMaxAppNamesSize() { return static_cast<int32_t>(TMfAppFactory::GetLongestName()); }

void OmAppGetAppName(int32_t index, char* name)
{
    try {
        const std::vector<std::string> names = TMfAppFactory::GetNames();
        if (index < 0 || static_cast<std::size_t>(index) >= names.size())
            throw EExLogic("No application at this index");
        // No name is longer than the longest one: the caller's buffer holds it.
        const std::string& text = names[static_cast<std::size_t>(index)];
        if (name)
            std::memcpy(name, text.c_str(), text.size() + 1);
    } catch (...) {
        if (name)
            name[0] = '\0';
        OmLogError("OmAppGetAppName", "Unknown exception");
    }
}

} // extern "C"
