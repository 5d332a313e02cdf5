// Fixed texts of the protocol writer other than the command tokens.
#pragma once

#include <cstdint>

namespace om::protocol {

// Closes a transmission; closes the reply to a whole client request.
inline constexpr char kEnd[] = "::END\n";
inline constexpr char kEndResponse[] = "::ENDRESPONSE\n";
inline constexpr char kEndOfFields[] = "END_OF_FIELDS\n";

// Log texts.
inline constexpr char kReleasedWithoutSend[] = "Protocol packet released without send";
inline constexpr char kOffendingProtocol[] = "Offending protocol: ";
inline constexpr char kUnknownApplication[] = "<unknown>";

// Settings of the threading-model check.
inline constexpr char kThreadingSection[] = "SessionManager";
inline constexpr char kThreadingKey[] = "EnforceThreadingModel";

// Protocol versions, (major << 16) | minor.
inline constexpr uint32_t kInitialVersion = 0x10001;  // 1.1
inline constexpr uint32_t kEscapingVersion = 0x10007; // 1.7: backslash escapes

}  // namespace om::protocol
