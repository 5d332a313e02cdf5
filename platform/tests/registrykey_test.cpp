/*
 * Checks how a registry key object opens, creates, reads and writes, against a sandbox registry
 * that each test loads from kReg. By default the constructor creates a missing key, while
 * QueryOnly leaves it missing and refuses writes. If no key can be had, the handle is null and
 * later calls return false; the static OpenKey throws EExLogic instead. ReadString gives text up
 * to the first NUL, and QueryValue copies the raw bytes with their type and length.
 */
#include "om/Exceptions.h"
#include "om/RegistryKey.h"

#include "fixtures/registry_sandbox.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

const char kCobolKey[] = "SOFTWARE\\Ombrel\\OmbrelServer\\Cobol";
const char kReg[] =
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\Cobol]\n"
    "\"Name\"=\"cobol\"\n"
    "\"Bytes\"=hex:41,42,00,43\n";

}  // namespace

TEST(RegistryKey, MissingKeyIsCreatedEmptyByReadingIt)
{
    TRegistrySandbox sandbox(kReg);
    const std::string path = "SOFTWARE\\Ombrel\\OmbrelServer\\CobolApps";
    ASSERT_FALSE(TRegistrySandbox::KeyExists(path));
    {
        // Constructing the object is what creates the key. The read that follows fails and has to
        // leave its output as it was.
        TOmRegistryKey key(HKEY_LOCAL_MACHINE, path);
        EXPECT_NE(key.GetHandle(), nullptr);
        EXPECT_STREQ(key.GetPath(), path.c_str());
        std::string out = "kept";
        EXPECT_FALSE(key.ReadString("Server1", out));
        EXPECT_EQ(out, "kept");
    }
    EXPECT_TRUE(TRegistrySandbox::KeyExists(path));
    // The closing bracket makes the search match the new key's own header line in the sandbox's
    // file, not the existing Cobol key.
    EXPECT_NE(om_test::ReadFile(sandbox.RegFile()).find("OmbrelServer\\CobolApps]"),
              std::string::npos);
}

TEST(RegistryKey, ReadsValuesOfAnyLengthWhole)
{
    TRegistrySandbox sandbox(kReg);
    TOmRegistryKey key(HKEY_LOCAL_MACHINE, kCobolKey);
    // 1023 characters and the terminator fill the first buffer exactly; longer
    // texts need the second query.
    for (size_t length : {0u, 1u, 1023u, 1024u, 1025u, 5000u}) {
        const std::string text(length, 'v');
        // Length 0 stores a value that is present but empty, so the read below must still return
        // true.
        ASSERT_TRUE(key.SetValue("Long", text));
        std::string out;
        EXPECT_TRUE(key.ReadString("Long", out)) << length;
        EXPECT_EQ(out, text) << length;
    }
}

TEST(RegistryKey, ReadStringStopsAtTheFirstNul)
{
    TRegistrySandbox sandbox(kReg);
    TOmRegistryKey key(HKEY_LOCAL_MACHINE, kCobolKey);
    std::string out;
    EXPECT_TRUE(key.ReadString("Bytes", out));
    // The third stored byte is zero, so the fourth is not returned.
    EXPECT_EQ(out, "AB");
}

TEST(RegistryKey, QueryValueCopiesTheDataAsItIs)
{
    TRegistrySandbox sandbox(kReg);
    TOmRegistryKey key(HKEY_LOCAL_MACHINE, kCobolKey);
    char buffer[16];
    // The filler makes it visible which bytes a query wrote.
    std::memset(buffer, 'x', sizeof buffer);
    DWORD type = 0, length = 0;
    EXPECT_FALSE(key.QueryValue("Name", buffer, 5));  // "cobol" and its NUL need 6
    ASSERT_TRUE(key.QueryValue("Name", buffer, sizeof buffer, &type, &length));
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(length, 6u);
    // Compares seven bytes: the six stored ones and the filler after them, which must be
    // untouched.
    EXPECT_EQ(std::string(buffer, 7), std::string("cobol\0x", 7));  // nothing added
    EXPECT_FALSE(key.QueryValue("Missing", buffer, sizeof buffer));

    ASSERT_TRUE(key.SetValue("Written", "abc"));
    ASSERT_TRUE(key.QueryValue("Written", buffer, sizeof buffer, &type, &length));
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(length, 4u);  // counted with the terminator
}

TEST(RegistryKey, OpenKeyOfAMissingKeyThrowsTheExactText)
{
    TRegistrySandbox sandbox(kReg);
    try {
        TOmRegistryKey::OpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Nope");
        FAIL() << "no exception";
    } catch (const EExLogic& e) {
        EXPECT_STREQ(e.Message(), "Unable to open registry key (error:2): SOFTWARE\\Nope");
    }
    // The failed open must not leave a key behind; CreateKey below is what makes it.
    EXPECT_FALSE(TRegistrySandbox::KeyExists("SOFTWARE\\Nope"));

    HKEY created = TOmRegistryKey::CreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Nope");
    ASSERT_NE(created, nullptr);
    // CreateKey and OpenKey return a bare handle, so the caller has to close it.
    RegCloseKey(created);
    HKEY opened = TOmRegistryKey::OpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Nope");
    EXPECT_NE(opened, nullptr);
    RegCloseKey(opened);
}

TEST(RegistryKey, KeyThatCanBeNeitherOpenedNorCreatedFailsQuietly)
{
    TRegistrySandbox sandbox(kReg);
    // 9 + 251 + 1 + 251 characters make 512, one more than the longest path that is accepted.
    const std::string longPath = "SOFTWARE\\" + std::string(251, 'a') + "\\" + std::string(251, 'b');
    ASSERT_EQ(longPath.size(), 512u);
    const std::string invalid = "SOFTWARE\\bad\x01name";
    for (const std::string& path : {longPath, invalid}) {
        TOmRegistryKey key(HKEY_LOCAL_MACHINE, path);
        EXPECT_EQ(key.GetHandle(), nullptr);
        std::string out = "kept";
        char buffer[8];
        EXPECT_FALSE(key.ReadString("Name", out));
        EXPECT_EQ(out, "kept");
        EXPECT_FALSE(key.QueryValue("Name", buffer, sizeof buffer));
        EXPECT_FALSE(key.SetValue("Name", "x"));
    }
    // The parent path is short enough to be created by itself, so this shows that the long path
    // was refused as a whole.
    EXPECT_FALSE(TRegistrySandbox::KeyExists("SOFTWARE\\" + std::string(251, 'a')));

    // 511 characters are kept whole.
    const std::string longest = longPath.substr(0, 511);
    TOmRegistryKey key(HKEY_LOCAL_MACHINE, longest);
    EXPECT_NE(key.GetHandle(), nullptr);
    EXPECT_EQ(key.GetPath(), longest);
}

TEST(RegistryKey, QueryOnlyKeysReadButNeverCreateOrWrite)
{
    TRegistrySandbox sandbox(kReg);
    {
        TOmRegistryKey missing(HKEY_LOCAL_MACHINE, "SOFTWARE\\Ombrel\\Nowhere",
                               TOmRegistryKey::QueryOnly);
        EXPECT_EQ(missing.GetHandle(), nullptr);
    }
    EXPECT_FALSE(TRegistrySandbox::KeyExists("SOFTWARE\\Ombrel\\Nowhere"));

    TOmRegistryKey key(HKEY_LOCAL_MACHINE, kCobolKey, TOmRegistryKey::QueryOnly);
    std::string out;
    EXPECT_TRUE(key.ReadString("Name", out));
    EXPECT_EQ(out, "cobol");
    // The write is refused, and the read after it confirms that the stored value did not change.
    EXPECT_FALSE(key.SetValue("Name", "changed"));
    EXPECT_TRUE(key.ReadString("Name", out));
    EXPECT_EQ(out, "cobol");
}
