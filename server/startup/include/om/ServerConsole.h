// The server's console: reads commands from standard input (letter case does
// not matter) and answers on standard output until the quit flag is set. The
// control socket (om/ControlSocket.h) runs the same commands and more.
#pragma once

#include <string>

// Prompts, reads and runs commands while the quit flag is clear.
void OmConsoleLoop();

// The commands; true ends the console loop.
bool OmCmdListApplications();
bool OmCmdHelp();
bool OmCmdPort();
bool OmCmdUserCount();
bool OmCmdStats();
// Runs the server's shutdown on this thread.
bool OmCmdQuit();

// What a command writes, and whether it ends the console.
struct TOmCommandAnswer {
    bool Known = true;
    bool Failed = false;
    bool Quit = false;
    std::string Text;
};
// Runs a command line, its words after the command's name as its arguments;
// `control` adds the control socket's own commands (sessions, end, message).
TOmCommandAnswer OmRunCommand(const std::string& line, bool control);

// Whether the command's name (any letter case) stops the server.
bool OmIsQuitCommand(const std::string& name);

// Set once, as the last step of the shutdown; never cleared.
void OmSetConsoleQuit();
