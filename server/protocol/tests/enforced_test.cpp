// The threading-model check with enforcement on. The setting is read once per
// process, so this program turns it on for all of its tests: a registry file
// with SessionManager\EnforceThreadingModel "1", the configuration singleton
// and the system log are set up before the first test.
#include "ProtocolTestSupport.h"

#include "om/Configuration.h"
#include "om/Exceptions.h"
#include "om/Singleton.h"
#include "om/ThreadRecord.h"

#include <gmock/gmock.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// Packets are written to from the thread their record is bound to, from other threads and with no
// binding at all, and the tests compare the exceptions, the log entries and the text that reaches
// the sink. The environment fills GSandbox before the tests, and its log keeps growing from test
// to test. LoggedBy therefore measures the growth around one callable. EnforcedBound gives each of
// its tests a new sink, record and packet, so they share just the sandbox and the process-wide
// singletons.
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
        // The registry text has to be in place before the configuration starts, so the sandbox is
        // created before the singleton manager.
        GSandbox = new TLogSandbox("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\SessionManager]\n"
                                   "\"EnforceThreadingModel\"=\"1\"\n");
        TOmSingletonManager::Create({}, OmMakeDelegate(&CreateConfiguration), {}, {}, 1);
    }
    void TearDown() override
    {
        // The platform is stopped while the sandbox with its registry file and log still exists.
        OmPlatformStop();
        delete GSandbox;
    }
};

// Registered during static initialisation, before the tests run; GoogleTest takes ownership of the
// object.
const auto* const GEnvironment = ::testing::AddGlobalTestEnvironment(new TEnforcedEnvironment);

// The log entries written while `run` runs.
std::vector<std::string> LoggedBy(const std::function<void()>& run)
{
    const size_t before = GSandbox->Entries().size();
    run();
    // Both iterators below must come from one vector, hence the local.
    std::vector<std::string> entries = GSandbox->Entries();
    return {entries.begin() + static_cast<std::ptrdiff_t>(before), entries.end()};
}

// A packet whose record ("Demo", "bob") is bound to the test's thread.
class EnforcedBound : public ::testing::Test {
protected:
    EnforcedBound()
    {
        record->SetNames("Demo", "bob", "S1");
        record->Bind();
    }

    // Order matters: the packet is built from the sink and the record and, declared last, is
    // destroyed before them.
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
    const auto logged = LoggedBy([&] { EXPECT_THROW(packet->CloseWorkingDialog(), EExLogic); });
    // The refused write logs two entries, the violation and then the protocol line it tried to
    // write.
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_THAT(logged[0], HasSubstr("<unknown>|ERROR|Application <unknown> (user: <none>) violating threading model: "
                                     "session <none> written by a thread that runs no application's call"));
    EXPECT_EQ(logged[1], "<unknown>|ERROR|Offending protocol: \"ClWrkDlg\"");
    EXPECT_THROW(packet->SendPacket(), EExLogic);
    EXPECT_THAT(sink.Texts(), IsEmpty());
}

TEST_F(EnforcedBound, BoundThreadWritesAndUnbindRefusesIt)
{
    EXPECT_THAT(LoggedBy([&] { packet->SetPollTime(1); }), IsEmpty());
    record->Unbind();
    EXPECT_EQ(record->BoundThread(), 0u);
    // The refused 2 leaves no trace, while PT:1 and PT:3 still go out together.
    EXPECT_THROW(packet->SetPollTime(2), EExLogic);
    record->Bind();
    packet->SetPollTime(3);
    packet->SendPacket();
    EXPECT_THAT(sink.Texts(), ElementsAre("PT:1\nPT:3\n::END\n"));
}

// The writer is told, with the session it wrote into; the session's own
// thread sends what it wrote, and its client hears nothing of the refusal.
TEST_F(EnforcedBound, AnotherThreadsWritesAndSendsAreRefusedToItAlone)
{
    packet->SetPollTime(1);
    std::string message;
    const auto logged = LoggedBy([&] {
        // The exception is caught inside the thread, because one that left it would end the
        // process. The join completes message and the log before they are read.
        std::thread([&] {
            try {
                packet->SendPacket();
            } catch (const EExLogic& e) {
                message = e.Message();
            }
        }).join();
    });
    EXPECT_EQ(message, "Threading model: a write into session S1 of the application Demo from a thread that does not "
                       "run it was refused");
    // The refused send logs one entry, without a protocol line, and PT:1 stays buffered for the
    // owner's later send.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_THAT(logged[0], HasSubstr("Demo|ERROR|Application Demo (user: bob) violating threading model: session S1 "
                                     "written by a thread that runs no application's call (thread "));
    packet->SetPollTime(2);
    packet->SendPacket();
    EXPECT_THAT(sink.Texts(), ElementsAre("PT:1\nPT:2\n::END\n"));
}

TEST_F(EnforcedBound, ManyOffendingThreadsLeaveTheSessionsLinesWhole)
{
    std::atomic<int> refusals{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // Four threads with 20 attempts each give the 80 refusals expected below.
            for (int i = 0; i < 20; ++i) {
                try {
                    packet->SendAuthTicket("secret");
                } catch (const EExLogic&) {
                    ++refusals;
                }
            }
        });
    for (int i = 0; i < 20; ++i)
        packet->SetComponentValue("W", "C", ("v" + std::to_string(i)).c_str(), 0, 1);
    for (std::thread& thread : threads)
        thread.join();
    packet->SendPacket();
    EXPECT_EQ(refusals.load(), 80);
    // The first line names window W and the other 19 leave it empty, so a refused write that
    // disturbed the remembered window would show here.
    std::string expected = "Y:W:C:0:v0\n";
    for (int i = 1; i < 20; ++i)
        expected += "Y::C:0:v" + std::to_string(i) + "\n";
    EXPECT_THAT(sink.Texts(), ElementsAre(expected + "::END\n"));
}

}  // namespace
