// An x"AF" call: a function block whose first byte is the function number and
// a parameter block read only at the offsets that function defines.
#pragma once

#include "adis/AaCodeWrapper.h"

#include <cstdint>
#include <optional>

class TAaConfigCommand final : public TAaCodeWrapper {
public:
    static constexpr int32_t kEnableKeys = 1;
    static constexpr int32_t kGetInputKey = 26;
    static constexpr int32_t kSetTimeOut = 70;

    // A parameter block of address 0 or 1 is none; a function that reads it then fails.
    TAaConfigCommand(const uint8_t* function, const char* parameters);

    uint32_t GetOpcodeCount() const override { return m_request ? 1 : 0; }
    int32_t GetMode() const override { return kModeFunction; }
    void ForEachOpcode(const TCallback& callback, TAaOpcodeHandlers* handlers) override;
    // `control` may be null only for functions that answer nothing.
    void RunFunction(char* control, TAaApplication& app) override;
    bool Contains(const uint8_t*, std::size_t) const override { return false; }

    const char* Name() const { return m_name; }
    // The enable/disable-keys request, or null for other functions.
    const TAaOpcodeWrapper* KeySetting() const { return m_request ? &*m_request : nullptr; }
    int32_t FunctionCode() const { return m_functionCode; }
    int32_t TimeOut() const { return m_timeOut; }

private:
    const char* m_name = "Unknown";
    std::optional<TAaOpcodeWrapper> m_request;
    int32_t m_functionCode = 0;
    int32_t m_timeOut = 0;
};
