// The texts of the application framework: what it shows the user and what it
// writes to the system log.
#pragma once

namespace om::framework {

// Where the user gets a newer client; follows every upgrade message.
inline constexpr char UpgradeHint[] = "Ask your system administrator for the latest version of Ombrels.";
inline constexpr char UpgradeSkin[] =
    "MsgBox:Upgrade required:In order to change skin you must upgrade to the latest version of Ombrels.\n"
    "Ask your system administrator for the latest version of Ombrels.";
inline constexpr char UpgradeWebpage[] =
    "MsgBox:Upgrade required:In order to add this Ombrel to a webpage you must upgrade to the latest version of "
    "Ombrels.\nAsk your system administrator for the latest version of Ombrels.";
inline constexpr char UpgradePrint[] =
    "MsgBox:Upgrade required:In order to print you must upgrade to the latest version of Ombrels.\n"
    "Ask your system administrator for the latest version of Ombrels.";
inline constexpr char UpgradeStart[] =
    "MsgBox:Upgrade required:In order to start Ombrels from within a Ombrel you must upgrade to the latest "
    "version of Ombrels.\nAsk your system administrator for the latest version of Ombrels.";
// Prefix of the error dialog's stand-in for clients before 1.8.
inline constexpr char ErrorBoxPrefix[] = "MsgBox:Error:";
inline constexpr char DownloadTarget[] = "Download";

// The error dialog of a failed main window, and what the log adds.
inline constexpr char FatalText[] = "A fatal exception has occured in this Ombrel.";
inline constexpr char Terminating[] = "Terminating connection to client.";
// Log category of an application without the attribute "AppName".
inline constexpr char UnknownApp[] = "Unknown App";
inline constexpr char WindowsDisconnected[] = "Cannot create windows when disconnected";
inline constexpr char GridsDisconnected[] = "Cannot query grids when disconnected.";

inline constexpr char LogCategory[] = "OmbrelAppApi";
// Followed by the window's token.
inline constexpr char ClientBoundReached[] =
    "Client lines for unknown components or attributes are ignored from now on in window ";
inline constexpr char DropRequestIgnored[] = "Drop request handled in a default manner (i.e. ignored).";

}  // namespace om::framework
