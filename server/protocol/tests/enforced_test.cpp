// The threading-model check with enforcement on. The setting is read once per
// process, so this program turns it on for all of its tests: a registry file
// with SessionManager\EnforceThreadingModel "1", the configuration singleton
// and the system log are set up before the first test.
#include "ProtocolTestSupport.h"

#include "om/Configuration.h"
#include "om/Singleton.h"
#include "om/ThreadRecord.h"

#include <gmock/gmock.h>

#include <functional>
#include <thread>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

TLogSandbox* GSandbox = nullptr;

void CreateConfiguration(uint8_t)
{
    TOmServerConfiguration* configuration = OmCreateServerConfiguration();
    TOmSingletonManager::Instance()->Register(OmServerConfigurationName, OmMakeSingletonEntry(configuration));
    configuration->Start();
}

class TEnforcedEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        GSandbox = new TLogSandbox("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\SessionManager]\n"
                                   "\"EnforceThreadingModel\"=\"1\"\n");
        TOmSingletonManager::Create({}, OmMakeDelegate(&CreateConfiguration), {}, {}, 1);
    }
    void TearDown() override
    {
        OmPlatformStop();
        delete GSandbox;
    }
};

const auto* const GEnvironment = ::testing::AddGlobalTestEnvironment(new TEnforcedEnvironment);

// The log entries written while `run` runs.
std::vector<std::string> LoggedBy(const std::function<void()>& run)
{
    const size_t before = GSandbox->Entries().size();
    run();
    std::vector<std::string> entries = GSandbox->Entries();
    return {entries.begin() + static_cast<std::ptrdiff_t>(before), entries.end()};
}

// A packet whose record ("Demo", "bob") is bound to the test's thread.
class EnforcedBound : public ::testing::Test {
protected:
    EnforcedBound()
    {
        record->SetNames("Demo", "bob");
        record->Bind();
    }

    TRecordingSink sink;
    TOmThreadRecordRef record = OmCreateThreadRecord();
    TPacketPtr packet = MakePacket(0x10007, sink.Delegate(), record);
};

TEST(Enforced, SettingIsOn)
{
    EXPECT_TRUE(OmIsThreadingModelEnforced());
}

TEST(Enforced, UnboundRecordRefusesEveryThread)
{
    TRecordingSink sink;
    TOmThreadRecordRef record = OmCreateThreadRecord();
    TPacketPtr packet = MakePacket(0x10007, sink.Delegate(), record);
    const auto logged = LoggedBy([&] { packet->CloseWorkingDialog(); });
    EXPECT_THAT(logged, ElementsAre("<unknown>|ERROR|Application <unknown> (user: <none>) violating threading model",
                                    "<unknown>|ERROR|Offending protocol: \"ClWrkDlg\""));
    EXPECT_TRUE(packet->IsBlocked());
    packet->SendPacket();
    EXPECT_THAT(sink.Texts(), ElementsAre("ShErrDlg:Application violated threading model. See OmbrelServer logs.\n"
                                          "::END\n"));
}

TEST_F(EnforcedBound, BoundThreadWritesAndUnbindRefusesIt)
{
    EXPECT_THAT(LoggedBy([&] { packet->SetPollTime(1); }), IsEmpty());
    record->Unbind();
    EXPECT_EQ(record->BoundThread(), 0u);
    packet->SetPollTime(2);
    record->Bind();
    packet->SetPollTime(3);
    packet->SendPacket();
    EXPECT_THAT(sink.Texts(), ElementsAre("PT:1\nShErrDlg:Application violated threading model. See OmbrelServer logs.\n"
                                          "::END\n"));
}

TEST_F(EnforcedBound, SendPacketFromAnotherThreadBlocksWithoutTheDialog)
{
    packet->SetPollTime(1);
    const auto logged = LoggedBy([&] { std::thread([&] { packet->SendPacket(); }).join(); });
    EXPECT_THAT(logged, ElementsAre("Demo|ERROR|Application Demo (user: bob) violating threading model"));
    EXPECT_TRUE(packet->IsBlocked());
    packet->SetPollTime(2);
    packet->SendPacket();
    EXPECT_THAT(sink.Texts(), ElementsAre("PT:1\n::END\n"));
}

TEST_F(EnforcedBound, ManyOffendingThreadsGiveOneDialog)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i)
                packet->SendAuthTicket("secret");
        });
    for (int i = 0; i < 20; ++i)
        packet->SetComponentValue("W", "C", "v", 0, 1);  // bound thread: written until the first refusal
    for (std::thread& thread : threads)
        thread.join();
    packet->SendPacket();
    const std::vector<std::string> texts = sink.Texts();
    ASSERT_EQ(texts.size(), 1u);
    const std::string dialog = "ShErrDlg:Application violated threading model. See OmbrelServer logs.\n";
    EXPECT_EQ(texts[0].find(dialog), texts[0].rfind(dialog));
    EXPECT_EQ(texts[0].substr(texts[0].size() - dialog.size() - 6), dialog + "::END\n");
    EXPECT_EQ(texts[0].find("secret"), std::string::npos);
}

}  // namespace
