// The operator's guide's database user manager example, taken from the guide and run as
// it stands, each block by the user it names, against the binary's private
// PostgreSQL cluster and the real server, started in the environment of the
// README's systemd unit, into which a client then logs in.
#include "PgCluster.h"
#include "server_process.h"

#include <omtest/ScriptedClient.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using omtest::TClientTickets;
using omtest::TLines;
using server_test::TScopedEnvironment;

constexpr char kHeading[] = "## Users and passwords";
// The folder of the README's systemd unit, which the example's OMBREL_RUN is.
constexpr char kUnitFolder[] = "/srv/ombrel";

// A block of the guide (fenced, or indented with its indentation removed),
// with the prose before it.
struct Block {
    std::string Prose;
    std::string Text;
};

std::vector<std::string> ReadmeLines()
{
    std::ifstream readme(GUIDE_PATH);
    std::vector<std::string> lines;
    for (std::string line; std::getline(readme, line);)
        lines.push_back(line);
    return lines;
}

// The blocks of the database section.
std::vector<Block> ReadmeBlocks()
{
    std::vector<Block> blocks;
    Block next;
    bool inSection = false, inBlock = false, inFence = false;
    for (const std::string& line : ReadmeLines()) {
        if (line.rfind("## ", 0) == 0) {
            inSection = line == kHeading;
        } else if (!inSection) {
        } else if (line.rfind("```", 0) == 0) {
            inFence = !inFence;
            inBlock = true;
        } else if (inFence) {
            next.Text += line + "\n";
        } else if (line.rfind("    ", 0) == 0) {
            next.Text += line.substr(4) + "\n";
            inBlock = true;
        } else if (line.empty()) {
            if (inBlock)
                next.Text += "\n";
        } else {
            if (inBlock)
                blocks.push_back(std::exchange(next, Block{}));
            inBlock = false;
            next.Prose += line + " ";  // one line, as a phrase may be broken across lines
        }
    }
    return blocks;
}

// The unit's Environment= settings, its folder standing for `dir`.
std::vector<std::pair<std::string, std::string>> UnitEnvironment(const std::string& dir)
{
    std::vector<std::pair<std::string, std::string>> settings;
    const std::string key = "Environment=";
    for (std::string line : ReadmeLines()) {
        line.erase(0, line.find_first_not_of(' '));
        if (line.rfind(key, 0) != 0)
            continue;
        std::string value = line.substr(key.size());
        for (size_t at; (at = value.find(kUnitFolder)) != std::string::npos;)
            value.replace(at, std::string(kUnitFolder).size(), dir);
        const size_t equals = value.find('=');
        settings.emplace_back(value.substr(0, equals), value.substr(equals + 1));
    }
    return settings;
}

std::string Quoted(const std::string& text)
{
    return "'" + text + "'";
}

std::string ReadFile(const std::string& path)
{
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

bool HasLine(const TLines& lines, const std::string& start)
{
    for (const std::string& line : lines)
        if (line.rfind(start, 0) == 0)
            return true;
    return false;
}

TEST(ReadmeUserDb, TheReadmesExampleRunByTheUsersItNamesLogsAliceIn)
{
    PgCluster& pg = TestCluster();
    // The shell blocks, then the registry's.
    std::vector<Block> blocks = ReadmeBlocks();
    const auto registryBlock = std::find_if(blocks.begin(), blocks.end(), [](const Block& block) {
        return block.Text.starts_with("[HKEY_LOCAL_MACHINE");
    });
    ASSERT_NE(registryBlock, blocks.end());
    const std::string registry = registryBlock->Text;
    blocks.erase(registryBlock, blocks.end());
    ASSERT_NE(registry.find("\"UserManager\"=\"user_db.so\""), std::string::npos) << registry;

    server_test::TServerProcess server(registry);
    // The database superuser's shell (`sudo -u postgres sh`) gets none of the
    // caller's variables; those given here stand for the machine's own
    // database, which it would reach through its default socket.
    char shared[] = "/tmp/readme-userdb.XXXXXX";
    ASSERT_NE(mkdtemp(shared), nullptr);
    const std::unique_ptr<char, void (*)(char*)> removed(shared, [](char* dir) { std::filesystem::remove_all(dir); });
    ASSERT_EQ(chmod(shared, 0755), 0);
    bool ranPsql = false;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const Block& block = blocks[i];
        // Only root can become postgres; another caller runs its block itself.
        const bool postgres = block.Prose.find("`sudo -u postgres sh`") != std::string::npos;
        const std::string become = geteuid() == 0 ? "runuser -u postgres -- " : "";
        const std::string script = std::string(shared) + "/commands" + std::to_string(i) + ".sh";
        std::ofstream(script) << block.Text;
        ASSERT_EQ(chmod(script.c_str(), 0644), 0);
        ranPsql = ranPsql || block.Text.find("psql") != std::string::npos;
        const std::string command =
            postgres ? "cd " + Quoted(shared) + " && " + become + "env -i PATH=/usr/bin:/bin PGHOST=" +
                           Quoted(pg.Dir()) + " PGPORT=5432 PGPASSWORD=" + Quoted(pg.SuperPassword()) + " sh -e " +
                           Quoted(script)
                     : "cd " + Quoted(server.Dir()) + " && OMBREL_BUILD=" + Quoted(OMBREL_BUILD) +
                           " OMBREL_RUN=" + Quoted(server.Dir()) + " sh -e " + Quoted(script);
        const int status = std::system((command + " > " + Quoted(std::string(shared) + "/said.txt") + " 2>&1").c_str());
        ASSERT_EQ(status, 0) << (postgres ? "as postgres:\n" : "as the server's user:\n") << block.Text
                             << ReadFile(std::string(shared) + "/said.txt");
    }
    ASSERT_TRUE(ranPsql);

    // The server's environment is the unit's; the service names no host, so
    // libpq's PGHOST finds the cluster as the machine's default socket.
    const TScopedEnvironment host("PGHOST", pg.Dir());
    ::unsetenv("PGSERVICEFILE");
    for (const auto& [name, value] : UnitEnvironment(server.Dir()))
        ::setenv(name.c_str(), value.c_str(), 1);
    server.Start();
    server.ReadUntil(server_test::kPrompt);

    omtest::TScriptedClient client;
    ASSERT_TRUE(client.Connect(server.Port()));
    const TLines issued = client.RequestGroup({"CV|ClientForms|UTF-8,ASCII", "CV|ClientProtocol|10007",
                                               "CV|AppName|Hello", "CV|AuthUserName|alice", "FPSHAKE"});
    std::string ticket;
    for (const std::string& line : issued)
        if (line.rfind("ATKT:", 0) == 0)
            ticket = line.substr(5);
    ASSERT_NE(ticket, "") << testing::PrintToString(issued) << server.Log();
    EXPECT_EQ(TClientTickets::AnswerTicket(ticket, "not her password"), "");
    const std::string answer = TClientTickets::AnswerTicket(ticket, "wonderland");
    ASSERT_NE(answer, "");
    const TLines reply = client.RequestGroup({"CV|AuthTicket|" + answer, "FPSHAKE"});
    EXPECT_TRUE(HasLine(reply, "SessionId:")) << testing::PrintToString(reply) << server.Log();
    client.Close();
    server.Send("Quit\n");
    EXPECT_EQ(server.Wait(), 0);
}

}  // namespace
