// Key names and their translation, the configuration file read at start-up,
// the keys of one application and the x"AF" calls that change them.
#include "AaTestSupport.h"

#include "adis/AaConfigCommand.h"
#include "adis/AaKeys.h"
#include "adis/AaScreen.h"

#include <thread>

using namespace aa_test;

namespace {

// Checks key handling from the names of keys to the keys that end an accept. A name resolves to a
// type and a code; the configuration file can change codes and lists the default keys, and an
// application starts with those and changes them through EnableKeys or x"AF" calls. SetActiveKeys
// hands the resulting set to the COBOL side, whose calls the fixture records. The settings live in
// one shared TAaAppRepository, so a test must read a file before it first uses the application,
// and TearDown has to undo what it read.
struct TResolved {
    char Type;
    int Code;
    friend bool operator==(const TResolved&, const TResolved&) = default;
    // Lets a failed comparison print the type and the code instead of the raw bytes of the struct.
    friend std::ostream& operator<<(std::ostream& out, const TResolved& r)
    {
        return out << "'" << r.Type << "', " << r.Code;
    }
};

TResolved Resolve(const TAaKeyTable& table, const std::string& name)
{
    // Neither start value is among the expected results, so a Resolve that left one of its outputs
    // unwritten would fail the comparison.
    char type = 'x';
    uint8_t code = 0xEE;
    table.Resolve(name, type, code);
    return {type, code};
}

// Each test starts and ends with the settings of a missing file.
class ConfigTest : public TEngineTest {
protected:
    void TearDown() override
    {
        // remove_all, because one test makes a folder of this name. The reading after it must find
        // nothing there, as that is what puts the shared settings back to their defaults.
        std::filesystem::remove_all(FDir + "/ombrelsadis.cfg");
        Repository().ReadConfiguration();
        TEngineTest::TearDown();
    }
    static TAaAppRepository& Repository() { return TAaAppRepository::Instance(); }
    void WriteConfig(const std::string& bytes)
    {
        // Binary mode keeps carriage returns and NULs as they are given. The unnamed stream closes
        // at the end of the statement, so the file is complete before it is read.
        std::ofstream(FDir + "/ombrelsadis.cfg", std::ios::binary) << bytes;
    }
    // The file read afresh, its log lines returned.
    std::string Read(const std::string& bytes)
    {
        WriteConfig(bytes);
        // Drops earlier lines, so that the returned text comes from this reading alone.
        TakeLog();
        Repository().ReadConfiguration();
        return TakeLog();
    }
    std::vector<std::string> DefaultKeys() const
    {
        return {Repository().DefaultKeys().begin(), Repository().DefaultKeys().end()};
    }
    std::vector<std::string> Active() { return {App().ActiveKeys().begin(), App().ActiveKeys().end()}; }
    std::vector<std::string> KeyGroupCalls() const
    {
        std::vector<std::string> calls;
        // Leaves out the calls an accept makes for other purposes, so the tests can compare the
        // key group as a complete list.
        for (const std::string& c : Cobol.Calls)
            if (c.find("key") != std::string::npos)
                calls.push_back(c);
        return calls;
    }
    std::string GroupInstalled() const
    {
        // The last call expected for a key group: it ties the recorded group to the current
        // application.
        return "set key group " + std::to_string(TRecordingCobolSide::kKeyGroup) + " on " +
               std::to_string(Cobol.App.id);
    }
};

} // namespace

TEST(KeyNames, TablesInNumberOrder)
{
    // The position in this list is the key's number: Escape is 0, the F keys with their prefixes
    // are 1 to 40, the Alt digits 41 to 50, six single names 51 to 56, Unknown 57 to 64, Alt with
    // a letter 65 to 90, and the F11 and F12 group 91 to 98. Together that makes 99.
    std::vector<std::string> user = {"Escape"};
    for (const char* prefix : {"", "Shift+", "Ctrl+", "Alt+"})
        for (int i = 1; i <= 10; ++i)
            user.push_back(prefix + std::string("F") + std::to_string(i));
    // The remainder puts Alt+0 after Alt+9, as on the keyboard, so its number is 50 and not 41.
    for (int i = 1; i <= 10; ++i)
        user.push_back("Alt+" + std::to_string(i % 10));
    for (const char* name : {"Alt+-", "Alt+=", "PGUP", "PGDN", "Ctrl+PGUP", "Ctrl+PGDN"})
        user.push_back(name);
    user.insert(user.end(), 8, "Unknown");
    for (char c = 'A'; c <= 'Z'; ++c)
        user.push_back(std::string("Alt+") + c);
    for (const char* name : {"F11", "F12", "Shift+F11", "Shift+F12", "Ctrl+F11", "Ctrl+F12", "Alt+F11", "Alt+F12"})
        user.push_back(name);
    ASSERT_EQ(user.size(), 99u);
    for (int i = 0; i < 99; ++i) {
        EXPECT_EQ(UserFunctionKeyName(i), user[static_cast<std::size_t>(i)]) << i;
        // Eight numbers share the name Unknown, and the search by name stops at the first of them,
        // 57.
        EXPECT_EQ(UserFunctionKeyNumber(user[static_cast<std::size_t>(i)]), i >= 57 && i <= 64 ? 57 : i) << i;
    }
    const std::vector<std::string> adis = {
        "TerminateAccept", "TerminateProgram", "Enter", "CursorLeft", "CursorRight", "CursorUp", "CursorDown",
        "Home", "Tab", "Shift+Tab", "End", "NextField", "PrevField", "ChangeCase", "Erase", "Retype", "Insert",
        "Delete", "Restore", "ClearEOF", "ClearField", "ClearEOS", "ClearScreen", "InsertMode", "ReplaceMode",
        "ResetField", "StartOfField", "MoveMouse"};
    for (int i = 0; i < 28; ++i) {
        EXPECT_EQ(AdisKeyName(i), adis[static_cast<std::size_t>(i)]) << i;
        EXPECT_EQ(AdisKeyNumber(adis[static_cast<std::size_t>(i)]), i);
    }
    // 60 lies inside the table, in its run of Unknown entries; the other three lie outside it.
    for (int outside : {-1, 60, 99, 120})
        EXPECT_STREQ(UserFunctionKeyName(outside), "Unknown") << outside;
    EXPECT_STREQ(AdisKeyName(28), "Unknown");
    EXPECT_STREQ(AdisKeyName(-1), "Unknown");
    // Names are compared with their case, and a name that is not found gives -1.
    EXPECT_EQ(AdisKeyNumber("cursorup"), -1);
    EXPECT_EQ(UserFunctionKeyNumber("f1"), -1);
    EXPECT_EQ(DataKeyName(31), "Unknown");
    EXPECT_EQ(DataKeyName(32), " ");
    EXPECT_EQ(DataKeyName(255), "\xFF");
    EXPECT_EQ(DataKeyName(256), "Unknown");
}

TEST_F(ConfigTest, ResolveWithAndWithoutOverrides)
{
    // A name is looked for among the user function keys, then among the ADIS keys, and what is in
    // neither becomes a data key with its first byte as the code. So "f1" gives 'f' and
    // "Ctrl+Shift+F1" gives 'C'. Enter has type '0' and code 0 of its own, although its ADIS
    // number is 2.
    const TAaKeyTable plain;
    const struct {
        const char* Name;
        TResolved Expected;
    } cases[] = {
        {"F1", {'1', 1}},           {"Alt+=", {'1', 52}},        {"Escape", {'1', 0}},
        {"Alt+0", {'1', 50}},       {"Alt+F12", {'1', 98}},      {"Unknown", {'1', 57}},
        {"CursorUp", {'2', 5}},     {"Shift+Tab", {'2', 9}},     {"MoveMouse", {'2', 27}},
        {"a", {'3', 'a'}},          {"f1", {'3', 'f'}},          {"Ctrl+Shift+F1", {'3', 'C'}},
        {"", {'3', 0}},             {"Enter", {'0', 0}},         {"\xFFx", {'0', 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Resolve(plain, c.Name), c.Expected) << c.Name;
    EXPECT_EQ(plain.AdisKeyCode("Enter"), 2);
    EXPECT_EQ(plain.AdisKeyCode("F1"), -1);
    // One line for the whole table: the empty name also finds no key, but it is resolved without a
    // message.
    EXPECT_EQ(TakeLog(), "Unrecognized key: '\xFFx'\n");

    // The value is read as a decimal number: leading blanks and a sign are accepted, reading stops
    // at the first character that is not a digit, and text without digits gives 0. Numbers beyond
    // the range of int are held at its limits.
    const std::string log = Read("EnableKey=F1:5\nEnableKey=CursorUp:-1\nEnableKey=F2:300\nEnableKey=Enter:7\n"
                                 "EnableKey=F3:99999999999\nEnableKey=F4: \t+7x\nEnableKey=F5:abc\n"
                                 "EnableKey=F6:-99999999999\nEnableKey=F1:6\n");
    EXPECT_NE(log.find("Default key enabled: \"F1\":\"5\" (5)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Default key enabled: \"F4\":\" \t+7x\" (7)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Default key enabled: \"F3\":\"99999999999\" (2147483647)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Default key enabled: \"F6\":\"-99999999999\" (-2147483648)\n"), std::string::npos) << log;
    const TAaKeyTable& table = Repository().KeyTable();
    EXPECT_EQ(Resolve(table, "F1"), (TResolved{'1', 6}));  // the later override
    EXPECT_EQ(table.AdisKeyCode("CursorUp"), -1);
    // With -1 the name no longer counts as an ADIS key, so it falls through to the data keys with
    // its first letter.
    EXPECT_EQ(Resolve(table, "CursorUp"), (TResolved{'3', 'C'}));
    // A resolved code is one byte: 300 - 256 is 44. In the same way the limit 2147483647 of F3
    // leaves 0xFF.
    EXPECT_EQ(Resolve(table, "F2"), (TResolved{'1', 44}));
    EXPECT_EQ(Resolve(table, "F3"), (TResolved{'1', 0xFF}));
    EXPECT_EQ(Resolve(table, "F5"), (TResolved{'1', 0}));
    // The override of Enter changes its ADIS code to 7 but not what Enter resolves to.
    EXPECT_EQ(Resolve(table, "Enter"), (TResolved{'0', 0}));
    EXPECT_EQ(table.AdisKeyCode("Enter"), 7);
    // Naming a key enables it whatever its value is, even -1, and F1 is listed once although the
    // file names it twice.
    EXPECT_EQ(DefaultKeys(), (std::vector<std::string>{"CursorUp", "Enter", "F1", "F2", "F3", "F4", "F5", "F6"}));
}

TEST_F(ConfigTest, LinesOfTheFile)
{
    // A setting must begin in the first column with exactly "EnableKey=", in this case and without
    // a blank before the equals sign. The key is what follows the first equals sign, so "a=b" is a
    // name, and an empty name enables nothing. A carriage return before the line feed is dropped,
    // and the last line counts without a line feed.
    const std::string log = Read("# EnableKey=F8\n"
                                 "EnableKey=F2\n"
                                 " EnableKey=F3\n"
                                 " #EnableKey=F4\n"
                                 "EnableKey =F5\n"
                                 "enablekey=F6\n"
                                 "EnableKey=\n"
                                 "EnableKey\n"
                                 "\n"
                                 "Other=1\n"
                                 "EnableKey=a=b\n"
                                 "EnableKey=F7\r\n"
                                 "EnableKey=F1:5");
    EXPECT_EQ(DefaultKeys(), (std::vector<std::string>{"F1", "F2", "F7", "a=b"}));
    EXPECT_TRUE(Repository().Logging());
    // The message adds a line feed to the one the line brought along, hence the empty lines. The
    // last line has none of its own and is followed by just one.
    EXPECT_EQ(log, "Read config file: # EnableKey=F8\n\n"
                   "Read config file: EnableKey=F2\n\n"
                   "Read config file:  EnableKey=F3\n\n"
                   "Read config file:  #EnableKey=F4\n\n"
                   "Read config file: EnableKey =F5\n\n"
                   "Read config file: enablekey=F6\n\n"
                   "Read config file: EnableKey=\n\n"
                   "Read config file: EnableKey\n\n"
                   "Read config file: \n\n"
                   "Read config file: Other=1\n\n"
                   "Read config file: EnableKey=a=b\n\n"
                   "Read config file: EnableKey=F7\n\n"
                   "Read config file: EnableKey=F1:5\n"
                   "Default key enabled: \"F1\":\"5\" (5)\n");

    // Settings a file does not name are back at their defaults when it is read again.
    Read("Logging=off\n");
    EXPECT_TRUE(DefaultKeys().empty());
    EXPECT_EQ(Resolve(Repository().KeyTable(), "F1"), (TResolved{'1', 1}));
}

TEST_F(ConfigTest, BinaryBytesAndLongLinesNeverDesynchroniseTheReading)
{
    // A NUL is a byte of the line; the lines after it are read as usual.
    const char bytes[] = "EnableKey=F1\0junk\nLogging=0\0\nEnableKey=\xFF\xFE\x01\nEnableKey=F2\n";
    // The size is taken from the array, because the text holds NULs; the 1 taken off is the
    // terminator of the literal.
    Read(std::string(bytes, sizeof bytes - 1));
    EXPECT_EQ(DefaultKeys(), (std::vector<std::string>{std::string("F1\0junk", 7), "F2", "\xFF\xFE\x01"}));
    // The value in the file is a 0 followed by a NUL, which is not the same as "0", so logging
    // stays on.
    EXPECT_TRUE(Repository().Logging());

    // A line longer than 10,239 characters is read in pieces, each taken as a line.
    const std::string comment = "#" + std::string(10238, 'x');
    // "EnableKey=" and 10,229 letters are again 10,239 characters. They form one setting, and the
    // EnableKey=F8 behind them another.
    Read(comment + "EnableKey=F9\n" + "EnableKey=" + std::string(10229, 'y') + "EnableKey=F8\n");
    const std::vector<std::string> keys = DefaultKeys();
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0], "F8");
    EXPECT_EQ(keys[1], "F9");
    // A plain true or false check, so that a failure prints the size and not ten thousand letters.
    EXPECT_TRUE(keys[2] == std::string(10229, 'y')) << keys[2].size();
}

TEST_F(ConfigTest, StartUpReadsTheFileAndSwitchesTheLogOff)
{
    // Logging goes off for exactly "off", "false" and "0". Capitals, a blank after the value, a
    // blank before the equals sign or another word leave it on, while a carriage return does no
    // harm.
    const struct {
        const char* File;
        bool Logging;
    } cases[] = {
        {"Logging=off\n", false}, {"Logging=false\n", false}, {"Logging=0", false},    {"Logging=off\r\n", false},
        {"Logging=OFF\n", true},  {"Logging=off \n", true},   {"Logging =0\n", true},  {"Logging=no\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        WriteConfig(c.File);
        // The previous case may have left the log off, and then this case would record nothing.
        AaLogSetEnabled(true);
        TakeLog();
        OaAppInitialize();
        AaLog("after start-up\n");
        const std::string log = TakeLog();
        EXPECT_EQ(AaLogIsEnabled(), c.Logging);
        EXPECT_EQ(log.rfind("OaAppInitialize - start\nRead config file: ", 0), 0u) << log;
        // With logging off, the farewell must be the last text in the log, so it also shows that
        // the line written after start-up was dropped.
        const std::string end = c.Logging ? "OaAppInitialize - end\nafter start-up\n"
                                          : "OaAppInitialize - logging turned off - you will hear no more!\n";
        ASSERT_GE(log.size(), end.size());
        EXPECT_EQ(log.substr(log.size() - end.size()), end);
    }

    AaLogSetEnabled(true);
    std::filesystem::remove(FDir + "/ombrelsadis.cfg");
    OaAppInitialize();
    EXPECT_EQ(TakeLog(), "OaAppInitialize - start\nCould not open ADIS configuration file \"ombrelsadis.cfg\"\n"
                         "OaAppInitialize - end\n");

    // A file that cannot be read: its name is a folder.
    std::filesystem::create_directory(FDir + "/ombrelsadis.cfg");
    // On Linux a folder can be opened for reading and fails at the first read, so it is reported
    // differently from a missing file. This message has no line feed of its own, so the next one
    // follows on the same line.
    OaAppInitialize();
    EXPECT_EQ(TakeLog(), "OaAppInitialize - start\nCould not read configuration file: ombrelsadis.cfg"
                         "OaAppInitialize - end\n");
    EXPECT_TRUE(AaLogIsEnabled());
}

TEST_F(ConfigTest, ANewApplicationStartsWithTheDefaultKeysAndInstallsThemOnceChanged)
{
    Read("EnableKey=F5\nEnableKey=Alt+A\nEnableKey=CursorUp:-1\n");
    // CursorUp is a default key although its code is -1. The order is that of the names and not of
    // the file.
    EXPECT_EQ(Active(), (std::vector<std::string>{"Alt+A", "CursorUp", "F5"}));

    // Two accepts without a change in between install one key group.
    TBytes code = Stream({AlphaField(3)});
    char data[] = "abc";
    auto control = StreamControl(code.size());
    // One Enter to end each of the two accepts.
    Cobol.Keys = {"Enter", "Enter"};
    OmbrelsAdis(code.data(), data, nullptr, control.data());
    OmbrelsAdis(code.data(), data, nullptr, control.data());
    // Enter is added to the group although it is not among the active keys, after the active ones.
    EXPECT_EQ(KeyGroupCalls(), (std::vector<std::string>{"key group", "add key Alt+A", "add key CursorUp",
                                                         "add key F5", "add key Enter", GroupInstalled()}));
    EXPECT_EQ(Cobol.KeyGroupThread, ::gettid());

    // Disabling a key that is not active still counts as a change.
    Cobol.Calls.clear();
    // The four values are the section, the first key, the number of keys and the setting: here F7,
    // one key, off.
    App().EnableKeys({'1', 7, 1, 0});
    App().SetActiveKeys();
    App().SetActiveKeys();
    // Six calls are exactly one group: its creation, three keys, Enter and the installation. The
    // second SetActiveKeys found no change and made no call.
    EXPECT_EQ(KeyGroupCalls().size(), 6u);

    // With no keys in a range, too.
    Cobol.Calls.clear();
    // A count of 0 names no key, so the active set checked below is the same as before, and yet
    // the group is installed again.
    App().EnableKeys({'1', 1, 0, 1});
    App().SetActiveKeys();
    EXPECT_EQ(KeyGroupCalls().size(), 6u);
    EXPECT_EQ(Active(), (std::vector<std::string>{"Alt+A", "CursorUp", "F5"}));
}

TEST_F(ConfigTest, ExitKeys)
{
    Read("EnableKey=CursorDown:-1\n");
    char type = 0;
    uint8_t code = 0;
    EXPECT_TRUE(App().IsExitKey("Enter", type, code));
    EXPECT_EQ((TResolved{type, code}), (TResolved{'0', 0}));
    // F1 is not active and ends nothing, but its type and code are filled in all the same.
    EXPECT_FALSE(App().IsExitKey("F1", type, code));
    EXPECT_EQ((TResolved{type, code}), (TResolved{'1', 1}));
    // An ADIS key that has a code ends an accept without being active, unlike the user function
    // and data keys around it.
    EXPECT_TRUE(App().IsExitKey("CursorUp", type, code));
    EXPECT_FALSE(App().IsExitKey("x", type, code));
    EXPECT_EQ((TResolved{type, code}), (TResolved{'3', 'x'}));
    App().EnableKeys({'1', 1, 1, 1});
    EXPECT_TRUE(App().IsExitKey("F1", type, code));
    // An ADIS key mapped to -1 ends an accept only while it is active.
    EXPECT_TRUE(App().IsExitKey("CursorDown", type, code));
    EXPECT_EQ((TResolved{type, code}), (TResolved{'3', 'C'}));
    // Section '2' goes by the number in the table, so 6 is still CursorDown although the file took
    // its code away.
    App().EnableKeys({'2', 6, 1, 0});
    EXPECT_FALSE(App().IsExitKey("CursorDown", type, code));

    // OaCheckExitKey: the key area is written only for an exit key.
    uint8_t flag = 7;
    char area[3] = {'x', 'y', 'z'};
    OaCheckExitKey(Cobol.App.id, &flag, area, "F2");
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(std::string(area, 3), "xyz");
    OaCheckExitKey(Cobol.App.id, &flag, area, "F1");
    EXPECT_EQ(flag, 1);
    // The area takes the type as a character, the code as one byte and a zero byte.
    EXPECT_EQ(std::string(area, 3), std::string("1\1\0", 3));
    OaCheckExitKey(Cobol.App.id, &flag, area, "Shift+Tab");
    EXPECT_EQ(std::string(area, 3), std::string("2\x09\0", 3));

    // A null application is a broken invariant: logged, and the areas stay as they were.
    TakeLog();
    flag = 7;
    OaCheckExitKey(0, &flag, area, "Enter");
    OaCheckExitKey(Cobol.App.id, nullptr, area, "Enter");
    OaSetActiveKeys(0);
    EXPECT_EQ(flag, 7);
    EXPECT_EQ(std::string(area, 3), std::string("2\x09\0", 3));
    // The null flag accounts for the second EXCEPTION line, which has no assertion in front of it;
    // the two null applications have one each.
    EXPECT_EQ(TakeLog(), "ASSERT in AaAppRepository at line 321\nExpression: app != NULL\n"
                         "EXCEPTION: OaCheckExitKey()\n"
                         "EXCEPTION: OaCheckExitKey()\n"
                         "ASSERT in AaAppRepository at line 321\nExpression: app != NULL\n"
                         "EXCEPTION: OaSetActiveKeys()\n");
}

TEST_F(ConfigTest, SetActiveKeysInstallsOnTheCallingThread)
{
    Read("EnableKey=F4\n");
    App();
    pid_t sessionThread = 0;
    std::thread session([&] {
        // Runs on a thread other than the test's, so the recorded thread shows where the group was
        // installed.
        OaSetActiveKeys(Cobol.App.id);
        sessionThread = ::gettid();
    });
    // The join also makes it correct to read sessionThread here without a lock.
    session.join();
    EXPECT_EQ(Cobol.KeyGroupThread, sessionThread);
    EXPECT_NE(sessionThread, ::gettid());
    EXPECT_EQ(KeyGroupCalls(),
              (std::vector<std::string>{"key group", "add key F4", "add key Enter", GroupInstalled()}));
    OaSetActiveKeys(Cobol.App.id);
    // The second call comes from another thread, but the keys have not changed, so it installs
    // nothing and the count stays at 4.
    EXPECT_EQ(KeyGroupCalls().size(), 4u);
}

namespace {

class ConfigCommandTest : public ConfigTest {
protected:
    // An x"AF" call as the run time makes it: control byte 0 with low bits set.
    std::vector<char> Call(std::vector<uint8_t> function, std::vector<char> parameters)
    {
        // The control block belongs to the call and is returned, because a function that delivers
        // a key writes it there.
        auto control = BlockControl();
        function.resize(function.size() + 16, 0xEE);  // past the function number: never read
        // An empty parameter list is passed as the address 1, which is not null but cannot be
        // read: a function that touched it would crash the test.
        OmbrelsAdis(function.data(), parameters.empty() ? reinterpret_cast<void*>(1) : parameters.data(), nullptr,
                    control.data());
        return control;
    }
    std::vector<std::string> Keys(std::initializer_list<const char*> names) { return {names.begin(), names.end()}; }
};

} // namespace

TEST_F(ConfigCommandTest, EnableAndDisableKeysThroughTheHandler)
{
    // In the order of the names, which puts F10 between F1 and F2.
    const auto fKeys = Keys({"F1", "F10", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9"});
    // The parameters are the setting, the section, the first key and the number of keys: switch on
    // ten user function keys from F1.
    Call({1}, {1, '1', 1, 10});
    EXPECT_EQ(Active(), fKeys);
    const std::string log = TakeLog();
    EXPECT_NE(log.find("Made code wrapper: 1 opcodes\nOpcode: \nCalling Function\nExiting OmbrelsAdis()\n"
                       "Key Codes: 0 0 0\n"),
              std::string::npos)
        << log;
    // Both 0 and 2 switch keys off. The ten keys are switched on again first, so each pass removes
    // F3 and F4 from the same set.
    for (char setting : {0, 2}) {
        Call({1}, {1, '1', 1, 10});
        Call({1}, {setting, '1', 3, 2});
        EXPECT_EQ(Active(), Keys({"F1", "F10", "F2", "F5", "F6", "F7", "F8", "F9"})) << int(setting);
    }
    // ADIS keys 5 and 6 are CursorUp and CursorDown; the next call takes two data keys from 'a',
    // which are a and b.
    Call({1}, {1, '2', 5, 2});
    Call({1}, {1, '3', 'a', 2});
    EXPECT_EQ(Active(), Keys({"CursorDown", "CursorUp", "F1", "F10", "F2", "F5", "F6", "F7", "F8", "F9", "a", "b"}));

    // Shift and lock keys, and sections outside "1" to "5", have no names.
    App().EnableKeys({'1', 0, 255, 0});
    App().EnableKeys({'2', 0, 255, 0});
    App().EnableKeys({'3', 0, 255, 0});
    TakeLog();
    Call({1}, {1, '9', 60, 2});
    // Codes 60 and 61 get the same name, so the set holds it once although the log has a line for
    // each.
    EXPECT_EQ(Active(), Keys({"Unknown"}));
    EXPECT_NE(TakeLog().find("Unknown key name for code: 60\nUnknown key name for code: 61\n"), std::string::npos);

    // The names of the functions and sections.
    const struct {
        std::vector<uint8_t> Function;
        const char* Name;
    } names[] = {
        {{1, 1, '1', 0, 0}, "Enable/Disable User function keys"},
        {{1, 1, '2', 0, 0}, "Enable/Disable ADIS control keys"},
        {{1, 1, '3', 0, 0}, "Enable/Disable data keys"},
        {{1, 1, '4', 0, 0}, "Enable/Disable shift keys"},
        {{1, 1, '5', 0, 0}, "Enable/Disable lock keys"},
        {{1, 1, '6', 0, 0}, "<Unknown Settings Subfunction>"},
        {{18}, "Display character"},
        {{22}, "Sound alarm"},
        {{26}, "Get input key"},
        {{70, 0, 0, 0, 0}, "Set timeout"},
        {{0}, "Unknown"},
        {{200}, "Unknown"},
    };
    for (const auto& n : names) {
        // The parameters start right after the function number in the same bytes. A function
        // without any gets null, so its name must not depend on them.
        const char* parameters = n.Function.size() > 1 ? reinterpret_cast<const char*>(&n.Function[1]) : nullptr;
        EXPECT_STREQ(TAaConfigCommand(n.Function.data(), parameters).Name(), n.Name);
    }
    // These calls change the application's own list; the COBOL side hears of it when the keys are
    // next installed.
    EXPECT_TRUE(Cobol.Calls.empty());
}

TEST_F(ConfigCommandTest, TimeOutGetKeyAndFunctionsThatDoNothing)
{
    // The seconds are four bytes with the highest first: 0x012C is 300.
    Call({70}, {0, 0, 1, 0x2C});
    EXPECT_EQ(App().TimeOut(), 300);
    EXPECT_NE(TakeLog().find("Made code wrapper: 0 opcodes\nCalling Function\n"), std::string::npos);
    // Two functions that have a name and one that has none: the time-out and the keys stay as they
    // were.
    for (uint8_t nothing : {18, 22, 99}) {
        Call({nothing}, {});
        EXPECT_EQ(App().TimeOut(), 300);
        EXPECT_TRUE(Active().empty());
    }
    EXPECT_TRUE(Cobol.Calls.empty());
    EXPECT_EQ(App().CurrentScreen(), nullptr);

    Cobol.GetKeyBytes = std::string("1\3\0", 3);
    const auto control = Call({26}, {});
    // The three key bytes go into the control block from byte 20, in the order in which the COBOL
    // side gave them.
    EXPECT_EQ(std::string(control.data() + 20, 3), std::string("1\3\0", 3));
    EXPECT_EQ(Cobol.Calls, (std::vector<std::string>{"get key"}));
    // The log shows the bytes as decimal numbers, so the type character '1' appears as 49.
    EXPECT_NE(TakeLog().find("Key Codes: 49 3 0\n"), std::string::npos);

    // Functions that read parameters refuse a call without them.
    Call({1}, {});
    Call({70}, {});
    const std::string log = TakeLog();
    EXPECT_EQ(App().TimeOut(), 300);
    EXPECT_TRUE(Active().empty());
    const std::string failure = "EXCEPTION: OmbrelsAdis()\n";
    const auto first = log.find(failure);
    ASSERT_NE(first, std::string::npos) << log;
    // The second search starts behind the first hit, so that both calls are shown to have failed
    // and not just one.
    EXPECT_NE(log.find(failure, first + 1), std::string::npos) << log;
}

TEST_F(ConfigCommandTest, AdisConfigWithoutAControlBlock)
{
    const uint8_t enable[] = {1};
    // User function keys 11 and 12 are Shift+F1 and Shift+F2, as the unshifted keys end at 10.
    const char keys[] = {1, '1', 11, 2};
    OaAdisConfig(enable, keys);
    EXPECT_EQ(Active(), Keys({"Shift+F1", "Shift+F2"}));
    const uint8_t timeOut[] = {70};
    const char seconds[] = {0, 0, 0, 45};
    OaAdisConfig(timeOut, seconds);
    EXPECT_EQ(App().TimeOut(), 45);
    const uint8_t unknown[] = {0};
    // A function number without a meaning is accepted even with null parameters: the keys and the
    // time-out set above are not its concern.
    OaAdisConfig(unknown, nullptr);

    // "Get input key" has nowhere to put its key: refused before it waits.
    const uint8_t getKey[] = {26};
    TakeLog();
    OaAdisConfig(getKey, nullptr);
    EXPECT_EQ(TakeLog(), "EXCEPTION: OaAdisConfig()\n");
    EXPECT_TRUE(Cobol.Calls.empty());

    // With an empty reference there is no current application to change, so the call ends in a
    // logged assertion before any key is touched.
    Cobol.App = cobrt::Ref();
    OaAdisConfig(enable, keys);
    EXPECT_EQ(TakeLog(), "ASSERT in AaAppRepository at line 314\nExpression: app != NULL\nEXCEPTION: OaAdisConfig()\n");
}
