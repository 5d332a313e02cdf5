/*
 * Tests two ways of expanding variables in text: percent references, which stay as written when
 * the name is unknown, and dollar references, which then become empty. Most tests look names up in
 * an in-memory source, so the results do not depend on the machine. The last one uses the process
 * environment, sets a variable there and removes it at the end.
 */
#include "om/Expansion.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace {

using TValues = std::map<std::string, std::string>;

class TMapSource : public TOmVariableSource {
public:
    explicit TMapSource(std::map<std::string, std::string> values) : FValues(std::move(values)) {}
    // Leaves value untouched when the name is missing, so callers must go by the result.
    bool Get(std::string& value, const std::string& name) override
    {
        const auto found = FValues.find(name);
        if (found == FValues.end())
            return false;
        value = found->second;
        return true;
    }
    bool Set(const std::string& name, const std::string& value) override
    {
        FValues[name] = value;
        return true;
    }

private:
    std::map<std::string, std::string> FValues;
};

struct TCase {
    const char* Text;
    const char* Expected;
    // Number of references replaced, or -1 for a dollar reference whose brace is not closed.
    int Count;
};

TEST(Expansion, PercentReferences)
{
    TMapSource source(TValues{{"HOME", "/home/om"}, {"A", "x"}, {"EMPTY", ""}});
    // After an unknown name, the closing percent may open the next reference: in "%X%HOME%", X is
    // not found, "%X" is kept and the second percent starts HOME. "%%" has an empty name and
    // stays, while a known but empty value is replaced and counted.
    const TCase cases[] = {
        {"", "", 0},
        {"no percent here", "no percent here", 0},
        {"ends in %", "ends in %", 0},
        {"%", "%", 0},
        {"100%%", "100%%", 0},
        {"%%", "%%", 0},
        {"%UNKNOWN% stays", "%UNKNOWN% stays", 0},
        {"%HOME%/bin", "/home/om/bin", 1},
        {"%A%%A%", "xx", 2},
        {"[%EMPTY%]", "[]", 1},
        {"%X%HOME%", "%X/home/om", 1},
        {"%X%Y%HOME%", "%X%Y/home/om", 1},
        {"a%A%b%HOME", "axb%HOME", 1},
    };
    for (const TCase& c : cases) {
        // Filled beforehand to show that percent expansion replaces the output instead of
        // appending to it.
        std::string out = "old content";
        EXPECT_EQ(OmExpandVariablesFrom(out, c.Text, source), c.Count) << c.Text;
        EXPECT_EQ(out, c.Expected) << c.Text;
        EXPECT_EQ(OmExpandVariablesFrom(std::string(c.Text), source), c.Expected);
    }
}

TEST(Expansion, OutputMayBeTheInput)
{
    TMapSource source(TValues{{"A", "value"}});
    std::string text = "<%A%>";
    // One string serves as input and output, so the input must not be overwritten while it is
    // still being read.
    EXPECT_EQ(OmExpandVariablesFrom(text, text, source), 1);
    EXPECT_EQ(text, "<value>");
}

TEST(Expansion, DollarReferences)
{
    TMapSource source(TValues{{"A", "a"}, {"A_1b", "long"}, {"?", "status"}, {"B", "b"}});
    // An unbraced name runs as far as it can, so "$A_1b." looks up A_1b and not A. A backslash
    // makes the next dollar literal, and one at the very end is dropped. Unknown names count too:
    // "${NOPE}|$NOPE|" gives 2. An unclosed brace leaves the output empty, even after an earlier
    // reference that was complete.
    const TCase cases[] = {
        {"${A}", "a", 1},
        {"x${A}y", "xay", 1},
        {"$A_1b.", "long.", 1},
        {"$A-", "a-", 1},
        {"$?", "status", 1},
        {"\\$A", "$A", 0},
        {"end$", "end$", 0},
        {"trailing\\", "trailing", 0},
        {"$\\$A", "$$A", 0},
        {"${NOPE}|$NOPE|", "||", 2},
        {"${}", "", 1},
        {"$A$B", "ab", 2},
        {"${A", "", -1},
        {"text ${A} then ${B", "", -1},
    };
    for (const TCase& c : cases) {
        // Starts empty for each case because this form appends to its output.
        std::string out;
        EXPECT_EQ(OmExpandBraceVariables(out, c.Text, source), c.Count) << c.Text;
        EXPECT_EQ(out, c.Expected) << c.Text;
    }
}

TEST(Expansion, DollarExpansionAppends)
{
    TMapSource source(TValues{{"A", "a"}});
    std::string out = "kept:";
    EXPECT_EQ(OmExpandBraceVariables(out, "$A", source), 1);
    EXPECT_EQ(out, "kept:a");
}

TEST(Expansion, EnvironmentRoundTripAndExpansion)
{
    TOmVariableSourceRef environment = OmCreateEnvironmentVariables();
    ASSERT_TRUE(environment);
    ASSERT_TRUE(environment->Set("OM_EXPANSION_TEST", "from env"));
    EXPECT_EQ(environment->GetValue("OM_EXPANSION_TEST"), "from env");
    // The value is visible through getenv, so Set changes the environment of the whole process and
    // not a private copy.
    EXPECT_STREQ(std::getenv("OM_EXPANSION_TEST"), "from env");

    EXPECT_EQ(OmExpandVariables("[%OM_EXPANSION_TEST%]"), "[from env]");
    std::string text = "%OM_EXPANSION_TEST%!";
    OmExpandVariablesInPlace(text);
    EXPECT_EQ(text, "from env!");
    std::string out;
    EXPECT_EQ(OmExpandBraceVariables(out, "${OM_EXPANSION_TEST}"), 1);
    EXPECT_EQ(out, "from env");

    // A name that is empty or contains "=" cannot be stored in the environment, so Set reports
    // failure.
    EXPECT_FALSE(environment->Set("BAD=NAME", "x"));
    EXPECT_FALSE(environment->Set("", "x"));
    std::string value;
    EXPECT_FALSE(environment->Get(value, "OM_EXPANSION_TEST_MISSING"));
    // GetValue answers a missing variable with an empty string; only Get can tell it from one that
    // is set but empty.
    EXPECT_EQ(environment->GetValue("OM_EXPANSION_TEST_MISSING"), "");
    ::unsetenv("OM_EXPANSION_TEST");
}

}  // namespace
