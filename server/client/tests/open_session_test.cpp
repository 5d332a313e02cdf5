// The client session's pure parts: protocol numbers, logged lines and the
// handshake's choices. Sessions on real connections are tested end to end.
#include "om/OpenSession.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The limit is on the value, not on the digit count: leading zeros still give 0x10007, while
// 100000000 needs a 33rd bit and is refused. The scan stops at the first character that is no
// digit, so 10007zz gives 0x10007, and 0x alone counts as zero.
TEST(ClientSessionTexts, ScansLeadingHexadecimalNumbersOfAtMost32Bits)
{
    struct TCase {
        const char* Text;
        bool Valid;
        uint32_t Value;
    };
    const TCase cases[] = {
        {"10007", true, 0x10007},   {"1000a", true, 0x1000A},    {"1000B", true, 0x1000B},
        {" 10010", true, 0x10010},  {"0x10008", true, 0x10008},  {"10007zz", true, 0x10007},
        {"FFFFFFFF", true, 0xFFFFFFFFu}, {"0x", true, 0},        {"100000000", false, 0},
        {"", false, 0},             {"zz", false, 0},            {"-1", false, 0},
        {"00000000000010007", true, 0x10007},
    };
    for (const TCase& c : cases) {
        uint32_t value = 0;
        EXPECT_EQ(OmScanHex32(c.Text, value), c.Valid) << c.Text;
        if (c.Valid) {
            EXPECT_EQ(value, c.Value) << c.Text;
        }
    }
}

// How many fields stay readable depends on the command: CV keeps one after itself, AC three, XYZ
// none. The rest becomes a single ***, so a value that holds a separator (a|b) does not show its
// parts. A line that ends before its value stays unchanged.
TEST(ClientSessionTexts, MasksEveryValueOfALoggedLine)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"VC|W1|pw|secret", "VC|W1|pw|***"},
        {"VC|W1|pw|a|b", "VC|W1|pw|***"},
        {"AC|W1|c|color|red", "AC|W1|c|color|***"},
        {"A|W1|ok||hidden", "A|W1|ok||***"},
        {"CV|AuthTicket|abc", "CV|AuthTicket|***"},
        {"ANAM|alice", "ANAM|***"},
        {"ADTKT|token", "ADTKT|***"},
        {"DW|W1", "DW|W1"},
        {"XYZ", "XYZ"},
        {"XYZ|a|b", "XYZ|***"},
        {"FPSHAKE", "FPSHAKE"},
        {"CV|Name", "CV|Name"},
    };
    for (const auto& [line, masked] : cases)
        EXPECT_EQ(OmMaskCommandLine(line), masked) << line;
}

TEST(ClientSessionHandshake, ChoosesTheProtocolAgainstMinimumAndPreferred)
{
    struct TCase {
        uint32_t Client, Minimum, Preferred;
        bool Accepted;
        int32_t Status;
        uint32_t Chosen;
    };
    // 0x10006 lies between minimum and preferred, so the client's own number is chosen, as
    // adapted. 0x30005 against 0x10000 gives 0x30000: the client's upper 16 bits with the
    // preferred number's lower ones.
    const TCase cases[] = {
        {0x10007, 0x10005, 0x10007, true, OmCompatOk, 0x10007},
        {0x10006, 0x10005, 0x10007, true, OmCompatAdapted, 0x10006},
        {0x10004, 0x10005, 0x10007, false, OmCompatRefused, 0},
        {0x30005, 0x10005, 0x10000, true, OmCompatOk, 0x30000},
        {0x10005, 0x10005, 0x10005, true, OmCompatOk, 0x10005},
    };
    for (const TCase& c : cases) {
        int32_t status = -1;
        uint32_t chosen = 0;
        EXPECT_EQ(TOmOpenSession::ChooseProtocol(c.Client, c.Minimum, c.Preferred, status, chosen), c.Accepted);
        EXPECT_EQ(status, c.Status) << std::hex << c.Client;
        if (c.Accepted) {
            EXPECT_EQ(chosen, c.Chosen) << std::hex << c.Client;
        }
    }
}

TEST(ClientSessionHandshake, ChoosesTheApplicationsFirstCommonForm)
{
    int32_t status = OmCompatOk;
    std::string form;
    // Both forms are common, so the second list's order decides.
    EXPECT_TRUE(TOmOpenSession::ChooseForm({"UTF-8", "ASCII"}, {"ASCII", "UTF-8"}, status, form));
    EXPECT_EQ(form, "ASCII");
    EXPECT_EQ(status, OmCompatOk);
    // The form still holds ASCII from the call before, so the empty result shows that a failed
    // choice clears it.
    EXPECT_FALSE(TOmOpenSession::ChooseForm({"UTF-8"}, {"ASCII"}, status, form));
    EXPECT_EQ(status, OmCompatNoForm);
    EXPECT_EQ(form, "");
    // Names that differ only in case do not match.
    EXPECT_FALSE(TOmOpenSession::ChooseForm({"ascii"}, {"ASCII"}, status, form));
}
