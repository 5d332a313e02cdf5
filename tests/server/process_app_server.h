// A test's real server with the process host on a free port, serving an
// application program that the host starts from ProcessAppsDebug/.
#pragma once

#include "server_process.h"

#include <omtest/ScriptedClient.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace server_test {

// How long a test waits for a served program's next response: its run time
// starts and ends slowly under a sanitizer on a loaded machine.
constexpr int kProgramWaitMs = 30000;

// Environment variables: names and values.
using TEnvironment = std::vector<std::pair<std::string, std::string>>;

// The environment of a program that cobc built. The run time's stack trace
// is off: the process host ends a program whose session has ended with
// SIGTERM, and the trace would walk a module chain that the program's entry
// on the application thread has made circular. Under a sanitizer its run
// time is preloaded, as the program was built without one.
TEnvironment CobolProgramEnvironment();

// Copies `program` to <dir>/ProcessAppsDebug/<application>.exe, where the
// process host starts it, and `files` into `dir`; answers the copy's path.
std::string LayOutProcessApp(const std::string& dir, const std::string& program, const std::string& application,
                             const std::vector<std::string>& files = {});

// The traces that the screen engine and its bridge write in a program's folder,
// one file per process, joined.
std::string EngineLog(const std::string& dir);
// Waits until the bridge has shown `count` accepts of the programs in `dir`,
// as its trace says: a key or a click that comes before ends no accept.
bool AcceptsShown(const std::string& dir, std::size_t count);

// What the application's programs wrote on their standard output and error:
// the files <dir>/logs/process/<application>.*.log in the order of their
// names (start time, then pid).
std::string ProgramOutput(const std::string& dir, const std::string& application);

class ProcessAppServer : public ::testing::Test {
protected:
    // The server, not started yet: the process host's settings and then
    // `settings`, and the application's program laid out with `files`.
    void LayOut(const std::string& program, const std::string& application,
                const std::vector<std::string>& files = {}, const std::string& settings = "");
    // Starts the server with `environment` set for the programs it starts,
    // and waits for its prompt.
    void StartServer(const TEnvironment& environment = {});
    // Quits the server, which ends with 0.
    void TearDown() override;
    void Connect(omtest::TScriptedClient& client);
    // Connects the client, makes its session with the application and sends Start.
    void StartSession(omtest::TScriptedClient& client);
    std::string EngineLog() const { return server_test::EngineLog(Server->Dir()); }
    bool AcceptsShown(std::size_t count) const { return server_test::AcceptsShown(Server->Dir(), count); }
    std::string ProgramOutput() const { return server_test::ProgramOutput(Server->Dir(), Application); }

    std::unique_ptr<TServerProcess> Server;
    std::string Application;
    std::string Program;
};

}  // namespace server_test
