// The keys that end an application's accepts, their key group on the COBOL
// side, and the two functions through which the COBOL classes reach them.
#include "adis/AaAppRepository.h"

#include "adis/AaCobolSide.h"
#include "adis/AaConfigCommand.h"
#include "adis/AaEntryGuard.h"
#include "adis/AaLog.h"
#include "adis/AdisApi.h"

#include <cstdio>
#include <stdexcept>

namespace {

// The key group takes names in areas of this size, NUL included.
constexpr std::size_t kKeyNameArea = 100;

// Chooses the name table by section and gives "Unknown" for any other section. EnableKeys then
// inserts or erases that single name, however many codes the setting covers.
std::string KeyName(char section, int32_t code)
{
    switch (section) {
    case kKeyTypeUserFunction: return UserFunctionKeyName(code);
    case kKeyTypeAdis: return AdisKeyName(code);
    case kKeyTypeData: return DataKeyName(code);
    default:
        AaLog("Unknown key name for code: %d\n", code);
        return "Unknown";
    }
}

} // namespace

// GetApp calls this once, just after it makes the application. The insert only adds names, and
// setting the flag makes the first SetActiveKeys build a key group.
void TAaApplication::CopyDefaultKeys(const TAaAppRepository& repository)
{
    m_activeKeys.insert(repository.DefaultKeys().begin(), repository.DefaultKeys().end());
    m_keysChanged = 1;
}

void TAaApplication::EnableKeys(const TAaKeySetting& setting)
{
    // First 1 and Count 3 cover codes 1, 2 and 3; Count 0 covers none. Inserting a name twice or
    // erasing an absent one changes nothing.
    for (int32_t code = setting.First; code < setting.First + setting.Count; ++code) {
        const std::string name = KeyName(setting.Section, code);
        if (setting.Enable)
            m_activeKeys.insert(name);
        else
            m_activeKeys.erase(name);
    }
    m_keysChanged = 1;
}

void TAaApplication::ApplyKeySetting(const TAaConfigCommand& command)
{
    if (const TAaOpcodeWrapper* request = command.KeySetting())
        EnableKeys(request->KeySetting());
}

void TAaApplication::SetActiveKeys()
{
    // The COBOL key group is rebuilt in full, so the work is skipped while the set is as it was
    // last handed over.
    if (!m_keysChanged)
        return;
    TAaCobolSide& cobol = AaCobolSide();
    cobrt::Ref group;
    cobol.KeyGroupCreate(&group);
    char area[kKeyNameArea];
    for (const std::string& name : m_activeKeys) {
        // Names can come from the configuration file and have no length limit there; a name beyond
        // 99 characters is cut to fit the area with its NUL.
        std::snprintf(area, sizeof area, "%s", name.c_str());
        cobol.KeyGroupAddKey(group, area);
    }
    // Added apart from the set, so disabling keys can't take Enter out of the group.
    cobol.KeyGroupAddKey(group, "Enter");
    cobol.SetKeyGroup(m_cobApp, group);
    // Cleared last: if a call above throws, the flag stays set and the next SetActiveKeys builds
    // the group again.
    m_keysChanged = 0;
}

// Type and code come from the key table whatever the answer is. A name ends the accept if it is in
// the active set or if the table has an ADIS code for it, even when it is not active.
bool TAaApplication::IsExitKey(const std::string& name, char& type, uint8_t& code) const
{
    m_keyTable.Resolve(name, type, code);
    return m_activeKeys.count(name) != 0 || m_keyTable.AdisKeyCode(name) != -1;
}

extern "C" {

void OaCheckExitKey(uint32_t app, uint8_t* flag, char* keyArea, const char* name)
{
    AaGuardEntry("OaCheckExitKey", [&] {
        if (!flag || !keyArea || !name)
            throw std::invalid_argument("OaCheckExitKey without its areas");
        char type = 0;
        uint8_t code = 0;
        if (TAaAppRepository::Instance().GetApp(cobrt::Ref(app)).IsExitKey(name, type, code)) {
            // Checked before the first write, so a wrong type leaves the caller's key area as it
            // was.
            AaAssert(AaIsKeyType(type), aa_check::kKeyType);
            // The caller's area needs three bytes: type, code and a closing zero. For a key that
            // does not end the accept only the flag is written.
            keyArea[0] = type;
            keyArea[1] = static_cast<char>(code);
            keyArea[2] = 0;
            *flag = 1;
        } else {
            *flag = 0;
        }
    });
}

void OaSetActiveKeys(uint32_t app)
{
    AaGuardEntry("OaSetActiveKeys", [&] { TAaAppRepository::Instance().GetApp(cobrt::Ref(app)).SetActiveKeys(); });
}

} // extern "C"
