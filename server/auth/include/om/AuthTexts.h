// The texts of user authentication: settings, messages and log lines.
#pragma once

namespace authtexts {

// Registry section of the five shared secrets, with their names and defaults.
inline constexpr char kSection[] = "Authentication";
inline constexpr char kTicketPassword[] = "TicketPassword";
inline constexpr char kTicketPasswordDefault[] = "HrvTqoZelmWapd";
inline constexpr char kClientPasswordKey[] = "ClientPasswordKey";
inline constexpr char kClientPasswordKeyDefault[] = "k7Rm2xQ9b";
inline constexpr char kServerProofText[] = "ServerProofText";
inline constexpr char kServerProofTextDefault[] = "TzuvQmerAx";
// OmDecryptClientPassword compares both markers byte for byte with the decrypted text, so client
// and server must hold equal values or every encrypted password is refused.
inline constexpr char kPasswordPrefix[] = "PasswordPrefix";
inline constexpr char kPasswordPrefixDefault[] = "MqlorBesWitAn";
inline constexpr char kPasswordSuffix[] = "PasswordSuffix";
inline constexpr char kPasswordSuffixDefault[] = "#Vo.rig!Kel-Pux?";

// Per-application settings.
inline constexpr char kWindowsAuth[] = "WindowsAuth";
// Read with an empty default; an empty value makes OmPunchTicket answer false before any request
// goes out.
inline constexpr char kPunchTicketUrl[] = "PunchTicketUrl";

// The attribute of the client's Windows token.
inline constexpr char kWindowsAuthContext[] = "WindowsAuthContext";

// Shared by three failures: no random bytes, no ticket from the library, and a server proof that
// could not be encrypted. The text alone does not tell them apart.
inline constexpr char kFailedToCreateTicket[] = "Failed to create ticket";
// One text for every refused ticket, whether its encoding, user, nonce or age was wrong, so the
// client does not learn which check failed.
inline constexpr char kIncorrectPassword[] = "Incorrect password for user";
inline constexpr char kNotRegistered[] = " is not registered";
inline constexpr char kUnknownFailure[] = "Unknown failure authenticating user and password";
inline constexpr char kOpenSessionCategory[] = "TOmOpenSession";
inline constexpr char kDecryptFailed[] =
    "PerformUserManagerAuthentication: Failed to decrypt password from client.  Ensure Ombrels protocol "
    "version is at least 0x010016.";
inline constexpr char kTicketInvalid[] = "MsgBox:Error:The authentication ticket is invalid.";
inline constexpr char kTicketExpired[] =
    "MsgBox:Error:The authentication ticket is expired.\nTry refreshing the page and trying again.";
inline constexpr char kWindowsTokenPrefix[] = "WINAUTH/";

// The ticket punch.
inline constexpr char kPunchUserAgent[] = "Seepline/2.0";
// The question mark opens the query, so the configured address is expected to bring none of its
// own.
inline constexpr char kPunchUserParameter[] = "?user=";
inline constexpr char kPunchIdParameter[] = "&id=";

// The security package and the Windows authenticator's error lines.
inline constexpr char kNtlmPackage[] = "NTLM";
// The lines with a single %u get one uint32_t as their argument, so a changed conversion must be
// matched at the SetError or Succeeded call that uses it.
inline constexpr char kCouldNotLoadDll[] = "Couldn't load dll: %u\n";
inline constexpr char kNoInitRoutine[] = "Couldn't get sec init routine: %u\n";
inline constexpr char kCouldNotInitPackage[] = "Couldn't init package\n";
// Takes the package name and then the status, so it goes to SetError directly: Succeeded supplies
// only the status.
inline constexpr char kCouldNotQueryPackage[] = "Couldn't query package info for %s, error %u\n";
inline constexpr char kAcquireFailed[] = "AcquireCreds failed: %u\n";
inline constexpr char kInitContextFailed[] = "init context failed: %u\n";
inline constexpr char kCompleteNotSupported[] = "Complete not supported.\n";
inline constexpr char kCompleteFailed[] = "complete failed: %u\n";
inline constexpr char kImpersonateFailed[] = "Impersonate failed: %u\n";
inline constexpr char kRevertFailed[] = "Revert failed: %u\n";

}  // namespace authtexts
