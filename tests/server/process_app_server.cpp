/*
 * Runs a real server for a test, lets its process host start an application program, and reads
 * back the files those programs write. LayOut comes first, as it creates the server object whose
 * directory and port the other steps use; StartServer then launches it, and Connect or
 * StartSession brings in a client. TearDown asks the server to quit and checks its exit code. The
 * log functions keep no state: they reread the directory on every call, so a test can poll them
 * while programs still write.
 */
#include "process_app_server.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace server_test {

namespace fs = std::filesystem;

namespace {

// How long a server may take to show its prompt: it loads the process host,
// slowly on a loaded machine.
constexpr auto kStartLimit = std::chrono::seconds(30) * kSlowdown;

// The sanitizer run time this process runs with, "" without one.
std::string SanitizerRuntime()
{
    std::ifstream maps("/proc/self/maps");
    // A line of maps ends with the mapped file's path, and the columns before it hold no slash. So
    // "7f00-7f10 r-xp 0000 08:01 42 /usr/lib/libasan.so.8" matches "/libasan.so" and yields
    // "/usr/lib/libasan.so.8", version suffix included.
    for (std::string line; std::getline(maps, line);)
        for (const char* name : {"/libasan.so", "/libtsan.so"})
            if (line.find(name) != std::string::npos)
                return line.substr(line.find('/'));
    return "";
}

}  // namespace

TEnvironment CobolProgramEnvironment()
{
    TEnvironment environment{{"COB_STACKTRACE", "0"}};
    if (const std::string runtime = SanitizerRuntime(); !runtime.empty()) {
        environment.emplace_back("LD_PRELOAD", runtime);
        // The run unit's own allocations stay for the process's life.
        environment.emplace_back("ASAN_OPTIONS", "detect_leaks=0");
    }
    return environment;
}

std::string LayOutProcessApp(const std::string& dir, const std::string& program, const std::string& application,
                             const std::vector<std::string>& files)
{
    fs::create_directories(fs::path(dir) / "ProcessAppsDebug");
    const fs::path target = fs::path(dir) / "ProcessAppsDebug" / (application + ".exe");
    // Without copy options this throws if the target exists, so an application name can be laid
    // out only once per directory.
    fs::copy_file(program, target);
    for (const std::string& file : files)
        fs::copy_file(file, fs::path(dir) / fs::path(file).filename());
    return target.string();
}

std::string EngineLog(const std::string& dir)
{
    std::string all;
    // With an error code, a directory that can't be opened gives an empty loop, and so an empty
    // log, instead of an exception.
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("adisout.", 0) != 0 || !name.ends_with(".log"))
            continue;
        std::ifstream in(entry.path());
        all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return all;
}

bool AcceptsShown(const std::string& dir, std::size_t count)
{
    // The newline is part of the pattern, so a line still being written is not counted yet.
    constexpr std::string_view shown = "] Accept shown\n";
    return Eventually(
        [&] {
            const std::string log = EngineLog(dir);
            std::size_t seen = 0;
            // Counts over the whole trace, not since the last call: a test that has waited for 1
            // passes 2 for the next accept.
            for (std::size_t at = log.find(shown); at != std::string::npos; at = log.find(shown, at + 1))
                ++seen;
            return seen >= count;
        },
        std::chrono::seconds(kProgramWaitMs / 1000));
}

std::string ProgramOutput(const std::string& dir, const std::string& application)
{
    // The dot after the application's name in the filter below keeps "Demo" from also taking the
    // files of "Demo2".
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(fs::path(dir) / "logs" / "process", error))
        if (entry.path().filename().string().starts_with(application + ".") && entry.path().extension() == ".log")
            files.push_back(entry.path());
    // Named <application>.<start time>.<pid>.log.
    std::sort(files.begin(), files.end());
    std::string text;
    for (const fs::path& file : files) {
        std::ifstream in(file);
        text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return text;
}

void ProcessAppServer::LayOut(const std::string& program, const std::string& application,
                              const std::vector<std::string>& files, const std::string& settings)
{
    // The blank line ends the process host's section, so `settings` can open sections of its own.
    Server = std::make_unique<TServerProcess>(kSettingsRoot + "Apps\\process_host]\n\"Port\"=\"" +
                                              std::to_string(om_test::TestPort()) + "\"\n\n" + settings);
    Server->AddHost(PROCESS_HOST_PATH);
    Application = application;
    Program = LayOutProcessApp(Server->Dir(), program, application, files);
}

void ProcessAppServer::StartServer(const TEnvironment& environment)
{
    // The process host's programs inherit the server's environment.
    std::vector<std::pair<std::string, std::optional<std::string>>> kept;
    // An unset variable is kept as nullopt, apart from one set to an empty value, so that it is
    // unset again afterwards.
    for (const auto& [name, value] : environment) {
        const char* old = std::getenv(name.c_str());
        kept.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    // The variables must be set before this call and are put back before the wait for the prompt,
    // so the exception below leaves this process's environment restored.
    Server->Start();
    for (const auto& [name, value] : kept)
        value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    // The prompt comes once the port is open.
    const std::string seen = Server->ReadUntil(kPrompt, kStartLimit);
    if (!seen.ends_with(kPrompt))
        throw std::runtime_error("the server showed no prompt; it wrote:\n" + seen + "\nits log:\n" + Server->Log());
}

void ProcessAppServer::TearDown()
{
    // A test that ends before LayOut has no server to quit.
    if (!Server)
        return;
    Server->Send("quit\n");
    EXPECT_EQ(Server->Wait(), 0) << Server->Output() << Server->Log();
}

void ProcessAppServer::Connect(omtest::TScriptedClient& client)
{
    EXPECT_TRUE(client.Connect(static_cast<uint16_t>(Server->Port())));
}

void ProcessAppServer::StartSession(omtest::TScriptedClient& client)
{
    Connect(client);
    // The name must match the laid out program, hence LayOut's Application. The reply is not
    // checked here, and the response to Start is left for the caller to read.
    client.RequestGroup(omtest::DemoHandshake(Application, "22000", "UTF-8"));
    EXPECT_TRUE(client.SendLine("Start"));
}

}  // namespace server_test
