// The engine's trace file "adisout.<pid>.log", its memory dump, the assertion that
// ends a call on a broken invariant, and the text trimming the entries share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

// printf-style; nothing is formatted while the log is switched off. A line
// longer than 4,999 characters is cut there.
void AaLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "Dumping: <title>, <address>, <length>" and a byte row and a character row.
void AaLogDump(const char* title, const void* address, std::size_t length);
// The same rows for `bytes`, shown as if they lay at `address`.
void AaLogDumpBytes(const char* title, const void* address, std::string_view bytes);

// This process's trace file, "adisout.<pid>.log" in the working folder: each
// served program writes its own, and no other process empties it.
std::string AaLogPath();

void AaLogSetEnabled(bool on);
bool AaLogIsEnabled();
// The next line starts the file again with its banner, as a new process does.
void AaLogRestart();

// A broken invariant or damaged screen code. The assertion line is already in
// the log; the exported entry that catches it ends the call.
class TAaAssertFailure : public std::exception {
public:
    const char* what() const noexcept override { return "engine assertion"; }
};

// One checked condition: the source name, line and expression the log shows.
struct TAaCheck {
    const char* Source;
    int Line;
    const char* Expression;
};

// Logs "ASSERT in <source> at line <n>\nExpression: <expr>\n" and throws.
[[noreturn]] void AaAssertFailed(const TAaCheck& check);
inline void AaAssert(bool condition, const TAaCheck& check)
{
    if (!condition)
        AaAssertFailed(check);
}

// The text between leading and trailing blanks, reading at most `max`
// characters and stopping at a NUL.
std::string AaTrimText(const char* text, std::size_t max);

// The checks of the engine, in one place so that their lines stay fixed.
namespace aa_check {
inline constexpr TAaCheck kWrapper{"AaAdisApi", 61, "wrapper != NULL"};
inline constexpr TAaCheck kSingle{"OmbrelsAdis", 112, "NULL != single"};
inline constexpr TAaCheck kKeyType{"AaAdisApi", 38,
    "keyType == TAaAdisReturnKeyTag::kKeyTypeNormal || keyType == TAaAdisReturnKeyTag::kKeyTypeUserFunction || "
    "keyType == TAaAdisReturnKeyTag::kKeyTypeAdis || keyType == TAaAdisReturnKeyTag::kKeyTypeData"};
inline constexpr TAaCheck kBlockMode{"AaCodeWrapper", 95, "(m_mode & 0x3) != 3"};
inline constexpr TAaCheck kNoOperation{"AaCodeWrapper", 47, "false"};
inline constexpr TAaCheck kUnknownOpcode{"AaOpcodeWrapper", 213, "false"};
inline constexpr TAaCheck kStoreOwnText{"AaField", 88, "m_dataBuffer == NULL"};
inline constexpr TAaCheck kImageTag{"AaScreen", 144, "tag == m_imageFields[0]"};
inline constexpr TAaCheck kChoiceTag{"AaScreen", 150, "tag == m_choiceFields[0]"};
inline constexpr TAaCheck kCompositeAddLabel{"AaScreen", 254, "false"};
inline constexpr TAaCheck kCompositeAddField{"AaScreen", 258, "false"};
inline constexpr TAaCheck kCompositeAddImage{"AaScreen", 262, "false"};
inline constexpr TAaCheck kCompositeAddChoice{"AaScreen", 266, "false"};
inline constexpr TAaCheck kCompositeAddPanel{"AaScreen", 270, "false"};
inline constexpr TAaCheck kCompositeLoad{"AaScreen", 277, "false"};
inline constexpr TAaCheck kCompositeImageTag{"AaScreen", 283, "false"};
inline constexpr TAaCheck kCompositeChoiceTag{"AaScreen", 289, "false"};
inline constexpr TAaCheck kCompositeStore{"AaScreen", 293, "false"};
inline constexpr TAaCheck kCurrentApp{"AaAppRepository", 314, "app != NULL"};
inline constexpr TAaCheck kGetApp{"AaAppRepository", 321, "app != NULL"};
// Damaged code: what the run time handed over contradicts itself.
inline constexpr TAaCheck kStreamOverrun{"AaCodeWrapper", 131, "offset + size <= m_length"};
inline constexpr TAaCheck kBlockRange{"AaCodeWrapper", 74, "first <= end"};
inline constexpr TAaCheck kCodeOverrun{"AaOpcodeWrapper", 168, "text inside the code"};
inline constexpr TAaCheck kPictureOverrun{"AaOpcodeWrapper", 188, "picture inside the code"};
} // namespace aa_check
