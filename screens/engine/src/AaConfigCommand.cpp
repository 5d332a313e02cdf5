// x"AF" function blocks and their effect on the current application.
#include "adis/AaConfigCommand.h"

#include "adis/AaAppRepository.h"
#include "adis/AaCobolSide.h"
#include "adis/AaEntryGuard.h"
#include "adis/AdisApi.h"

#include <stdexcept>

namespace {

// Where in the control block RunFunction has the key written; the caller's block must reach beyond
// this offset.
constexpr std::size_t kKeyBytes = 20;

const char* SectionName(char section)
{
    switch (section) {
    case '1': return "Enable/Disable User function keys";
    case '2': return "Enable/Disable ADIS control keys";
    case '3': return "Enable/Disable data keys";
    case '4': return "Enable/Disable shift keys";
    case '5': return "Enable/Disable lock keys";
    default: return "<Unknown Settings Subfunction>";
    }
}

// The four parameter bytes a function reads; there are no others to read.
const uint8_t* FourParameterBytes(const char* parameters)
{
    if (parameters == nullptr || parameters == reinterpret_cast<const char*>(1))
        throw std::invalid_argument("x\"AF\" function without its parameter block");
    return reinterpret_cast<const uint8_t*>(parameters);
}

} // namespace

// Only decodes the function block and its parameters. Nothing changes in the application until
// RunFunction is called, so a block that fails here has had no effect.
TAaConfigCommand::TAaConfigCommand(const uint8_t* function, const char* parameters)
{
    if (function == nullptr)
        throw std::invalid_argument("x\"AF\" call without a function block");
    switch (function[0]) {
    case kEnableKeys: {
        const uint8_t* p = FourParameterBytes(parameters);
        // The bytes are the switch, the section, the first code and the count. The bytes 1, '1',
        // 2, 3 enable codes 2, 3 and 4 of section '1'; a switch other than 1 disables them.
        const TAaKeySetting setting{static_cast<char>(p[1]), p[2], p[3], static_cast<uint8_t>(p[0] == 1)};
        m_request.emplace(*this, setting);
        m_name = SectionName(setting.Section);
        break;
    }
    // Functions 18 and 22 receive a name but neither a key request nor a function code.
    case 18: m_name = "Display character"; break;
    case 22: m_name = "Sound alarm"; break;
    case kGetInputKey:
        m_name = "Get input key";
        m_functionCode = kGetInputKey;
        break;
    case kSetTimeOut:
        m_name = "Set timeout";
        m_functionCode = kSetTimeOut;
        // All four parameter bytes form a single number here, while the key function reads them
        // one by one.
        m_timeOut = static_cast<int32_t>(AaReadWord(FourParameterBytes(parameters)));
        break;
    default: break;
    }
}

// Hands over the key request, if there is one, without a mode filter; the other functions have no
// opcode to show.
void TAaConfigCommand::ForEachOpcode(const TCallback& callback, TAaOpcodeHandlers*)
{
    if (m_request)
        callback(*m_request);
}

// Carries out what the constructor decoded: a key request changes the application's active keys, a
// time-out is stored in it, and an input key is fetched from the COBOL side into the control
// block.
void TAaConfigCommand::RunFunction(char* control, TAaApplication& app)
{
    if (m_request) {
        app.ApplyKeySetting(*this);
    } else if (m_functionCode == kGetInputKey) {
        // Without a control block there is nowhere for the key to go.
        if (control == nullptr)
            throw std::invalid_argument("\"Get input key\" without a control block");
        AaCobolSide().GetKey(control + kKeyBytes);
    } else if (m_functionCode == kSetTimeOut) {
        app.SetTimeOut(m_timeOut);
    }
}

std::unique_ptr<TAaCodeWrapper> AaMakeConfigCommand(const uint8_t* function, char* parameters)
{
    return std::make_unique<TAaConfigCommand>(function, parameters);
}

extern "C" void OaAdisConfig(const uint8_t* function, const char* parameters)
{
    AaGuardEntry("OaAdisConfig", [&] {
        TAaApplication& app = TAaAppRepository::Instance().GetCurrentApp();
        // No control block comes with this entry, so "Get input key" ends in the exception of
        // RunFunction; key settings and time-outs don't need one.
        TAaConfigCommand(function, parameters).RunFunction(nullptr, app);
    });
}
