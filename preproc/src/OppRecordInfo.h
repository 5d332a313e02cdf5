// The five-byte record-information block that travels with every record.
#pragma once

#include <array>
#include <cstdint>

namespace opp {

// Byte 0: status; bytes 1-2: main code (big-endian, low byte is the record
// kind); bytes 3-4: extra word (big-endian). Read and written byte by byte.
class OppRecordInfo {
public:
    static constexpr std::size_t kSize = 5;

    OppRecordInfo() = default;
    static OppRecordInfo FromBytes(const uint8_t* bytes) {
        OppRecordInfo info;
        for (std::size_t i = 0; i < kSize; ++i) info.bytes_[i] = bytes[i];
        return info;
    }
    // A block for a line the preprocessor makes: status 0, main = kind, extra 0.
    static OppRecordInfo Made(uint8_t kind) {
        OppRecordInfo info;
        info.SetMain(kind);
        return info;
    }

    void CopyTo(uint8_t* bytes) const {
        for (std::size_t i = 0; i < kSize; ++i) bytes[i] = bytes_[i];
    }

    uint8_t GetStatus() const { return bytes_[0]; }
    uint8_t GetMain() const { return bytes_[2]; }
    uint16_t GetMainWord() const { return Word(1); }
    uint16_t GetExtraWord() const { return Word(3); }
    void SetMainWord(uint16_t v) { SetWord(1, v); }
    void SetExtraWord(uint16_t v) { SetWord(3, v); }
    void SetMain(uint8_t kind) {
        bytes_[1] = 0;
        bytes_[2] = kind;
    }

    friend bool operator==(const OppRecordInfo&, const OppRecordInfo&) = default;

private:
    uint16_t Word(std::size_t at) const { return static_cast<uint16_t>(bytes_[at] << 8 | bytes_[at + 1]); }
    void SetWord(std::size_t at, uint16_t v) {
        bytes_[at] = static_cast<uint8_t>(v >> 8);
        bytes_[at + 1] = static_cast<uint8_t>(v & 0xFF);
    }

    std::array<uint8_t, kSize> bytes_{};
};

// Record kinds (the low byte of the main code).
inline constexpr uint8_t kKindEnd = 0;
inline constexpr uint8_t kKindSource = 1;
inline constexpr uint8_t kKindReplaced = 2;
inline constexpr uint8_t kKindError = 6;
// A message that does not stop the build; a line to list, not to compile.
inline constexpr uint8_t kKindWarning = 7;
inline constexpr uint8_t kKindSourceAlt = 32;

}  // namespace opp
