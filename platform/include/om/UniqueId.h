// An identifier text made from a new GUID and the millisecond tick count.
#pragma once

#include <cstdint>
#include <string>

struct GUID;

class TOmUniqueId {
public:
    TOmUniqueId();
    const std::string& GetText() const noexcept { return FText; }

    // "%X%X%X%X-%X%X%X%X-%X%X%X%X" of Data1, Data2, Data3, the tick count's low
    // 16 bits and the eight Data4 bytes; no zero padding (at most 38 characters).
    static std::string Format(const GUID& guid, uint32_t tickCount);

private:
    std::string FText;
};
