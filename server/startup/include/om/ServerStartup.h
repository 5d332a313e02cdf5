// The server program's three steps for the runner: start-up, run (the
// console) and shutdown, and the program entry that hands them over.
#pragma once

inline constexpr char OmDefaultPort[] = "8194";
inline constexpr char OmProductLine[] = "Ombrel Server 3.00";

// Brings the platform up, opens the listening ports, loads the application
// hosts, starts the SNMP agent, the user-manager loader and the event queue.
// A failing step is logged and printed and ends the start-up; nothing escapes.
void OmServerStartup();
// The console loop; logs and prints what it throws.
void OmServerRun();
// Takes everything down in reverse order and sets the console's quit flag.
// Runs once per process; later calls return at once.
void OmServerShutdown();
// The program entry: runs the three steps through the runner; answers 0.
int OmServerMain(int argc, char* argv[]);
