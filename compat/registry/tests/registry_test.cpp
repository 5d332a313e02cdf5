/*
 * Exercises the registry calls against real files in a private folder, checking both their answers
 * and the text left on disk. Fixture supplies one set of settings in two header forms, Load makes
 * it the registry in use, and Open or Create give the handles that Query, SetString and the
 * enumeration helpers work on. Where a test has to prove that data reached the file, it calls
 * UseFile again to load the tree afresh, then reads through handles it already holds. Those
 * handles must therefore keep naming their keys across loads.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "registry_support.h"

using namespace regtest;
namespace reg = compat::registry;

namespace {

const char* const kServer = "SOFTWARE\\Ombrel\\OmbrelServer";

// The same settings in both header forms; only the expandable string's encoding differs.
std::string Fixture(bool unicode) {
    // The header ends in CRLF while the lines below end in LF, so one file exercises both line
    // endings.
    std::string text = unicode ? "Windows Registry Editor Version 5.00\r\n" : "REGEDIT4\r\n";
    // In a raw string the backslashes reach the file as written: single ones separate keys in the
    // section headers, while inside quoted values they are doubled as escapes.
    text += R"(
; settings of the server
[HKEY_LOCAL_MACHINE\SOFTWARE\Ombrel\OmbrelServer]
@="root default"

[HKEY_LOCAL_MACHINE\SOFTWARE\Ombrel\OmbrelServer\Network]
"Port"="8194"
"Backlog"=dword:00000064
  ; an indented comment
"Path"="C:\\Ombrel\\\"quoted\""
)";
    // Under the version 5 header the bytes are UTF-16, low byte first, so 25,00 is one '%'; under
    // REGEDIT4 each character takes one byte, so 25 alone is '%'. Both decode to %TEMP%\logs with
    // its terminator. The backslash at the line end continues the list on the next, indented line.
    text += unicode ? "\"LogDir\"=hex(2):25,00,54,00,45,00,4d,00,50,00,25,00,5c,00,6c,00,6f,00,\\\n"
                      "  67,00,73,00,00,00\n"
                    : "\"LogDir\"=hex(2):25,54,45,4d,50,25,5c,6c,\\\n  6f,67,73,00\n";
    // The last section repeats the Network key in another case, after unrelated keys, so its value
    // has to join the existing key instead of making a second one.
    text += R"("Blob"=hex:de,ad,be,ef
"MixedCase"="yes"

[HKEY_LOCAL_MACHINE\SOFTWARE\Ombrel\OmbrelServer\Apps\Zeta]

[HKEY_LOCAL_MACHINE\SOFTWARE\Ombrel\OmbrelServer\Apps\alpha]

[HKEY_LOCAL_MACHINE\SOFTWARE\Ombrel\OmbrelServer\Apps\<default>]
"UserManager"="user_db.so"

[HKEY_LOCAL_MACHINE\software\OMBREL\ombrelserver\NETWORK]
"Late"="merged into Network"
)";
    return text;
}

// Names of the sub-keys or values in enumeration order.
std::vector<std::string> Names(HKEY key, bool subKeys) {
    std::vector<std::string> names;
    char name[256];
    // The index rises until the call reports that there are no more items; that answer is the
    // normal end of the list, not a failure.
    for (DWORD i = 0;; ++i) {
        // The call overwrites len with the length of the name it found, so the full buffer size
        // has to be set again in every round.
        DWORD len = sizeof name;
        LONG rc = subKeys ? RegEnumKeyExA(key, i, name, &len, nullptr, nullptr, nullptr, nullptr)
                          : RegEnumValueA(key, i, name, &len, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        EXPECT_EQ(ERROR_SUCCESS, rc);
        // Leaves the loop on an unexpected error as well; EXPECT_EQ does not stop the function,
        // and an error that persists at every index would keep it running forever.
        if (rc != ERROR_SUCCESS) break;
        names.emplace_back(name, len);
    }
    return names;
}

std::vector<std::string> SubKeys(HKEY key) { return Names(key, true); }
std::vector<std::string> ValueNames(HKEY key) { return Names(key, false); }

// The bool parameter goes to Fixture: true gives the version 5 header, false gives REGEDIT4.
class RegistryFormats : public RegistryFile, public ::testing::WithParamInterface<bool> {};

TEST_P(RegistryFormats, FixtureLoadsCaseInsensitivelyInFileOrder) {
    Load(Fixture(GetParam()));
    EXPECT_EQ("", reg::LastLoadError());

    HKEY net = Open("software\\ombrel\\OMBRELSERVER\\network", KEY_READ);
    DWORD type = 0;
    EXPECT_EQ(Sz("8194"), Query(net, "PORT", &type));
    EXPECT_EQ(REG_SZ, type);
    // dword:00000064 is 0x64, stored low byte first as 64 00 00 00. The explicit length 4 is
    // needed because a string built from the literal alone would end at the first zero byte.
    EXPECT_EQ(std::string("\x64\0\0\0", 4), Query(net, "backlog", &type));
    EXPECT_EQ(REG_DWORD, type);
    EXPECT_EQ(Sz("C:\\Ombrel\\\"quoted\""), Query(net, "Path"));
    EXPECT_EQ(Sz("%TEMP%\\logs"), Query(net, "logdir", &type));
    EXPECT_EQ(REG_EXPAND_SZ, type);
    // Binary data comes back with no terminator added, hence no Sz here.
    EXPECT_EQ("\xde\xad\xbe\xef", Query(net, "BLOB", &type));
    EXPECT_EQ(REG_BINARY, type);
    EXPECT_EQ(Sz("merged into Network"), Query(net, "late"));
    // The names keep the spelling of the file although the lookups above used other cases, and
    // "Late" comes last because its section reopened the key at the end.
    EXPECT_EQ((std::vector<std::string>{"Port", "Backlog", "Path", "LogDir", "Blob", "MixedCase",
                                        "Late"}),
              ValueNames(net));

    HKEY server = Open(kServer, KEY_READ);
    // A null name and an empty one both reach the default value, which the file writes as @.
    EXPECT_EQ(Sz("root default"), Query(server, nullptr));
    EXPECT_EQ(Sz("root default"), Query(server, ""));
    // First spelling kept; file order, not sorted.
    EXPECT_EQ((std::vector<std::string>{"Network", "Apps"}), SubKeys(server));
    HKEY apps = Open("SOFTWARE\\Ombrel\\OmbrelServer\\Apps", KEY_READ);
    EXPECT_EQ((std::vector<std::string>{"Zeta", "alpha", "<default>"}), SubKeys(apps));
    for (HKEY k : {net, server, apps}) EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(k));
}

TEST_P(RegistryFormats, SaveIsReadBackIdentically) {
    Load(Fixture(GetParam()));
    HKEY net = Open("SOFTWARE\\Ombrel\\OmbrelServer\\Network");
    ASSERT_EQ(ERROR_SUCCESS, SetString(net, "Added", "x"));
    std::string saved = ReadFile(path_);
    // rfind limited to position 0 is a prefix test. Whichever header was loaded, the save writes
    // the version 5 one, ending in LF, so REGEDIT4 input is converted.
    EXPECT_EQ(0, saved.rfind("Windows Registry Editor Version 5.00\n", 0));
    // Loads the saved text anew, so the queries below check what was written rather than what was
    // still in memory; net stays usable across the load.
    reg::UseFile(path_);
    EXPECT_EQ("", reg::LastLoadError());
    EXPECT_EQ(Sz("%TEMP%\\logs"), Query(net, "LogDir"));
    EXPECT_EQ(Sz("C:\\Ombrel\\\"quoted\""), Query(net, "Path"));
    EXPECT_EQ(std::string("\x64\0\0\0", 4), Query(net, "Backlog"));
    // A second save of what was loaded writes the same text.
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteValueA(net, "Added"));
    // "Added" was already the last value, so deleting it and setting it again puts it back in the
    // same place and the two texts can match exactly.
    ASSERT_EQ(ERROR_SUCCESS, SetString(net, "Added", "x"));
    EXPECT_EQ(saved, ReadFile(path_));
}

// The lambda names the two runs after their header form, so a failure report shows which encoding
// broke.
INSTANTIATE_TEST_SUITE_P(Headers, RegistryFormats, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Version5" : "Regedit4"; });

using Registry = RegistryFile;

TEST_F(Registry, OpenCreateQuerySetEnumerateDelete) {
    Load(Fixture(true));
    // Starts out non-null so that the check below can tell whether a failed open clears the
    // handle.
    HKEY missing = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Nope", 0, KEY_READ, &missing));
    EXPECT_EQ(nullptr, missing);

    HKEY server = Open(kServer);
    HKEY app = nullptr;
    DWORD disposition = 0;
    // Neither "New" nor "Deep" exists yet; one call has to create both levels.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(server, "Apps\\New\\Deep", 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, &app, &disposition));
    EXPECT_EQ(REG_CREATED_NEW_KEY, disposition);
    HKEY again = nullptr;
    // The same path in another case must find the key just made, not add a twin, and it yields a
    // second, read-only handle to it.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(server, "apps\\NEW\\deep", 0, nullptr, 0, KEY_READ,
                                             nullptr, &again, &disposition));
    EXPECT_EQ(REG_OPENED_EXISTING_KEY, disposition);

    // The more-data rule.
    std::string long_text(3000, 'v');
    ASSERT_EQ(ERROR_SUCCESS, SetString(app, "Long", long_text));
    char small[10];
    DWORD size = sizeof small;
    // Ten bytes cannot hold 3000 characters and a terminator, so the call fails but still reports
    // the 3001 bytes needed, which lets a caller retry with a large enough buffer.
    EXPECT_EQ(ERROR_MORE_DATA, RegQueryValueExA(again, "long", nullptr, nullptr,
                                                reinterpret_cast<BYTE*>(small), &size));
    EXPECT_EQ(3001u, size);
    EXPECT_EQ(Sz(long_text), Query(again, "LONG"));
    // A data buffer without a size is refused, since the call could not know how much fits.
    EXPECT_EQ(ERROR_INVALID_PARAMETER, RegQueryValueExA(again, "long", nullptr, nullptr,
                                                        reinterpret_cast<BYTE*>(small), nullptr));
    // 2 is the numeric value of ERROR_FILE_NOT_FOUND, the answer for a value that does not exist.
    EXPECT_EQ("<error 2>", Query(again, "nothing"));

    DWORD n = 7;
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(app, "Count", 0, REG_DWORD, reinterpret_cast<BYTE*>(&n), 4));
    ASSERT_EQ(ERROR_SUCCESS, SetString(app, "long", "short"));  // replaces, keeps place and spelling
    EXPECT_EQ((std::vector<std::string>{"Long", "Count"}), ValueNames(again));

    // Enumeration with data, and a name buffer too small.
    char name[8];
    DWORD nameLen = sizeof name, type = 0;
    BYTE data[16];
    size = sizeof data;
    // Index 1 is "Count", because values are enumerated in the order in which they were first set.
    ASSERT_EQ(ERROR_SUCCESS, RegEnumValueA(again, 1, name, &nameLen, nullptr, &type, data, &size));
    EXPECT_EQ("Count", std::string(name, nameLen));
    EXPECT_EQ(REG_DWORD, type);
    EXPECT_EQ(4u, size);
    // "Count" needs six characters with its terminator, so a buffer declared as three must be
    // refused.
    nameLen = 3;
    EXPECT_EQ(ERROR_MORE_DATA, RegEnumValueA(again, 1, name, &nameLen, nullptr, nullptr, nullptr, nullptr));
    nameLen = sizeof name;
    EXPECT_EQ(ERROR_NO_MORE_ITEMS, RegEnumValueA(again, 2, name, &nameLen, nullptr, nullptr, nullptr, nullptr));

    DWORD subKeys = 9, values = 9, maxValueLen = 0, maxNameLen = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKeyA(again, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr,
                                              &values, &maxNameLen, &maxValueLen, nullptr, nullptr));
    EXPECT_EQ(0u, subKeys);
    EXPECT_EQ(2u, values);
    // The longest name is "Count", 5 characters without a terminator. The longest data is "short"
    // with its terminator, 6 bytes, against 4 for the dword; name lengths leave the terminator out
    // and data sizes include it.
    EXPECT_EQ(5u, maxNameLen);
    EXPECT_EQ(6u, maxValueLen);

    EXPECT_EQ(ERROR_SUCCESS, RegDeleteValueA(app, "COUNT"));
    // The delete above matched "Count" under another case, so a second one finds nothing.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteValueA(app, "Count"));
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyA(server, "Apps\\New"));  // has a sub-key
    // Unlike RegDeleteKeyA just before, the tree delete takes the sub-key "Deep" along with "New".
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteTreeA(server, "apps\\new"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteTreeA(server, "Apps\\New"));
    HKEY gone = nullptr;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExA(server, "Apps\\New", 0, KEY_READ, &gone));
    // Handles of deleted keys answer, never crash.
    EXPECT_EQ(ERROR_KEY_DELETED, SetString(app, "x", "y"));
    // The key was deleted by way of server, yet both handles opened to it earlier, app and again,
    // must notice.
    EXPECT_EQ(ERROR_KEY_DELETED, RegQueryValueExA(again, "Long", nullptr, nullptr, nullptr, &size));
    // An empty sub-key names the handle's own key, so this has to report the deletion too instead
    // of handing out a new handle.
    EXPECT_EQ(ERROR_KEY_DELETED, RegOpenKeyExA(app, "", 0, KEY_READ, &gone));

    // A tree emptied in place keeps its key.
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteTreeA(server, nullptr));
    EXPECT_TRUE(SubKeys(server).empty());
    EXPECT_TRUE(ValueNames(server).empty());
    // A handle still has to be closed after its key was deleted, and closing it succeeds.
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(server));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(app));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(again));
}

TEST_F(Registry, AccessRightsAreHonoured) {
    Load(Fixture(true));
    // The three handles carry different rights: KEY_READ may query and enumerate but not change,
    // KEY_QUERY_VALUE may only query values, and KEY_WRITE may set values and create sub-keys but
    // not read.
    HKEY read = Open("SOFTWARE\\Ombrel\\OmbrelServer\\Network", KEY_READ);
    HKEY query = Open("SOFTWARE\\Ombrel\\OmbrelServer", KEY_QUERY_VALUE);
    HKEY write = Open("SOFTWARE\\Ombrel\\OmbrelServer\\Network", KEY_WRITE);
    char name[64];
    DWORD len = sizeof name, size = 0;
    HKEY out = nullptr;
    EXPECT_EQ(ERROR_ACCESS_DENIED, SetString(read, "Port", "1"));
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteValueA(read, "Port"));
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteTreeA(read, nullptr));
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegCreateKeyExA(read, "Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, nullptr));
    // Enumerating sub-keys is a right of its own, so being allowed to query values is not enough.
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegEnumKeyExA(query, 0, name, &len, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegQueryValueExA(write, "Port", nullptr, nullptr, nullptr, &size));
    EXPECT_EQ(ERROR_SUCCESS, SetString(write, "Port", "1"));
    // Both handles name the same key, so a change written through one is read at once through the
    // other.
    EXPECT_EQ(Sz("1"), Query(read, "Port"));
    // An existing key opens through create without the right to create.
    EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExA(query, "Network", 0, nullptr, 0, KEY_READ, nullptr, &out, nullptr));
    EXPECT_EQ(Sz("1"), Query(out, "Port"));
}

TEST_F(Registry, ClosedBogusAndNullHandlesAnswerInvalidHandle) {
    Load(Fixture(true));
    HKEY k = Open(kServer);
    ASSERT_EQ(ERROR_SUCCESS, RegCloseKey(k));
    DWORD size = 0;
    // Covers a handle that was valid until it was closed, null, and two made-up numbers. The last
    // goes through an unsigned type so that it is not sign-extended when widened to a 64-bit
    // pointer.
    for (HKEY bad : {k, static_cast<HKEY>(nullptr), reinterpret_cast<HKEY>(0x1234),
                     reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000004u))}) {
        HKEY out = nullptr;
        EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(bad));
        EXPECT_EQ(ERROR_INVALID_HANDLE, RegFlushKey(bad));
        EXPECT_EQ(ERROR_INVALID_HANDLE, RegOpenKeyExA(bad, "x", 0, KEY_READ, &out));
        EXPECT_EQ(ERROR_INVALID_HANDLE, RegQueryValueExA(bad, "x", nullptr, nullptr, nullptr, &size));
        EXPECT_EQ(ERROR_INVALID_HANDLE, SetString(bad, "x", "y"));
        EXPECT_EQ(ERROR_INVALID_HANDLE, RegDeleteTreeA(bad, "x"));
    }
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(HKEY_LOCAL_MACHINE));  // predefined roots stay open
    EXPECT_EQ(ERROR_SUCCESS, RegFlushKey(HKEY_LOCAL_MACHINE));
}

TEST_F(Registry, BadNamesAndPathsAreRefused) {
    Load(Fixture(true));
    HKEY server = Open(kServer);
    // Each refused name is one character over its limit: 255 for one key name and 16383 for a
    // value name.
    const std::string longKey(256, 'k'), okKey(255, 'k'), longValue(16384, 'v');
    HKEY out = nullptr;
    // Beside an overlong name these are dot names, empty components from a doubled or leading
    // separator, and a line break, which would split a header in the file. The last entry shows
    // that the length is checked per component, not only on the first.
    for (std::string sub : {longKey, std::string("a\\..\\b"), std::string(".."), std::string("."),
                            std::string("a\\\\b"), std::string("\\a"), std::string("a\nb"),
                            std::string("a\\") + longKey}) {
        EXPECT_EQ(ERROR_INVALID_PARAMETER,
                  RegCreateKeyExA(server, sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, nullptr))
            << sub;
        // Opening must refuse the name itself and not answer that the key was not found, though
        // none of these keys exist.
        EXPECT_EQ(ERROR_INVALID_PARAMETER, RegOpenKeyExA(server, sub.c_str(), 0, KEY_READ, &out)) << sub;
        EXPECT_EQ(ERROR_INVALID_PARAMETER, RegDeleteTreeA(server, sub.c_str())) << sub;
    }
    EXPECT_EQ(ERROR_INVALID_PARAMETER, SetString(server, longValue.c_str(), "x"));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, SetString(server, "line\nbreak", "x"));
    // Creating needs a sub-key, and deleting a key needs a name that is not empty, so neither call
    // can be turned on the handle's own key by accident.
    EXPECT_EQ(ERROR_INVALID_PARAMETER, RegCreateKeyExA(server, nullptr, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, nullptr));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, RegDeleteKeyA(server, ""));
    // At the limits, and a trailing separator.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(server, (okKey + "\\").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, &out, nullptr));
    // substr(1) drops one of the 16384 characters and leaves 16383, the longest name accepted.
    EXPECT_EQ(ERROR_SUCCESS, SetString(out, longValue.substr(1).c_str(), "x"));
    // The reload shows that names at the limit can also be read back from the file, not just held
    // in memory.
    reg::UseFile(path_);
    EXPECT_EQ("", reg::LastLoadError());
    EXPECT_EQ(Sz("x"), Query(out, longValue.substr(1).c_str()));
}

TEST_F(Registry, AwkwardDataRoundTripsThroughTheFile) {
    // An empty file has to serve as a registry with no keys, or the Create below would fail.
    Load("");
    // The name itself ends in a bracket, so its header line ends in "]]" and a reader that stopped
    // at the first closing bracket would cut the key short.
    HKEY k = Create("SOFTWARE\\Round \"Trip\"\\[brackets]");
    // Data is passed with an explicit size, so what is checked is the exact bytes: "abc" must come
    // back as 3 bytes with no terminator added, and a REG_DWORD of 2 bytes must stay 2 bytes long
    // and keep its type. Bytes that are not valid UTF-8 must survive as well, which a plain
    // conversion to UTF-16 and back would not manage.
    struct Case {
        const char* name;
        DWORD type;
        std::string data;
    } cases[] = {
        {"plain", REG_SZ, Sz("a \\ \" b")},
        {"line breaks", REG_SZ, Sz("one\r\ntwo")},
        {"no terminator", REG_SZ, "abc"},
        {"empty string", REG_SZ, std::string(1, '\0')},
        {"utf8 \xc3\xa9", REG_EXPAND_SZ, Sz("caf\xc3\xa9 \xf0\x9f\x98\x80 %PATH%")},
        {"not utf8", REG_EXPAND_SZ, Sz("\xff\xfe\xe9\xed\xa0\x80")},
        {"multi", REG_MULTI_SZ, std::string("one\0two\0\0", 9)},
        {"qword", REG_QWORD, std::string("\1\2\3\4\5\6\7\x80", 8)},
        {"short dword", REG_DWORD, "\1\2"},
        {"empty binary", REG_BINARY, ""},
        {"long binary", REG_BINARY, std::string(1000, '\xa5')},
        {"none", REG_NONE, "\0x"},
        {"odd type", 0x12345, "z"},
        {"quote\"and\\slash", REG_SZ, Sz("v")},
        {"", REG_SZ, Sz("default")},
    };
    for (const Case& c : cases)
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(k, c.name, 0, c.type,
                                                reinterpret_cast<const BYTE*>(c.data.data()),
                                                static_cast<DWORD>(c.data.size())))
            << c.name;
    // Without this load the comparisons would only see the tree in memory and prove nothing about
    // the file format.
    reg::UseFile(path_);
    EXPECT_EQ("", reg::LastLoadError());
    for (const Case& c : cases) {
        DWORD type = 0;
        EXPECT_EQ(c.data, Query(k, c.name, &type)) << c.name;
        EXPECT_EQ(c.type, type) << c.name;
    }
    // Order has to survive as well, including the default value, which was set last and must not
    // move to the front.
    std::vector<std::string> names;
    for (const Case& c : cases) names.push_back(c.name);
    EXPECT_EQ(names, ValueNames(k));
}

TEST_F(Registry, SavesAtomicallyKeepingTheOperatorsCommentsAndMode) {
    Load(Fixture(true) + "; the last word\n");
    // 0644 differs from the 0600 that the registry gives to files of its own, so the check below
    // can tell a kept mode from a fresh one.
    chmod(path_.c_str(), 0644);
    HKEY k = Open(kServer);
    // Any successful change triggers a save, and that save is what the rest of the test inspects.
    ASSERT_EQ(ERROR_SUCCESS, SetString(k, "New", "1"));
    struct stat st;
    ASSERT_EQ(0, stat(path_.c_str(), &st));
    // st_mode also holds the file type, so the mask leaves only the permission bits to compare.
    EXPECT_EQ(0644u, st.st_mode & 0777);
    // Each comment stays before the entry it stood before.
    const std::string saved = ReadFile(path_);
    // Each text joins a comment to the line that must follow it, so a comment that was kept but
    // moved would fail too. The final comment has no entry after it and must still be there.
    for (const char* pair : {"; settings of the server\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer]\n",
                             "  ; an indented comment\n\"Path\"=", "; the last word\n"})
        EXPECT_NE(saved.find(pair), std::string::npos) << pair << "\n" << saved;
    EXPECT_NE(saved.find("\"New\"=\"1\""), std::string::npos) << saved;
    // Nothing but the file itself is left in the folder.
    std::vector<std::string> entries;
    // Would reveal a temporary file that a save left beside the real one.
    for (const auto& e : std::filesystem::directory_iterator(dir_)) entries.push_back(e.path().filename());
    EXPECT_EQ(std::vector<std::string>{"test.reg"}, entries);

    // A file the registry makes itself is its own: 0600.
    reg::UseFile(dir_ + "/new.reg");
    HKEY made = nullptr;
    // Choosing a file that does not exist does not prove that one gets made; creating a key forces
    // the first save.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                             &made, nullptr));
    RegCloseKey(made);
    ASSERT_EQ(0, stat((dir_ + "/new.reg").c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
}

TEST_F(Registry, FailedSaveLeavesTreeAndFileUnchanged) {
    reg::UseFile(dir_ + "/no such folder/test.reg");  // a missing file is an empty registry
    EXPECT_EQ("", reg::LastLoadError());
    HKEY out = nullptr;
    // The save has no folder to write into, so the create itself must fail.
    EXPECT_EQ(ERROR_CANTWRITE, RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, nullptr, 0, KEY_ALL_ACCESS,
                                               nullptr, &out, nullptr));
    // The key must not linger in memory after the failed save, or the program would see settings
    // that the file never got.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &out));
}

TEST_F(Registry, UnreadableFileIsNeverOverwritten) {
    std::filesystem::create_directory(path_);  // a folder where the file should be
    reg::UseFile(path_);
    EXPECT_NE(std::string::npos, reg::LastLoadError().find(path_ + ": cannot read the registry file"));
    HKEY out = nullptr;
    // The content could not be read, so saving an empty tree with one key would destroy whatever
    // is there; the call must fail instead.
    EXPECT_EQ(ERROR_CANTWRITE, RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, nullptr, 0, KEY_ALL_ACCESS,
                                               nullptr, &out, nullptr));
    EXPECT_TRUE(std::filesystem::is_directory(path_));

    const std::string fifo = dir_ + "/fifo.reg";  // must not block the load
    // Opening a FIFO for reading normally waits until a writer appears. None ever does here, so a
    // load that simply opened the path would hang the test.
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    reg::UseFile(fifo);
    EXPECT_NE(std::string::npos, reg::LastLoadError().find("not a regular file"));
    EXPECT_EQ(ERROR_CANTWRITE, RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, nullptr, 0, KEY_ALL_ACCESS,
                                               nullptr, &out, nullptr));

    // A link that leads nowhere is no missing file: nothing is saved over it.
    const std::string dangling = dir_ + "/dangling.reg";
    // The target is relative and its folder does not exist, so following the link leads nowhere.
    std::filesystem::create_symlink("gone/ombrel.reg", dangling);
    reg::UseFile(dangling);
    EXPECT_EQ(reg::UnreadableReason(), "a link to \"gone/ombrel.reg\", which leads to no file");
    EXPECT_EQ(ERROR_CANTWRITE, RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, nullptr, 0, KEY_ALL_ACCESS,
                                               nullptr, &out, nullptr));
    // is_symlink looks at the link itself, so this shows that the refused save did not replace it
    // with a regular file.
    EXPECT_TRUE(std::filesystem::is_symlink(dangling));
    // The contrast to the link: a path with nothing at it is an ordinary empty registry and gives
    // no reason.
    reg::UseFile(dir_ + "/absent.reg");
    EXPECT_EQ(reg::UnreadableReason(), "");
}

TEST_F(Registry, MalformedLinesAreReportedAndKeptThroughSaves) {
    const std::string text =
        "Windows Registry Editor Version 5.00\n"
        "\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Good]\n"
        "\"Before\"=\"1\"\n"
        "\"Port\"=dwrd:10\n"                              // line 5
        "\"Bad\\path\"=\"x\"\n"                            // line 6: unknown escape
        "\"Open\"=\"unterminated\n"                        // line 7
        "\"Odd\"=hex(2):41,00,42\n"                        // line 8
        "\"Junk\"=hex:zz\n"                                // line 9
        "just words\n"                                     // line 10
        "\"After\"=\"2\"\n"
        "[HKEY_NOWHERE\\x]\n"                             // line 12
        "\"Lost\"=\"kept\"\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\..\\etc]\n"        // line 14
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\" + std::string(300, 'k') + "]\n"  // line 15
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Unclosed\n"       // line 16
        "[-HKEY_LOCAL_MACHINE]\n"                        // line 17
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Good\\Sub]\n"
        "\"Fine\"=dword:00000001\n";
    Load(text);
    std::string errors = reg::LastLoadError();
    // Eleven lines in all; each error must begin with the file path and its line number.
    for (int line : {5, 6, 7, 8, 9, 10, 12, 14, 15, 16, 17})
        EXPECT_NE(std::string::npos, errors.find(path_ + ":" + std::to_string(line) + ": "))
            << line << "\n" << errors;
    EXPECT_EQ(std::string::npos, errors.find(":13:"));  // under a bad key: reported once, at the key
    EXPECT_NE(std::string::npos, errors.find(":5: unknown value type: \"Port\"=dwrd:10"));

    HKEY good = Open("SOFTWARE\\Good");
    EXPECT_EQ(Sz("1"), Query(good, "Before"));
    // "After" stands below six bad lines, so this shows that they neither end the section nor
    // swallow the values that follow.
    EXPECT_EQ(Sz("2"), Query(good, "After"));
    EXPECT_EQ("<error 2>", Query(good, "Port"));
    HKEY sub = Open("SOFTWARE\\Good\\Sub");
    EXPECT_EQ(std::string("\1\0\0\0", 4), Query(sub, "Fine"));

    // A save keeps every line it could not read, so nothing is lost and the errors stay visible.
    ASSERT_EQ(ERROR_SUCCESS, SetString(good, "Added", "3"));
    std::string saved = ReadFile(path_);
    // "Lost" has to stay directly below its unreadable header; anywhere else it would become a
    // value of some valid key on the next load.
    for (const char* line : {"\"Port\"=dwrd:10\n", "\"Bad\\path\"=\"x\"\n", "just words\n",
                             "[HKEY_NOWHERE\\x]\n\"Lost\"=\"kept\"\n",
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\..\\etc]\n", "[-HKEY_LOCAL_MACHINE]\n"})
        EXPECT_NE(std::string::npos, saved.find(line)) << line;
    reg::UseFile(path_);
    std::string again = reg::LastLoadError();
    size_t count = 0;
    // Counts the errors by their path prefix, moving on one character after each match. Eleven
    // again means that the save neither dropped a bad line nor made a new one.
    for (size_t at = again.find(path_ + ":"); at != std::string::npos; at = again.find(path_ + ":", at + 1))
        ++count;
    EXPECT_EQ(11u, count) << again;
    EXPECT_EQ(Sz("3"), Query(good, "Added"));
    EXPECT_EQ(Sz("2"), Query(good, "After"));
}

// Whatever a file holds, it loads without a crash, and a save is a fixed point: loading and
// saving what was saved writes the same text, so nothing of the file is dropped or merged.
TEST_F(Registry, DamagedFilesLoadAndSaveStably) {
    // Adds a byte list whose continuation runs into the next entry, and a stray line, so even the
    // undamaged base has awkward spots.
    const std::string base = Fixture(true) + "\"Cut\"=hex:00,\\\n\"Next\"=\"1\"\nab\n";
    // sizeof counts the literal's own terminator as well; the index below takes one off, which
    // still leaves the written zero byte among the 14 choices.
    const char noise[] = "\\\"[]=,:@;\n-x\xff\0";
    // A fixed seed makes each run damage the same places, so a failure can be reproduced.
    uint32_t seed = 12345;
    // A linear congruential generator; the shift keeps the upper 16 bits, since the low ones
    // repeat in short cycles.
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int round = 0; round < 60; ++round) {
        std::string text = base;
        // The first 30 rounds cut the text short, from empty in round 0 through half in round 15
        // to 29/30 in round 29. The others keep its length and overwrite four random characters.
        if (round < 30)
            text.resize(text.size() * round / 30);
        else
            for (int m = 0; m < 4; ++m) text[next() % text.size()] = noise[next() % (sizeof noise - 1)];
        Load(text);
        HKEY k = Create("Probe");
        ASSERT_EQ(ERROR_SUCCESS, SetString(k, "v", "1")) << text;
        std::string saved = ReadFile(path_);
        // The first save may tidy the damaged input, so the comparison is not with that input but
        // between two saves: load the first, write the same value again and expect the same text.
        reg::UseFile(path_);
        ASSERT_EQ(ERROR_SUCCESS, SetString(k, "v", "1")) << text;
        ASSERT_EQ(saved, ReadFile(path_)) << text;
        RegCloseKey(k);
    }
}

TEST_F(Registry, HeaderlessGarbageAndDeletionsInTheFile) {
    Load("not a registry file\n[HKEY_LOCAL_MACHINE\\A]\n\"v\"=\"1\"\n");
    EXPECT_NE(std::string::npos, reg::LastLoadError().find(path_ + ":1: missing header"));
    // A missing header is reported but does not stop the load; the key below it is still read.
    EXPECT_EQ(Sz("1"), Query(Open("A"), "v"));

    Load("REGEDIT4\n[HKEY_LOCAL_MACHINE\\A\\B]\n\"v\"=\"1\"\n\"w\"=\"2\"\n[HKEY_LOCAL_MACHINE\\A\\C]\n"
         "[-HKEY_LOCAL_MACHINE\\a\\b]\n[HKEY_LOCAL_MACHINE\\A\\C]\n\"x\"=\"3\"\n\"x\"=-\n\"y\"=\"4\"\n");
    EXPECT_EQ("", reg::LastLoadError());
    HKEY a = Open("A");
    // A leading minus in a header deletes the key with its values, here under another case, so
    // only "C" remains.
    EXPECT_EQ(std::vector<std::string>{"C"}, SubKeys(a));
    // "x" is set and then removed by "x"=-, while "y" comes later and stays. "C" appears twice in
    // the file but is a single key.
    EXPECT_EQ(std::vector<std::string>{"y"}, ValueNames(Open("A\\C")));

    // A file saved as UTF-16 with its byte-order mark.
    std::string utf16 = "\xff\xfe";
    // For plain ASCII, UTF-16 low byte first is each character followed by a zero byte, which is
    // what the loop appends after the mark.
    for (char ch : std::string("Windows Registry Editor Version 5.00\r\n[HKEY_USERS\\W]\r\n\"v\"=\"wide\"\r\n"))
        (utf16 += ch) += '\0';
    Load(utf16);
    EXPECT_EQ("", reg::LastLoadError());
    HKEY w = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_USERS, "W", 0, KEY_READ, &w));
    EXPECT_EQ(Sz("wide"), Query(w, "v"));
}

TEST_F(Registry, PathControls) {
    WriteFile(path_, "REGEDIT4\n[HKEY_CURRENT_USER\\K]\n");
    // Makes the bare name "test.reg" below resolve to the file in the private folder.
    ASSERT_EQ(0, chdir(dir_.c_str()));
    reg::UseFile("test.reg");
    // A relative name comes back as a full path, so it still means the same file in a process
    // started in another folder.
    EXPECT_EQ(path_, reg::FilePath());
    // Puts the path into the environment, which child processes inherit.
    reg::ExportPath();
    EXPECT_STREQ(path_.c_str(), getenv("OMBREL_REGISTRY"));
    HKEY k = nullptr;
    EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "k", 0, KEY_READ, &k));
}

// Another module or process replaces the file: the next key open sees it.
TEST_F(Registry, ReReadsFileChangedByAnotherProcess) {
    Load(Fixture(true));
    HKEY net = Open("SOFTWARE\\Ombrel\\OmbrelServer\\Network", KEY_READ);
    EXPECT_EQ(Sz("8194"), Query(net, "Port"));

    // The child starts with a copy of the loaded tree, so its changes can reach the parent only
    // through the file.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        HKEY k = nullptr;
        bool ok = RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Ombrel\\OmbrelServer\\Network", 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &k, nullptr) == ERROR_SUCCESS &&
                  SetString(k, "Port", "9000") == ERROR_SUCCESS && SetString(k, "FromChild", "yes") == ERROR_SUCCESS;
        // _exit skips the rest of the test and its TearDown, which would otherwise delete the
        // folder the parent is still using. The result travels back as the exit code.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    // Waiting first makes sure that the child's saves are finished before the parent looks.
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_EQ(Sz("8194"), Query(net, "Port"));  // an open handle reads what was loaded
    // Opening a key is what makes the parent notice the changed file, so the query through net
    // just above has to come first.
    HKEY fresh = Open("SOFTWARE\\Ombrel\\OmbrelServer\\Network", KEY_ALL_ACCESS);
    EXPECT_EQ(Sz("9000"), Query(fresh, "Port"));
    EXPECT_EQ(Sz("9000"), Query(net, "Port"));  // handles name their key in the new tree

    // A write merges with the newest file rather than overwriting it.
    WriteFile(path_ + ".new", ReadFile(path_) + "[HKEY_LOCAL_MACHINE\\Other]\n\"o\"=\"1\"\n");
    // The new text is written under another name and renamed over the file, so the registry meets
    // a complete file and never a partly written one.
    ASSERT_EQ(0, rename((path_ + ".new").c_str(), path_.c_str()));
    // No key is opened in between, so the write itself has to notice the newer file and take in
    // its keys before saving.
    ASSERT_EQ(ERROR_SUCCESS, SetString(fresh, "Mine", "1"));
    reg::UseFile(path_);
    // Read after a fresh load, so "Other" is known to be in the saved file together with the
    // child's value and "Mine".
    EXPECT_EQ(Sz("1"), Query(Open("Other"), "o"));
    EXPECT_EQ(Sz("yes"), Query(fresh, "FromChild"));
    EXPECT_EQ(Sz("1"), Query(fresh, "Mine"));
}

}  // namespace
