/*
 * Tests the server configuration: section values, application values with their fallback to
 * <default>, copies into caller buffers, and number settings. The fixture writes a sandbox
 * registry, then has the singleton manager create and start the configuration, and stops the
 * platform before the sandbox goes away. Tests read through the free functions or the interfaces,
 * and change the registry behind the configuration's back to see which values are cached. The rest
 * covers a missing singleton, a plug-in, concurrent readers and a registry without the server's
 * key.
 */
#include "om/Configuration.h"

#include "om/Exceptions.h"
#include "om/Thread.h"

#include "fixtures/services/log_sandbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Left without its closing bracket, so that the uses below can append a sub-key path.
const std::string Root = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer";

// Binary and Expand hold types that the section reads treat as missing. Demo has no Port, Shared
// or Path of its own, so those must come from <default>, while Auth\Mode exists in both with
// different texts.
const std::string Settings = Root + "\\Network]\n"
    "\"Port\"=dword:00002002\n"
    "\"Host\"=\"%OMTEST%.example\"\n"
    "\"Binary\"=hex:38,31,39,34,00\n"
    "\"Expand\"=hex(2):38,00,31,00,00,00\n"
    "\n" + Root + "\\Apps\\<default>]\n"
    "\"Port\"=dword:00002002\n"
    "\"Shared\"=\"from default\"\n"
    "\"Path\"=\"%OMTEST%/apps\"\n"
    "\n" + Root + "\\Apps\\<default>\\Auth]\n"
    "\"Mode\"=\"default mode\"\n"
    "\"Other\"=\"default other\"\n"
    "\n" + Root + "\\Apps\\Demo]\n"
    "\"Title\"=\"Demo app\"\n"
    "\"Binary\"=hex:01,02\n"
    "\n" + Root + "\\Apps\\Demo\\Auth]\n"
    "\"Mode\"=\"demo mode\"\n";

// Writes through a registry key of its own, not through the configuration, so a value already
// cached there isn't refreshed by it.
void SetValue(const std::string& path, const std::string& name, const std::string& value)
{
    TOmRegistryKey key(HKEY_LOCAL_MACHINE, "SOFTWARE\\Ombrel\\OmbrelServer\\" + path);
    ASSERT_TRUE(key.SetValue(name, value)) << path << "\\" << name;
}

// The platform's create step for the configuration alone.
void CreateConfiguration(uint8_t)
{
    // The entry is registered before Start.
    TOmServerConfiguration* configuration = OmCreateServerConfiguration();
    TOmSingletonManager::Instance()->Register(OmServerConfigurationName, OmMakeSingletonEntry(configuration));
    configuration->Start();
}

// Each test gets a fresh registry and a fresh configuration, so a value cached by one test can't
// reach another.
class ConfigurationTest : public testing::Test {
protected:
    // The log sandbox is a member, so the settings are in place before the constructor body
    // creates the configuration that reads them.
    ConfigurationTest() : Log(Settings)
    {
        ::setenv("OMTEST", "expanded", 1);
        TOmSingletonManager::Create(TOmDelegate{}, OmMakeDelegate(&CreateConfiguration), TOmDelegate{},
                                    TOmDelegate{}, 0);
    }
    ~ConfigurationTest() override
    {
        // Must come before the Log member is destroyed, while the sandbox that the configuration
        // reads from and logs to still exists.
        OmPlatformStop();
        ::unsetenv("OMTEST");
    }
    static TOmServerConfiguration& Configuration() { return *OmGetServerConfiguration(); }

    TLogSandbox Log;
};

TEST_F(ConfigurationTest, SectionValues)
{
    // Each row gives the default passed in and the text expected back. Defaults are expanded like
    // stored values, which the "Missing" row shows, and a section may be a path such as Apps\Demo.
    struct TCase {
        const char* Section;
        const char* Key;
        const char* Default;
        const char* Expected;
    } const cases[] = {
        {"Network", "Port", "1", "8194"},
        {"network", "PORT", "1", "8194"},  // registry names ignore case
        {"Network", "Host", "", "expanded.example"},
        {"Network", "Missing", "%OMTEST%-default", "expanded-default"},
        {"Network", "Binary", "dflt", "dflt"},
        {"Network", "Expand", "dflt", "dflt"},
        {"NoSuchSection", "Port", "7", "7"},
        {"Apps\\Demo", "Title", "", "Demo app"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(OmGetConfigValue(c.Section, c.Key, c.Default), c.Expected) << c.Section << "\\" << c.Key;
    // The cache keeps the value as stored; expansion happens at every read.
    EXPECT_EQ(Configuration().GetValue("Network", "Host", ""), "%OMTEST%.example");
    ::setenv("OMTEST", "changed", 1);
    // Host was read and cached before the variable changed, so the new text shows that the cached
    // form is unexpanded.
    EXPECT_EQ(OmGetConfigValue("Network", "Host", ""), "changed.example");
    // Missing values and values of other types fall back to the default without a log entry.
    EXPECT_TRUE(Log.Entries().empty());
}

// A found value is kept for the life of the configuration, while a miss is looked up again at the
// next read. A setting added later is therefore noticed, but a changed one isn't.
TEST_F(ConfigurationTest, SectionValuesAreCachedAndMissingOnesAreNot)
{
    EXPECT_EQ(OmGetConfigValue("Network", "Port", "1"), "8194");
    EXPECT_EQ(OmGetConfigValue("Network", "Backlog", "100"), "100");
    SetValue("Network", "Port", "9999");
    SetValue("Network", "Backlog", "5");
    EXPECT_EQ(OmGetConfigValue("Network", "Port", "1"), "8194");
    // The earlier miss left nothing in the cache, so this read finds 5 and caches it; the write of
    // 6 below then goes unseen.
    EXPECT_EQ(OmGetConfigValue("Network", "Backlog", "100"), "5");
    SetValue("Network", "Backlog", "6");
    EXPECT_EQ(OmGetConfigValue("Network", "Backlog", "100"), "5");
}

TEST_F(ConfigurationTest, MissingValueAddedByAnotherWriterIsFound)
{
    // This first read has to miss, to show that the miss isn't remembered once the file is
    // replaced.
    EXPECT_EQ(OmGetConfigValue("Network", "Added", "none"), "none");
    // Replaced whole, as another process saves it.
    const std::string path = compat::registry::FilePath();
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string port = "\"Port\"=dword:00002002\n";
    ASSERT_NE(text.find(port), std::string::npos);
    // Put right before the Port line, which places the new value inside the Network section.
    text.insert(text.find(port), "\"Added\"=\"yes\"\n");
    // The stream is a temporary that closes at the end of the statement, so the text is complete
    // on disk before the rename puts it in place.
    std::ofstream(path + ".new") << text;
    std::filesystem::rename(path + ".new", path);
    std::string value;
    // The replaced file may take a moment to be noticed, so the read is repeated for up to 500 *
    // 10 ms, about five seconds.
    for (int i = 0; i < 500 && (value = OmGetConfigValue("Network", "Added", "none")) == "none"; ++i)
        OmSleep(10);
    EXPECT_EQ(value, "yes");
}

TEST_F(ConfigurationTest, ApplicationValues)
{
    struct TCase {
        const char* Application;
        const char* Key;
        const char* Expected;
    } const cases[] = {
        {"Demo", "Title", "Demo app"},
        {"Demo", "Shared", "from default"},  // falls back to <default>
        {"Demo", "Nowhere", "dflt"},
        {"Demo", "Binary", "dflt"},  // not a string: missing, and <default> has none
        {"", "Shared", "from default"},
        {"", "Title", "dflt"},  // an empty name never reads Apps\Demo
        {"Unknown", "Shared", "from default"},
        {"Demo", "Path", "expanded/apps"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(OmGetAppConfigValue(c.Application, c.Key, "dflt"), c.Expected) << c.Application << " " << c.Key;
    // Read from the registry at every call.
    SetValue("Apps\\Demo", "Title", "Renamed");
    // Demo now has a "Shared" of its own, which must win over the <default> text that the loop
    // above has already read.
    SetValue("Apps\\Demo", "Shared", "own");
    EXPECT_EQ(OmGetAppConfigValue("Demo", "Title", ""), "Renamed");
    EXPECT_EQ(OmGetAppConfigValue("Demo", "Shared", ""), "own");
}

// The same fallback one level down: Apps\Demo\Auth is asked first, then Apps\<default>\Auth, for
// each key alone.
TEST_F(ConfigurationTest, ApplicationSectionValues)
{
    struct TCase {
        const char* Section;
        const char* Application;
        const char* Expected;
        const char* Key;
    } const cases[] = {
        {"Auth", "Demo", "demo mode", "Mode"},
        {"Auth", "Demo", "default other", "Other"},
        {"Auth", "Other", "default mode", "Mode"},
        {"Auth", "", "default mode", "Mode"},
        {"Auth", "Demo", "dflt", "Missing"},
        {"NoSection", "Demo", "dflt", "Mode"},
    };
    for (const TCase& c : cases) {
        char buffer[64];
        const int result = Configuration().GetAppSectionValue(c.Section, c.Application, c.Key, "dflt", 0, buffer,
                                                              sizeof buffer);
        EXPECT_STREQ(buffer, c.Expected) << c.Section << " " << c.Application << " " << c.Key;
        // The result counts the terminating NUL: "demo mode" has 9 characters and gives 10.
        EXPECT_EQ(result, static_cast<int>(std::strlen(c.Expected)) + 1);
    }
}

// The result is the size the whole text needs, whatever the buffer's size, so a caller can ask
// with no buffer and then allocate.
TEST_F(ConfigurationTest, BufferCopies)
{
    IOmConfiguration& configuration = Configuration();
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    // "8194" needs 5 bytes; a buffer of 4 gets "819" and its NUL, and the byte after it must stay
    // untouched.
    EXPECT_EQ(configuration.GetAppValueText("Demo", "Port", "", 0, buffer, 4), 5);
    EXPECT_STREQ(buffer, "819");
    EXPECT_EQ(buffer[4], 'x');

    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(configuration.GetAppValueText("Demo", "Port", "", 0, buffer, 0), 5);
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(configuration.GetAppValueText("Demo", "Port", "", 0, nullptr, 0), 5);
    // A negative size counts as no room: nothing is written and the needed size is still returned.
    EXPECT_EQ(configuration.GetAppValueText("Demo", "Port", "", 0, buffer, -3), 5);
    EXPECT_EQ(buffer[0], 'x');

    char text[64];
    // The fourth argument selects expansion. With 0 the stored text comes back with its variable:
    // 8 + 5 characters and the NUL make 14.
    EXPECT_EQ(configuration.GetAppValueText("Demo", "Path", "", 0, text, sizeof text), 14);
    EXPECT_STREQ(text, "%OMTEST%/apps");
    configuration.GetAppValueText("Demo", "Path", "", 1, text, sizeof text);
    EXPECT_STREQ(text, "expanded/apps");
    configuration.GetAppValueText("Demo", "Missing", "%OMTEST%", 0, text, sizeof text);
    EXPECT_STREQ(text, "%OMTEST%");
    configuration.GetAppValueText("Demo", "Missing", "%OMTEST%", 1, text, sizeof text);
    EXPECT_STREQ(text, "expanded");
    // Null texts from a plug-in read as empty.
    EXPECT_EQ(configuration.GetAppValueText(nullptr, nullptr, nullptr, 1, text, sizeof text), 1);
    EXPECT_STREQ(text, "");
}

TEST_F(ConfigurationTest, ReferencesFromPluginsKeepItAlive)
{
    TOmServerConfiguration& configuration = Configuration();
    // The manager's own reference doesn't block destruction. Only a further one does, and Release
    // returns 1 once that is given back.
    EXPECT_TRUE(configuration.CanDestroy());
    configuration.AddRef();
    EXPECT_FALSE(configuration.CanDestroy());
    EXPECT_EQ(configuration.Release(), 1);
    EXPECT_TRUE(configuration.CanDestroy());
}

TEST_F(ConfigurationTest, MissingSingleton)
{
    // Ends the fixture's platform first, so that a manager can be created that has no
    // configuration registered.
    OmPlatformStop();
    TOmSingletonManager::Create(TOmDelegate{}, TOmDelegate{}, TOmDelegate{}, TOmDelegate{}, 0);
    EXPECT_EQ(OmGetServerConfiguration(), nullptr);
    EXPECT_EQ(OmGetServerAppConfiguration(), nullptr);
    // The default is still expanded when there is no configuration to ask.
    EXPECT_EQ(OmGetConfigValue("Network", "Port", "%OMTEST%"), "expanded");
    EXPECT_EQ(OmGetAppConfigValue("Demo", "Title", "t"), "t");
    const TLogEntry missing{"OmbrelServer", "OmSingleton", "ERROR",
                            "Trying to access a singleton that has already been destroyed (OmServerConfiguration)"};
    // One entry for each of the four calls above: a missing singleton is logged at every access,
    // not just once.
    EXPECT_EQ(Log.Entries(), std::vector<TLogEntry>(4, missing));
    OmPlatformStop();
    EXPECT_EQ(OmGetConfigValue("Network", "Port", "1"), "1");  // no manager at all
    // The access without a manager adds the same message, which makes five.
    EXPECT_EQ(Log.Count(missing.Message), 5u);
}

std::string PluginPath()
{
    char exe[4096];
    // readlink doesn't terminate its result, so one byte is kept back for the NUL set below.
    const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0)
        return {};
    exe[length] = '\0';
    return std::filesystem::path(exe).parent_path() / "tests/fixtures/services/platform_services_config_plugin.so";
}

// The plug-in is a separate library that gets only the interface pointers, so this checks that the
// calls work across that border. It writes its answer as the returned size, a colon and the text.
TEST_F(ConfigurationTest, PluginReadsThroughTheInterfaces)
{
    void* plugin = ::dlopen(PluginPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(plugin, nullptr) << ::dlerror();
    using TReadApp = int (*)(IOmConfiguration*, const char*, const char*, const char*, int, char*, int);
    using TReadSection = int (*)(IOmAppConfiguration*, const char*, const char*, const char*, char*, int);
    auto readApp = reinterpret_cast<TReadApp>(::dlsym(plugin, "PluginReadAppValue"));
    auto readSection = reinterpret_cast<TReadSection>(::dlsym(plugin, "PluginReadSectionValue"));
    ASSERT_NE(readApp, nullptr);
    ASSERT_NE(readSection, nullptr);

    char out[300];
    IOmConfiguration* configuration = OmGetServerConfiguration();
    EXPECT_EQ(readApp(configuration, "Demo", "Title", "", 64, out, sizeof out), 1);
    EXPECT_STREQ(out, "9:Demo app");
    // With room for 3 bytes the plug-in sees "81" but still gets the full size, 5.
    readApp(configuration, "Demo", "Port", "", 3, out, sizeof out);
    EXPECT_STREQ(out, "5:81");
    readApp(configuration, "Demo", "Path", "", 64, out, sizeof out);
    EXPECT_STREQ(out, "14:expanded/apps");
    EXPECT_EQ(readSection(OmGetServerAppConfiguration(), "Auth", "Demo", "Mode", out, sizeof out), 1);
    EXPECT_STREQ(out, "10:demo mode");
    // "none" isn't passed from here; it is the default that the plug-in itself supplies, 4
    // characters and the NUL.
    readSection(OmGetServerAppConfiguration(), "Auth", "Demo", "Missing", out, sizeof out);
    EXPECT_STREQ(out, "5:none");
    ::dlclose(plugin);
}

TEST_F(ConfigurationTest, ConcurrentReaders)
{
    struct TShared {
        std::atomic<int> Ready{0};
        std::atomic<int> Wrong{0};
    } shared;
    std::vector<TOmThreadRef> threads;
    for (int i = 0; i < 8; ++i) {
        // A lambda without captures converts to the plain function pointer the thread takes, so
        // the shared counters travel through the argument.
        threads.push_back(OmCreateThread([](void* argument) {
            auto* s = static_cast<TShared*>(argument);
            ++s->Ready;
            // Spins until all eight threads have started, so that their first reads, which fill
            // the cache, overlap.
            while (s->Ready.load() < 8) {
            }
            for (int round = 0; round < 50; ++round) {
                s->Wrong += OmGetConfigValue("Network", "Port", "1") != "8194";
                s->Wrong += OmGetConfigValue("Network", "Host", "") != "expanded.example";
                // Ten missing names are asked for over and over, which mixes repeated lookups with
                // the cached reads above.
                s->Wrong += OmGetConfigValue("Network", "Key" + std::to_string(round % 10), "d") != "d";
                s->Wrong += OmGetAppConfigValue("Demo", "Shared", "") != "from default";
            }
        }, &shared));
    }
    // The threads are detached and can't be joined. This wait also keeps "shared" alive on this
    // stack until the last of them has stopped using it.
    for (const TOmThreadRef& thread : threads)
        while (!thread->IsFinished())
            OmSleep(1);
    EXPECT_EQ(shared.Wrong.load(), 0);
}

TEST(ConfigurationWithoutRoot, WarnsAndServesDefaults)
{
    // Only another product's key. The log falls back to ../logs: run from a private folder.
    TRegistrySandbox registry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\n\"Port\"=\"1\"\n");
    const std::filesystem::path saved = std::filesystem::current_path();
    // A folder inside the sandbox, so that ../logs from there is the sandbox's own logs folder.
    const std::filesystem::path work = std::filesystem::path(registry.Dir()) / "work";
    std::filesystem::create_directory(work);
    std::filesystem::current_path(work);
    OmStartLogging("OmbrelServer", true);
    TOmSingletonManager::Create(TOmDelegate{}, OmMakeDelegate(&CreateConfiguration), TOmDelegate{}, TOmDelegate{},
                                0);
    EXPECT_EQ(OmGetConfigValue("Network", "Port", "8194"), "8194");
    EXPECT_EQ(OmGetAppConfigValue("Demo", "Title", "t"), "t");
    OmPlatformStop();
    // The log is stopped before its files are read, and the working directory is restored before
    // the sandbox goes.
    OmStopLogging();
    std::filesystem::current_path(saved);

    std::string log;
    for (const auto& file : std::filesystem::directory_iterator(std::filesystem::path(registry.Dir()) / "logs/system"))
        log += om_test::ReadFile(file.path().string());
    EXPECT_NE(log.find("\tOmbrelServer\tINIT\tWARNING\tThe OmbrelServer key in the registry does not exist.\n"),
              std::string::npos)
        << log;
}

}  // namespace

// Only a whole number in the range is read; anything else is refused whole,
// never cut, wrapped or read in part.
TEST(ConfigurationNumberTest, WholeNumbersOnly)
{
    // 18446744073709551617 is 2^64 + 1 and would read as 1 if it wrapped. The last two rows are
    // the exact ends of int64_t, which must still be read.
    const struct {
        const char* Text;
        int64_t Minimum;
        int64_t Maximum;
        bool Read;
        int64_t Number;
    } cases[] = {
        {"8194", 1, 65535, true, 8194},
        {"65535", 1, 65535, true, 65535},
        {"-1", -1, 100, true, -1},
        {"-0", 0, 10, true, 0},
        {"007", 0, 10, true, 7},
        {"65536", 1, 65535, false, 0},
        {"0", 1, 65535, false, 0},
        {"-1", 0, 65535, false, 0},
        {"-2", -1, 100, false, 0},
        {"", 0, 10, false, 0},
        {"-", 0, 10, false, 0},
        {"+5", 0, 10, false, 0},
        {" 5", 0, 10, false, 0},
        {"5 ", 0, 10, false, 0},
        {"18494x", 1, 65535, false, 0},
        {"1.5", 0, 10, false, 0},
        {"1e3", 0, 10000, false, 0},
        {"0x10", 0, 100, false, 0},
        {"\xEF\xBC\x97", 0, 10, false, 0},
        {"18446744073709551617", 0, INT64_MAX, false, 0},
        {"9223372036854775807", 0, INT64_MAX, true, INT64_MAX},
        {"-9223372036854775808", INT64_MIN, 0, true, INT64_MIN},
    };
    for (const auto& c : cases) {
        // Starts at 0, the number expected of every refused text, so a refusal that stored a
        // partial result would show.
        int64_t number = 0;
        EXPECT_EQ(OmParseWholeNumber(c.Text, c.Minimum, c.Maximum, number), c.Read) << c.Text;
        EXPECT_EQ(number, c.Number) << c.Text;
    }
}

// A refused setting names itself, its value (control bytes escaped, a long
// one cut after 40 bytes, not inside a UTF-8 sequence) and the range.
TEST_F(ConfigurationTest, NumberSettingThatIsNotOneIsRefusedByName)
{
    EXPECT_EQ(OmGetConfigNumber("Network", "Port", "1", 1, 65535), 8194);
    EXPECT_EQ(OmGetConfigNumber("Network", "Missing", "100", 1, 65535), 100);
    // 39 one-byte letters, one two-byte character and 100 more letters make 141 bytes. A cut at 40
    // would split the two-byte character, so the expected text stops after 39; the length in the
    // message counts bytes.
    const std::string long40 = std::string(39, 'a') + "\xC3\xA9" + std::string(100, 'b');
    const struct {
        std::string Value;
        std::string Shown;
    } cases[] = {
        {"abc", "\"abc\""},
        {"a\tb", "\"a\\x09b\""},
        {long40, "\"" + std::string(39, 'a') + "...\" (141 characters)"},
    };
    for (const auto& c : cases) {
        SetValue("Network", "Text", c.Value);
        try {
            OmGetConfigNumber("Network", "Text", "1", 1, 65535);
            // Reached only if nothing was thrown, which the catch below would otherwise leave
            // unnoticed.
            ADD_FAILURE() << c.Value;
        } catch (const EExData& e) {
            EXPECT_EQ(std::string(e.Message()),
                      "The setting Network\\Text is " + c.Shown + ", which is not a whole number from 1 to 65535.");
        }
        // Section values are cached at their first read: start again.
        OmPlatformStop();
        TOmSingletonManager::Create(TOmDelegate{}, OmMakeDelegate(&CreateConfiguration), TOmDelegate{},
                                    TOmDelegate{}, 0);
    }
    // Asks whether a value exists at all, which a read with a default can't tell.
    EXPECT_TRUE(OmIsConfigValueSet("Network", "Port"));
    EXPECT_FALSE(OmIsConfigValueSet("Network", "Missing"));
    EXPECT_FALSE(OmIsConfigValueSet("Nowhere", "Port"));
}
