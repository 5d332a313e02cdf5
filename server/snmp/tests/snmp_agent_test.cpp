/*
 * Runs the SNMP agent inside the test process and reads it from outside with net-snmp's
 * command-line tools, so what is compared is what a client would see. The two OID tests need no
 * fixture; the others share TAgentTest, which starts the platform first and the agent second and
 * takes them down in the reverse order. A typical test makes a node, hangs integer and text leaves
 * on it, changes them through their pointers and reads them back with GetValue or Walk. Every leaf
 * and node that a test holds is released by hand, because a leaf keeps its OID taken until then.
 */
#include "queue_platform.h"
#include "snmp_support.h"

#include "om/SnmpAgent.h"

#include <compat/registry.h>

#include <gtest/gtest.h>
#include <test_sandbox.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace snmp_support;

namespace {

// The leading dot matches the way the tools print OIDs under -On, which ValueOf relies on to find
// a line. OmNormaliseOid drops it, so the same constant serves for making nodes.
constexpr char kTestBase[] = ".1.3.6.1.4.1.32473.3.1.1.9";

// A private registry and log, the platform, and an agent on a free port.
class TAgentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder is a global of snmp_support that outlasts a test, so each test points it at
        // its own sandbox before a tool runs.
        SetToolStateDir(FSandbox.Dir() + "/tool");
    }
    void TearDown() override
    {
        // The flags let a test that started just the platform, or neither, end cleanly. The agent
        // goes before the platform it was started on.
        if (FAgentStarted)
            OmSnmpAgentStop();
        if (FPlatformStarted)
            OmPlatformStop();
    }

    void StartPlatform()
    {
        // The registry file has to be written and selected before the platform starts, since the
        // start reads its settings from it.
        queue_platform::WriteRegistry(FSandbox.RegFile(), FSandbox.Dir());
        compat::registry::UseFile(FSandbox.RegFile());
        queue_platform::Start(1);
        FPlatformStarted = true;
    }

    void StartAgent()
    {
        FPort = om_test::TestPort();
        OmSnmpAgentStart(FPort);
        FAgentStarted = true;
        // Waits until sysDescr.0 has a value, so that a test's first request does not meet an
        // agent still starting. A failed ASSERT here leaves StartAgent alone: the test body goes
        // on.
        ASSERT_TRUE(queue_platform::WaitUntil(
            [&] { return !ValueOf(Get(".1.3.6.1.2.1.1.1.0"), ".1.3.6.1.2.1.1.1.0").empty(); },
            std::chrono::milliseconds(20)));
    }

    std::string Get(const std::string& oid, const std::string& community = "public")
    {
        return Snmp("snmpget", FPort, oid, community);
    }
    // The oid must be dotted with a leading dot, because it is both the request and the text
    // looked for in the answer.
    std::string GetValue(const std::string& oid) { return ValueOf(Get(oid), oid); }
    std::string Walk(const std::string& oid) { return Snmp("snmpwalk", FPort, oid); }

    om_test::TRegistrySandbox FSandbox{"", "snmp-test"};
    int FPort = 0;
    bool FPlatformStarted = false;
    bool FAgentStarted = false;
};

}  // namespace

TEST(SnmpOidTest, Normalise)
{
    // Dots, blanks and brackets separate the parts and empty parts vanish, so "1..3." gives "1.3".
    // A part counts by its leading digits: in "1.3x5.7" the middle part gives 3 and the 5 is lost.
    const std::pair<const char*, const char*> cases[] = {
        {"1.3.6.1", "1.3.6.1"},     {"iso(1) org(3) dod(6)", "1.3.6"}, {"1..3.", "1.3"},
        {"1.3x5.7", "1.3.7"},       {" 1 3\t6 ", "1.3.6"},              {"abc", ""},
        {".1.3.6.1.2.1", "1.3.6.1.2.1"},
    };
    for (const auto& [text, dotted] : cases)
        EXPECT_EQ(OmNormaliseOid(text), dotted) << text;
}

TEST(SnmpOidTest, Parse)
{
    // Parsing is strict where normalising is lenient: it wants at least two parts, none of them
    // empty, each at most 4294967295, the largest 32-bit value. One more, 4294967296, is refused
    // rather than wrapped.
    std::vector<uint32_t> oid;
    EXPECT_TRUE(OmParseOid("1.3", oid));
    EXPECT_EQ(oid, (std::vector<uint32_t>{1, 3}));
    EXPECT_TRUE(OmParseOid("1.4294967295", oid));
    EXPECT_EQ(oid.back(), 4294967295u);
    for (const char* bad : {"", "1", "1.4294967296", "1.99999999999999999999", "1..3", "1.3."})
        EXPECT_FALSE(OmParseOid(bad, oid)) << bad;
}

TEST_F(TAgentTest, NodeMadeWithoutAgentAnswersNullLeaves)
{
    StartPlatform();
    IOmMibNode* node = OmCreateMibLeaf("1.3.6.1.4.1.32473.3.1.1.9");
    ASSERT_NE(node, nullptr);
    // A non-null start value, never dereferenced, shows that the call itself writes null through
    // the out pointer when it makes no leaf.
    IOmMibIntegerLeaf* integer = reinterpret_cast<IOmMibIntegerLeaf*>(1);
    EXPECT_EQ(node->CreateIntegerLeaf(&integer, "1.3.6.1.4.1.32473.3.1.1.9.1.0", 5, TOmDelegate{}), nullptr);
    EXPECT_EQ(integer, nullptr);
    IOmMibTextLeaf* text = nullptr;
    EXPECT_EQ(node->CreateTextLeaf(&text, "1.3.6.1.4.1.32473.3.1.1.9.2.0", "x", TOmDelegate{}), nullptr);
    EXPECT_EQ(text, nullptr);
    IOmMibNode* child = node->CreateNode("1.3.6.1.4.1.32473.3.1.1.9.3");
    EXPECT_EQ(child->CreateIntegerLeaf(nullptr, "1.3.6.1.4.1.32473.3.1.1.9.3.1.0", 1, TOmDelegate{}), nullptr);
    OmReleaseMibNode(child);
    OmReleaseMibNode(node);
    // OmReleaseMibNode also clears the caller's pointer.
    EXPECT_EQ(node, nullptr);
}

TEST_F(TAgentTest, LeavesAnswerTheirValuesUntilReleased)
{
    StartPlatform();
    StartAgent();
    IOmMibNode* node = OmCreateMibLeaf(kTestBase);
    IOmMibIntegerLeaf* integer = nullptr;
    IOmMibTextLeaf* text = nullptr;
    ASSERT_NE(node->CreateIntegerLeaf(&integer, "1.3.6.1.4.1.32473.3.1.1.9.1.0", -5, TOmDelegate{}), nullptr);
    // The labelled, blank-separated spelling registers the same OID as the dotted one, as the read
    // of .2.0 below shows.
    ASSERT_NE(node->CreateTextLeaf(&text, "iso(1) 3 6 1 4 1 32473 3 1 1 9 2 0", "first", TOmDelegate{}), nullptr);
    // Without an out pointer the answer is null even though the leaf is made: .3.0 answers 77
    // below. Null therefore does not mean failure in this form.
    EXPECT_EQ(node->CreateIntegerLeaf(nullptr, "1.3.6.1.4.1.32473.3.1.1.9.3.0", 77, TOmDelegate{}), nullptr);
    EXPECT_EQ(GetValue(std::string(kTestBase) + ".1.0"), "INTEGER: -5");
    EXPECT_EQ(GetValue(std::string(kTestBase) + ".2.0"), "STRING: \"first\"");
    EXPECT_EQ(GetValue(std::string(kTestBase) + ".3.0"), "INTEGER: 77");

    integer->Set(2147483647);
    integer->Increment();  // wraps as a 32-bit value
    EXPECT_EQ(integer->Get(), INT32_MIN);
    integer->Set(41);
    integer->Increment();
    text->Set("second");
    EXPECT_EQ(text->Get(), "second");
    EXPECT_EQ(GetValue(std::string(kTestBase) + ".1.0"), "INTEGER: 42");
    EXPECT_EQ(GetValue(std::string(kTestBase) + ".2.0"), "STRING: \"second\"");

    // Writes are refused and change nothing; a stranger's community gets no answer.
    const std::string set = Snmp("snmpset", FPort, std::string(kTestBase) + ".1.0 i 7");
    // The tool reports the agent's refusal in this text, and the leaf still holds 42 from the
    // increment of 41.
    EXPECT_NE(set.find("Error in packet"), std::string::npos) << set;
    EXPECT_EQ(integer->Get(), 42);
    EXPECT_NE(Get(std::string(kTestBase) + ".1.0", "private").find("Timeout"), std::string::npos);

    // Releasing one leaf takes just its own OID out of the walk; its siblings under the node go on
    // answering.
    OmReleaseMibLeaf(integer);
    const std::string walk = Walk(kTestBase);
    EXPECT_EQ(ValueOf(walk, std::string(kTestBase) + ".1.0"), "") << walk;
    EXPECT_EQ(ValueOf(walk, std::string(kTestBase) + ".2.0"), "STRING: \"second\"") << walk;
    EXPECT_EQ(ValueOf(walk, std::string(kTestBase) + ".3.0"), "INTEGER: 77") << walk;
    OmReleaseMibLeaf(text);
    OmReleaseMibNode(node);
}

TEST_F(TAgentTest, UnusableOrTakenOidsGiveNullLeaves)
{
    StartPlatform();
    StartAgent();
    IOmMibNode* node = OmCreateMibLeaf(kTestBase);
    IOmMibIntegerLeaf* first = nullptr;
    ASSERT_NE(node->CreateIntegerLeaf(&first, "1.3.6.1.4.1.32473.3.1.1.9.1.0", 1, TOmDelegate{}), nullptr);
    // In turn: one part alone, no digits, empty, a part above 32 bits, an OID already taken, the
    // same OID spelt with blanks, and the agent's own sysDescr.0.
    for (const char* oid : {"1", "abc", "", "1.3.6.1.4.1.4294967296.0", "1.3.6.1.4.1.32473.3.1.1.9.1.0",
                            "1 3 6 1 4 1 32473 3 1 1 9 1 0", "1.3.6.1.2.1.1.1.0"}) {
        IOmMibIntegerLeaf* leaf = nullptr;
        EXPECT_EQ(node->CreateIntegerLeaf(&leaf, oid, 2, TOmDelegate{}), nullptr) << oid;
        EXPECT_EQ(leaf, nullptr) << oid;
        IOmMibTextLeaf* text = nullptr;
        EXPECT_EQ(node->CreateTextLeaf(&text, oid, "t", TOmDelegate{}), nullptr) << oid;
    }
    EXPECT_EQ(node->CreateIntegerLeaf(nullptr, nullptr, 2, TOmDelegate{}), nullptr);
    // The refused attempts carried the value 2, so a 1 here shows that the leaf already in place
    // was not touched.
    EXPECT_EQ(GetValue(std::string(kTestBase) + ".1.0"), "INTEGER: 1");
    EXPECT_EQ(GetValue(".1.3.6.1.2.1.1.1.0"), "STRING: \"Ombrel Server\"");
    // A released OID may be taken again.
    OmReleaseMibLeaf(first);
    ASSERT_NE(node->CreateIntegerLeaf(&first, "1.3.6.1.4.1.32473.3.1.1.9.1.0", 3, TOmDelegate{}), nullptr);
    EXPECT_EQ(GetValue(std::string(kTestBase) + ".1.0"), "INTEGER: 3");
    OmReleaseMibLeaf(first);
    OmReleaseMibNode(node);
}

TEST_F(TAgentTest, RegistrySetsNamedValuesUnderTheBaseNode)
{
    StartPlatform();
    StartAgent();
    TOmMibRegistry* registry = TOmMibRegistry::Instance();
    EXPECT_NE(registry->SetInteger("1.3.6.1.4.1.32473.3.1.1.1.5.0", 7), nullptr);
    EXPECT_NE(registry->SetText("1.3.6.1.4.1.32473.3.1.1.1.6.0", "named"), nullptr);
    EXPECT_EQ(GetValue(".1.3.6.1.4.1.32473.3.1.1.1.5.0"), "INTEGER: 7");
    // Setting an OID a second time changes its leaf, where CreateIntegerLeaf would refuse it as
    // taken.
    registry->SetInteger("1.3.6.1.4.1.32473.3.1.1.1.5.0", 8);
    registry->SetText("1.3.6.1.4.1.32473.3.1.1.1.6.0", "again");
    EXPECT_EQ(GetValue(".1.3.6.1.4.1.32473.3.1.1.1.5.0"), "INTEGER: 8");
    EXPECT_EQ(GetValue(".1.3.6.1.4.1.32473.3.1.1.1.6.0"), "STRING: \"again\"");
}

TEST_F(TAgentTest, LeavesOutliveTheAgentAsValues)
{
    StartPlatform();
    StartAgent();
    IOmMibNode* node = OmCreateMibLeaf(kTestBase);
    IOmMibIntegerLeaf* leaf = nullptr;
    ASSERT_NE(node->CreateIntegerLeaf(&leaf, "1.3.6.1.4.1.32473.3.1.1.9.1.0", 1, TOmDelegate{}), nullptr);
    OmSnmpAgentStop();
    // Cleared so that TearDown does not stop the agent again.
    FAgentStarted = false;
    EXPECT_NE(Get(".1.3.6.1.2.1.1.1.0").find("Timeout"), std::string::npos);
    leaf->Increment();
    EXPECT_EQ(leaf->Get(), 2);
    // The node remembers its stopped agent: leaves keep only their values.
    IOmMibTextLeaf* text = nullptr;
    EXPECT_NE(node->CreateTextLeaf(&text, "1.3.6.1.4.1.32473.3.1.1.9.2.0", "late", TOmDelegate{}), nullptr);
    EXPECT_EQ(text->Get(), "late");
    OmReleaseMibLeaf(text);
    OmReleaseMibLeaf(leaf);
    OmReleaseMibNode(node);
    // A node made once the agent has stopped has no agent to remember, so it gives null leaves,
    // unlike the older node above.
    IOmMibNode* after = OmCreateMibLeaf(kTestBase);
    EXPECT_EQ(after->CreateIntegerLeaf(nullptr, "1.3.6.1.4.1.32473.3.1.1.9.3.0", 1, TOmDelegate{}), nullptr);
    OmReleaseMibNode(after);
}

TEST_F(TAgentTest, LeavesComeAndGoFromManyThreadsWhileWalked)
{
    StartPlatform();
    StartAgent();
    std::atomic<bool> done{false};
    std::thread walker([&] {
        while (!done)
            Walk(kTestBase);
    });
    std::vector<std::thread> makers;
    for (int t = 0; t < 4; ++t)
        makers.emplace_back([&, t] {
            IOmMibNode* node = OmCreateMibLeaf(kTestBase);
            for (int i = 0; i < 40; ++i) {
                // Each thread has its own branch t, so threads never compete for an OID. i % 5
                // brings each of the five OIDs back eight times in 40 rounds, which works only if
                // the release in the round before freed it.
                const std::string oid =
                    std::string(kTestBase).substr(1) + "." + std::to_string(t) + "." + std::to_string(i % 5);
                IOmMibIntegerLeaf* leaf = nullptr;
                IOmMibTextLeaf* text = nullptr;
                node->CreateIntegerLeaf(&leaf, (oid + ".0").c_str(), i, TOmDelegate{});
                node->CreateTextLeaf(&text, (oid + ".1").c_str(), "x", TOmDelegate{});
                // A failed ASSERT returns from this lambda alone; the other threads carry on.
                ASSERT_NE(leaf, nullptr);
                ASSERT_NE(text, nullptr);
                leaf->Increment();
                text->Set("y");
                OmReleaseMibLeaf(text);
                OmReleaseMibLeaf(leaf);
            }
            OmReleaseMibNode(node);
        });
    for (auto& maker : makers)
        maker.join();
    // Set after the makers are joined, so that walks overlap their whole work. The walker is
    // joined before the last walk, which must find no leaf left.
    done = true;
    walker.join();
    const std::string walk = Walk(kTestBase);
    EXPECT_EQ(walk.find("INTEGER"), std::string::npos) << walk;
    EXPECT_EQ(walk.find("STRING"), std::string::npos) << walk;
}
