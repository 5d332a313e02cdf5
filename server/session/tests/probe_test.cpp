// Drives session_probe as a child process, as the end-to-end tests do.
#include "session_sandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

// GoogleTest builds a new fixture for each test, so each test has its own folder and its own runs
// of the probe.
class SessionProbeTest : public ::testing::Test {
protected:
    // The probe's output lines for a script; the last command is quit.
    std::vector<std::string> Run(const std::string& script)
    {
        // The temporary stream dies at the end of this statement, which closes the file before the
        // shell opens it as the probe's input.
        std::ofstream(Sandbox.Dir() + "/in") << script << "quit\n";
        const std::string command = "OMBREL_REGISTRY='" + Sandbox.RegistryPath() + "' '" SESSION_PROBE "' < '" +
                                    Sandbox.Dir() + "/in' > '" + Sandbox.Dir() + "/out'";
        // ASSERT cannot be used in a function that returns a value, so a failed run is noted and
        // its output is still read.
        EXPECT_EQ(std::system(command.c_str()), 0);
        std::ifstream out(Sandbox.Dir() + "/out");
        std::vector<std::string> lines;
        for (std::string line; std::getline(out, line);)
            lines.push_back(line);
        return lines;
    }

    session_test::TSandbox Sandbox{4};
};

using TLines = std::vector<std::string>;

TEST_F(SessionProbeTest, DispatchPrintsTheEventAndEncodedArguments)
{
    // In the first line the context turns backslash-n into a newline and the probe turns %20 into
    // a blank, so the value comes back as a%0Ab%20c. The last ok answers quit, not a dispatch.
    EXPECT_EQ(Run("dispatch 10007 VC|w|c|a\\nb%20c\n"
                  "dispatch 10001 A|w|c||v\n"
                  "dispatch 10007 Start\n"
                  "dispatch 10007 \n"),
              (TLines{"event FValueChangedEvent w c a%0Ab%20c", "ok", "event FActionEvent w c Click v", "ok",
                      "event FStartEvent", "ok", "event FUnknownCommandEvent ", "ok", "ok"}));
}

TEST_F(SessionProbeTest, MapCommandsAndAHostLibrary)
{
    EXPECT_EQ(Run("map set ClientIP 10.0.0.1\n"
                  "map client ClientIP 6.6.6.6\n"
                  "map client UserName early\n"
                  "map protect UserName\n"
                  "map client UserName late\n"
                  "map set In a%7Cb\n"
                  "map host " SESSION_ATTRIBUTES_HOST " OmTestTouchAttributes\n"
                  "map dump\n"
                  "map new\n"
                  "map dump\n"),
              (TLines{"ok", "refused", "ok", "accepted", "ok", "ok", "refused", "ok", "ok", "ok",
                      "attr ClientIP 10.0.0.1", "attr In a%7Cb", "attr NullName default", "attr NullValue ",
                      "attr Out got:a%7Cb", "attr SameDefault yes", "attr UserName early", "ok", "ok", "ok",
                      "ok"}));
}

TEST_F(SessionProbeTest, LinkRunsPairsExclusivelyAndInOrder)
{
    const TLines lines = Run("link 3 40 4\n");
    // size() is unsigned, so with fewer than three lines the subtraction below would wrap. The
    // last three are the verdict, the ok of link and the ok after quit.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], "idle");
    // Per pair: a body ends before the next one of that pair begins; per
    // half and thread, k counts up from 0.
    std::map<std::string, std::string> running;               // pair -> its running body
    std::map<std::tuple<std::string, std::string, std::string>, int> next;  // (pair, half, thread) -> k
    int bodies = 0;
    for (size_t i = 0; i + 3 < lines.size(); ++i) {
        std::istringstream in(lines[i]);
        std::string mark, pair, half, thread;
        // A line that is too short leaves k at -1, which no expected count matches.
        int k = -1;
        in >> mark >> pair >> half >> thread >> k;
        const std::string body = half + " " + thread + " " + std::to_string(k);
        if (mark == "B") {
            EXPECT_EQ(running[pair], "") << "line " << i;
            running[pair] = body;
            int& expected = next[{pair, half, thread}];
            // A triple seen for the first time starts at 0, so a lost, repeated or reordered body
            // shows as a mismatch here.
            EXPECT_EQ(expected++, k) << "line " << i;
            ++bodies;
        } else {
            ASSERT_EQ(mark, "E") << lines[i];
            EXPECT_EQ(running[pair], body) << "line " << i;
            running[pair] = "";
        }
    }
    // 3 pairs, 2 halves, 40 rounds and 4 threads make 960 bodies.
    EXPECT_EQ(bodies, 3 * 2 * 40 * 4);
}

TEST_F(SessionProbeTest, ThrowingBodyDoesNotStallThePair)
{
    // Body 0 throws before its E line, so only its B line appears; bodies 1 and 2 must still run
    // in order.
    EXPECT_EQ(Run("link-throw\n"),
              (TLines{"B 0 a 0 0", "B 0 a 0 1", "E 0 a 0 1", "B 0 a 0 2", "E 0 a 0 2", "idle", "ok", "ok"}));
}

}  // namespace
