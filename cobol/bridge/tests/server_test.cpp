// libcobol_app_api.so in the Apps folder of the real server: it lists no
// applications, so the server refuses it, and nothing else changes.
#include <server_process.h>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CobolAppApiInServer, IsRefusedWithoutHarm)
{
    server_test::TServerProcess server;
    server.AddHost(COBOL_APP_API_PATH);
    server.Start();
    const std::string startup = server.ReadUntil("Ombrel> ");
    EXPECT_NE(startup.find("Loaded Ombrels:\n\tHello\n\n"), std::string::npos) << startup;
    const std::string log = server.Log();
    // No factory class is recorded in the server's process.
    EXPECT_NE(log.find("\tcobol_app_host\tTMfAppFactory::Initialize()\tERROR\tcobol_app_host: DLL Load "
                       "(\"[executable]\") failed: Failed to create COBOL App Factory\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("\tERROR\tLoading application library \"libcobol_app_api.so\": Failed to load applications "
                       "from shared library (.dll or .dll): it does not export OmAppGetMaxAppNamesSize, "
                       "OmAppGetNumAppNames, OmAppGetAppName"),
              std::string::npos)
        << log;
    server.Send("quit\n");
    EXPECT_EQ(server.Wait(), 0);
}

} // namespace
