// The README's database user manager example, taken from the README and run as
// it stands against the binary's private PostgreSQL cluster and the real
// server, into which a client then logs in.
#include "PgCluster.h"
#include "server_process.h"

#include <omtest/ScriptedClient.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using omtest::TClientTickets;
using omtest::TLines;
using server_test::TScopedEnvironment;

constexpr char kHeading[] = "## Users and passwords";

// The indented blocks of the README's section, indentation removed.
std::vector<std::string> ReadmeBlocks()
{
    std::ifstream readme(README_PATH);
    std::vector<std::string> blocks;
    std::string line, block;
    bool inSection = false;
    while (std::getline(readme, line)) {
        if (line.rfind("## ", 0) == 0) {
            inSection = line == kHeading;
        } else if (inSection && line.rfind("    ", 0) == 0) {
            block += line.substr(4) + "\n";
        } else if (inSection && !block.empty() && !line.empty()) {
            blocks.push_back(block);
            block.clear();
        } else if (inSection && !block.empty()) {
            block += "\n";
        }
    }
    return blocks;
}

bool HasLine(const TLines& lines, const std::string& start)
{
    for (const std::string& line : lines)
        if (line.rfind(start, 0) == 0)
            return true;
    return false;
}

TEST(ReadmeUserDb, TheReadmesExampleLogsAliceIn)
{
    PgCluster& pg = TestCluster();
    const std::vector<std::string> blocks = ReadmeBlocks();
    ASSERT_GE(blocks.size(), 2u);
    const std::string& commands = blocks[0];
    const std::string& registry = blocks[1];
    ASSERT_NE(commands.find("psql"), std::string::npos) << commands;
    ASSERT_NE(registry.find("\"UserManager\"=\"user_db.so\""), std::string::npos) << registry;

    server_test::TServerProcess server(registry);
    std::ofstream(server.Dir() + "/commands.sh") << commands;
    // The shell of a database superuser on the cluster's machine.
    const std::string command = "cd '" + server.Dir() + "' && OMBREL_BUILD='" OMBREL_BUILD "' OMBREL_RUN='" +
                                server.Dir() + "' PGHOST='" + pg.Dir() + "' PGPORT=5432 PGUSER=postgres PGPASSWORD='" +
                                pg.SuperPassword() + "' sh -e commands.sh > said.txt 2>&1";
    const int status = std::system(command.c_str());
    std::stringstream said;
    said << std::ifstream(server.Dir() + "/said.txt").rdbuf();
    ASSERT_EQ(status, 0) << commands << said.str();

    // The environment the README starts the server in; the service names no
    // host, so libpq's PGHOST finds the cluster.
    const TScopedEnvironment services("PGSERVICEFILE", server.Dir() + "/pg_service.conf");
    const TScopedEnvironment host("PGHOST", pg.Dir());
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
