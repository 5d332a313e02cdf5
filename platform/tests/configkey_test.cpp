/*
 * Tests configuration keys opened through a registry source: reading, writing, enumerating,
 * removing and comparing. Each test fills a sandbox registry, walks from the root key down to the
 * key it needs, and checks both the answer and the output argument. The output matters because a
 * failed read is expected to leave the caller's variable as it was.
 */
#include "om/ConfigKey.h"

#include "fixtures/registry_sandbox.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Each value stands for one reading rule: Port is an integer (0x2002 is 8194), Blob is binary, and
// the texts from Count to TooLarge are the edge cases for reading a number out of a string. The
// order matters too, because the enumeration test relies on Port, Host, Blob and Count having
// indexes 0 to 3.
const char kReg[] =
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\Network]\n"
    "\"Port\"=dword:00002002\n"
    "\"Host\"=\"server.example\"\n"
    "\"Blob\"=hex:01,02,03\n"
    "\"Count\"=\"12abc\"\n"
    "\"Letters\"=\"x12\"\n"
    "\"Spaced\"=\" 12\"\n"
    "\"Negative\"=\"-1\"\n"
    "\"Largest\"=\"4294967295\"\n"
    "\"TooLarge\"=\"4294967296\"\n"
    "\"Expand\"=hex(2):25,00,41,00,25,00,00,00\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\Network\\Sub]\n";

// Opens one level at a time. If a level is missing, the handle becomes empty and the remaining
// steps keep it empty, so a caller has to check IsOpen on the result only. With create set,
// missing levels are added on the way.
TOmConfigKey OpenPath(TOmRegistryConfigSource& source, std::initializer_list<const char*> names,
                      bool create = false)
{
    TOmConfigKey key = source.GetRootKey();
    for (const char* name : names)
        key = key.OpenSubKey(name, create);
    return key;
}

TOmConfigKey Network(TOmRegistryConfigSource& source)
{
    return OpenPath(source, {"SOFTWARE", "Ombrel", "OmbrelServer", "Network"});
}

}  // namespace

TEST(ConfigKey, GetStringAnswersStringsAndIntegers)
{
    TRegistrySandbox sandbox(kReg);
    TOmRegistryConfigSource source(HKEY_LOCAL_MACHINE);
    const TOmConfigKey key = Network(source);
    ASSERT_TRUE(key.IsOpen());
    std::string text = "kept";
    EXPECT_TRUE(key.GetString("Port", text));
    EXPECT_EQ(text, "8194");
    EXPECT_TRUE(key.GetString("host", text));  // names are case-insensitive
    EXPECT_EQ(text, "server.example");
    EXPECT_TRUE(key.GetString("Expand", text));  // no expansion
    EXPECT_EQ(text, "%A%");
    // Set again so that the two failed reads below can be shown to leave it alone.
    text = "kept";
    EXPECT_FALSE(key.GetString("Blob", text));  // binary counts as missing
    EXPECT_FALSE(key.GetString("Missing", text));
    EXPECT_EQ(text, "kept");
}

TEST(ConfigKey, GetIntegerOfIntegersAndLeadingDecimalNumbers)
{
    TRegistrySandbox sandbox(kReg);
    TOmRegistryConfigSource source(HKEY_LOCAL_MACHINE);
    const TOmConfigKey key = Network(source);
    // An expected -1 means the read must fail. The type is long long so that 4294967295, the
    // largest uint32_t, fits beside that marker. Count ("12abc") gives its leading 12, but a
    // leading space, letter or minus sign is refused, and so is 4294967296, which would wrap to 0.
    const std::vector<std::pair<const char*, long long>> cases = {
        {"Port", 8194},      {"Count", 12},    {"Largest", 4294967295LL},
        {"Letters", -1},     {"Spaced", -1},   {"Negative", -1},
        {"TooLarge", -1},    {"Blob", -1},     {"Host", -1},
        {"Missing", -1},
    };
    for (const auto& [name, expected] : cases) {
        // 77 is no case's answer, so finding it afterwards proves that a failed read wrote
        // nothing.
        uint32_t value = 77;
        const bool found = key.GetInteger(name, value);
        EXPECT_EQ(found, expected >= 0) << name;
        EXPECT_EQ(value, found ? static_cast<uint32_t>(expected) : 77u) << name;
    }
}

TEST(ConfigKey, EmptyHandleAnswersFalseEverywhere)
{
    TRegistrySandbox sandbox(kReg);
    TOmRegistryConfigSource source(HKEY_LOCAL_MACHINE);
    // The create argument is left out, so the missing key gives an empty handle instead of a new
    // key.
    TOmConfigKey missing = Network(source).OpenSubKey("Missing");
    EXPECT_FALSE(missing.IsOpen());
    std::string text;
    uint32_t number = 0;
    bool isInteger = false;
    EXPECT_FALSE(missing.GetString("Port", text));
    EXPECT_FALSE(missing.GetInteger("Port", number));
    EXPECT_FALSE(missing.SetString("Port", "1"));
    EXPECT_FALSE(missing.SetInteger("Port", 1));
    EXPECT_FALSE(missing.RemoveValue("Port"));
    EXPECT_FALSE(missing.RemoveSubKey("Sub", true));
    EXPECT_FALSE(missing.EnumerateValues(0, text, isInteger));
    EXPECT_FALSE(missing.EnumerateSubKeys(0, text));
    // Even with create set, an empty handle has no parent to create under.
    EXPECT_FALSE(missing.OpenSubKey("Sub", true).IsOpen());
    // An empty handle doesn't equal even itself, so Equals can't be used to test for two missing
    // keys.
    EXPECT_FALSE(missing.Equals(missing));
    EXPECT_FALSE(Network(source).OpenSubKey("Missing").IsOpen());  // nothing was created
}

TEST(ConfigKey, CopiesShareTheKey)
{
    TRegistrySandbox sandbox(kReg);
    TOmRegistryConfigSource source(HKEY_LOCAL_MACHINE);
    auto original = std::make_unique<TOmConfigKey>(Network(source));
    TOmConfigKey copy = *original;
    TOmConfigKey assigned;
    assigned = copy;
    // Destroys the handle that opened the key; the copies must keep it open without it.
    original.reset();
    std::string text;
    EXPECT_TRUE(copy.GetString("Port", text));
    EXPECT_TRUE(assigned.GetString("Port", text));
    TOmConfigKey moved = std::move(copy);
    // Moving leaves the source empty, unlike copying, while "assigned" and "moved" still hold the
    // key.
    EXPECT_FALSE(copy.IsOpen());
    EXPECT_TRUE(moved.GetString("Port", text));
}

TEST(ConfigKey, WritesEnumeratesAndRemoves)
{
    TRegistrySandbox sandbox;
    TOmRegistryConfigSource source(HKEY_LOCAL_MACHINE);
    TOmConfigKey key = OpenPath(source, {"SOFTWARE", "Test"}, true);
    ASSERT_TRUE(key.IsOpen());
    EXPECT_TRUE(key.SetString("Name", "value"));
    // 4000000000 is above the largest signed 32-bit number, so a signed conversion on the way
    // would show.
    EXPECT_TRUE(key.SetInteger("Number", 4000000000u));
    EXPECT_TRUE(key.OpenSubKey("First", true).OpenSubKey("Inner", true).IsOpen());
    EXPECT_TRUE(key.OpenSubKey("Second", true).IsOpen());

    // A second source sees what the first wrote.
    TOmRegistryConfigSource other(HKEY_LOCAL_MACHINE);
    const TOmConfigKey reread = OpenPath(other, {"SOFTWARE", "Test"});
    std::string text;
    uint32_t number = 0;
    EXPECT_TRUE(reread.GetString("Name", text));
    EXPECT_EQ(text, "value");
    EXPECT_TRUE(reread.GetInteger("Number", number));
    EXPECT_EQ(number, 4000000000u);

    std::vector<std::pair<std::string, bool>> values;
    bool isInteger = false;
    // Stopping at the first false works here because the key holds only a string and an integer. A
    // binary value in between would end such a loop early.
    for (int i = 0; reread.EnumerateValues(i, text, isInteger); ++i)
        values.emplace_back(text, isInteger);
    EXPECT_EQ(values, (std::vector<std::pair<std::string, bool>>{{"Name", false}, {"Number", true}}));
    std::vector<std::string> subKeys;
    for (int i = 0; reread.EnumerateSubKeys(i, text); ++i)
        subKeys.push_back(text);
    EXPECT_EQ(subKeys, (std::vector<std::string>{"First", "Second"}));

    // Without the recursive flag a key that still has sub-keys is refused and stays, which the
    // next line depends on.
    EXPECT_FALSE(key.RemoveSubKey("First", false));  // it has a sub-key
    EXPECT_TRUE(key.RemoveSubKey("First", true));
    EXPECT_TRUE(key.RemoveSubKey("Second", false));
    // Removing something already gone answers false, for keys and for values alike.
    EXPECT_FALSE(key.RemoveSubKey("Second", false));
    EXPECT_TRUE(key.RemoveValue("Name"));
    EXPECT_FALSE(key.RemoveValue("Name"));
    EXPECT_FALSE(key.GetString("Name", text));
    EXPECT_FALSE(key.EnumerateSubKeys(0, text));
}

// Indexes count every stored value, including those of other types. The binary value at index 2
// answers false while index 3 still answers true, so false doesn't always mean the end of the
// list. A negative index answers false as well.
TEST(ConfigKey, EnumerationReportsOnlyStringAndIntegerValues)
{
    TRegistrySandbox sandbox(kReg);
    TOmRegistryConfigSource source(HKEY_LOCAL_MACHINE);
    const TOmConfigKey key = Network(source);
    std::string name;
    bool isInteger = false;
    EXPECT_TRUE(key.EnumerateValues(0, name, isInteger));
    EXPECT_EQ(name, "Port");
    EXPECT_TRUE(isInteger);
    EXPECT_TRUE(key.EnumerateValues(1, name, isInteger));
    EXPECT_EQ(name, "Host");
    EXPECT_FALSE(isInteger);
    EXPECT_FALSE(key.EnumerateValues(2, name, isInteger));  // the binary value
    EXPECT_TRUE(key.EnumerateValues(3, name, isInteger));
    EXPECT_EQ(name, "Count");
    EXPECT_FALSE(key.EnumerateValues(-1, name, isInteger));
}

TEST(ConfigKey, EqualsComparesValueTextsAndSubKeysRecursively)
{
    // The left side of every comparison. Its empty key Sub\Leaf lets the cases below test that
    // keys without values count too.
    const std::string tree =
        "[HKEY_LOCAL_MACHINE\\A]\n\"Port\"=dword:00000005\n\"Name\"=\"n\"\n\"Blob\"=hex:01\n"
        "[HKEY_LOCAL_MACHINE\\A\\Sub]\n\"Deep\"=\"d\"\n"
        "[HKEY_LOCAL_MACHINE\\A\\Sub\\Leaf]\n";
    // After the equal case, each tree differs from A in one way: a changed value, an extra value,
    // a changed value one level down, a missing empty key and an extra empty key.
    struct Case {
        const char* other;
        bool equal;
    } cases[] = {
        // Same texts in another order and type; binary values are not compared.
        {"[HKEY_LOCAL_MACHINE\\B]\n\"name\"=\"n\"\n\"Port\"=\"5\"\n"
         "[HKEY_LOCAL_MACHINE\\B\\SUB]\n\"Deep\"=\"d\"\n[HKEY_LOCAL_MACHINE\\B\\Sub\\Leaf]\n",
         true},
        {"[HKEY_LOCAL_MACHINE\\B]\n\"Name\"=\"n\"\n\"Port\"=\"6\"\n"
         "[HKEY_LOCAL_MACHINE\\B\\Sub]\n\"Deep\"=\"d\"\n[HKEY_LOCAL_MACHINE\\B\\Sub\\Leaf]\n",
         false},
        {"[HKEY_LOCAL_MACHINE\\B]\n\"Name\"=\"n\"\n\"Port\"=\"5\"\n\"Extra\"=\"e\"\n"
         "[HKEY_LOCAL_MACHINE\\B\\Sub]\n\"Deep\"=\"d\"\n[HKEY_LOCAL_MACHINE\\B\\Sub\\Leaf]\n",
         false},
        {"[HKEY_LOCAL_MACHINE\\B]\n\"Name\"=\"n\"\n\"Port\"=\"5\"\n"
         "[HKEY_LOCAL_MACHINE\\B\\Sub]\n\"Deep\"=\"other\"\n[HKEY_LOCAL_MACHINE\\B\\Sub\\Leaf]\n",
         false},
        {"[HKEY_LOCAL_MACHINE\\B]\n\"Name\"=\"n\"\n\"Port\"=\"5\"\n"
         "[HKEY_LOCAL_MACHINE\\B\\Sub]\n\"Deep\"=\"d\"\n",
         false},
        {"[HKEY_LOCAL_MACHINE\\B]\n\"Name\"=\"n\"\n\"Port\"=\"5\"\n"
         "[HKEY_LOCAL_MACHINE\\B\\Sub]\n\"Deep\"=\"d\"\n[HKEY_LOCAL_MACHINE\\B\\Sub\\Leaf]\n"
         "[HKEY_LOCAL_MACHINE\\B\\Sub\\Leaf2]\n",
         false},
    };
    for (const Case& c : cases) {
        // Both trees share one registry as siblings, so one source can open them.
        TRegistrySandbox sandbox(tree + c.other);
        TOmRegistryConfigSource source(HKEY_LOCAL_MACHINE);
        const TOmConfigKey a = source.GetRootKey().OpenSubKey("A");
        const TOmConfigKey b = source.GetRootKey().OpenSubKey("B");
        EXPECT_EQ(a.Equals(b), c.equal) << c.other;
        // Compared in both directions, because an extra value or key exists on one side only and a
        // one-way walk from the other side would miss it.
        EXPECT_EQ(b.Equals(a), c.equal) << c.other;
        EXPECT_TRUE(a.Equals(a));
    }
}
