// The texts of the process host: log categories, messages and the tokens of
// the line protocol that it speaks with its application processes.
#pragma once

#include <cstddef>

namespace zt {

inline constexpr char FactoryCategory[] = "AppFactory";
inline constexpr char HostCategory[] = "process_host";
inline constexpr char LogName[] = "process_host";

// The folder of the applications, relative to the working directory.
inline constexpr char AppFolder[] = "./ProcessAppsDebug/";
// The program path names the folder without "./".
inline constexpr char ProgramFolder[] = "ProcessAppsDebug/";
inline constexpr char NoApps[] = "- No Process Apps -";
inline constexpr char DllHost[] = "dll_host";
inline constexpr char Form[] = "UTF-8";
inline constexpr int MinNameSize = 100;

// What a program of the folder needs before it is served.
inline constexpr char NotExecutable[] = " is not executable, so it is not served: run chmod +x ";
inline constexpr char AndRestart[] = " and restart the server";
inline constexpr char AddedAfterStart[] =
    " was added after the server started: restart the server to serve the application ";
inline constexpr char LibraryLoadFailed[] = "Shared library (.dll or .dll) (%s) load failed.";
inline constexpr char LibraryListFailed[] = "Failed to load applications from shared library (.dll or .dll)";

inline constexpr char SocketsFailed[] = "Network error initializing sockets.";
inline constexpr char NotStarted[] = "Process did not start: ";
inline constexpr char LostConnection[] = "Lost connection to application";
inline constexpr char ThrowLine[] = "TZtProcess::Throw: %s\n";
inline constexpr char DeathLine[] = "TZtApplication::Unexpected process death!\n";
inline constexpr char DeathReport[] = "Process Failure.  The host process on the server has failed.  Please restart.";
// Between the report and the program's last error line, when it has one.
inline constexpr char ErrorAfter[] = "  ";
inline constexpr char ProcessEnded[] = "Process of application ";
inline constexpr char Died[] = " died: ";
inline constexpr char DiedUnconnected[] = " died before it connected back: ";
inline constexpr char LastError[] = "; its last error line: ";
inline constexpr char WaitFailed[] = "Cannot wait on the application processes, their ends are noticed late: ";

// The programs' output files: <Logs\LogDir>/process/<application>.<start>.<pid>.log.
inline constexpr char LogSection[] = "Logs";
inline constexpr char LogDirKey[] = "LogDir";
inline constexpr char DefaultLogDir[] = "../logs";
inline constexpr char OutputFolder[] = "process";
inline constexpr char OutputLogFailed[] = "Cannot make the output file of a program, its output is dropped: ";

inline constexpr char IdToken[] = "ZELID:";
inline constexpr char KeepAliveToken[] = "ZEL:KEEPALIVE";
inline constexpr char AliveToken[] = "ZEL:ALIVE";
inline constexpr char ExitToken[] = "ZEL:EXIT";
inline constexpr char PollTimeToken[] = "PT:";

// Whether the text begins with the token.
template <std::size_t N>
bool StartsWith(const char* text, const char (&token)[N])
{
    for (std::size_t i = 0; i + 1 < N; ++i)
        if (text[i] != token[i])
            return false;
    return true;
}

}  // namespace zt
