// The server's console: reads commands from standard input (letter case does
// not matter) and answers on standard output until the quit flag is set.
#pragma once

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

// Set once, as the last step of the shutdown; never cleared.
void OmSetConsoleQuit();
