// The user-manager plug-in functions, found with dlsym in libcobol_app_api.so
// as the server's loader finds them, over COBOL user managers written as
// applications write them.
#include "host_support.h"

#include <cobapi/OmbrelsUserManager.h>
#include <om/IOmAppConfiguration.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

using bridge_test::THostSandbox;
using cobrt::Ref;

namespace {

// Makes the text through the class registry and "withvalue", as a COBOL program would, and returns
// the reference to the new object.
Ref NewText(std::string_view text) { return cobrt::invoke(cobrt::find_class("chararry"), "withvalue", text).ref(); }

// A text that notes what it holds when it is finalized.
std::vector<std::string> gFinalizedTexts;
// Lets a test see what a password text still held at the moment it went away. The lookup below
// hands these out for user names starting with "watched", and the notes are compared at the end of
// the password test.
class WatchedText : public cobrt::CharArray {
public:
    using Super = cobrt::CharArray;
    static constexpr std::string_view cobol_name = "test-watched-text";
    Ref finalize() override
    {
        // The text has to be read before Super::finalize, which ends the object's life.
        gFinalizedTexts.push_back(text());
        return Super::finalize();
    }
    static void define(cobrt::ClassDef<WatchedText>& c) { c.method("finalize", &WatchedText::finalize); }
};
const cobrt::Registrar<WatchedText> gWatchedText;

// Authenticates alice with "secret".
class TestAuthenticator : public OmbrelsUserManager {
public:
    using Super = OmbrelsUserManager;
    static constexpr std::string_view cobol_name = "test-authenticator";
    void authenticate(std::int32_t& result, std::string_view, std::string_view, std::string_view user,
                      std::string_view password, Ref) override
    {
        // The user is checked before the password, so "bob" with "secret" gives -1, "alice" with
        // "wrong" gives -2, and the one matching pair gives 1.
        result = user != "alice" ? -1 : password == "secret" ? 1 : -2;
    }
    static void define(cobrt::ClassDef<TestAuthenticator>&) {}
};

// Tells passwords: the user name picks the answer.
class TestLookup : public OmbrelsUserManager {
public:
    using Super = OmbrelsUserManager;
    static constexpr std::string_view cobol_name = "test-lookup";
    std::int32_t get_type() override { return kPasswordLookup; }
    void get_password(std::int32_t& result, Ref& password, std::string_view, std::string_view user,
                      std::string_view, Ref) override
    {
        // The branches run from special names to the default. "long1024" yields 1024 times 'p',
        // "error" sets a result without a password, "silent" sets neither, and a name that matches
        // nothing, such as "alice", yields "pw-alice". The "setting:" branch goes back through
        // get-setting, with the key taken from behind the colon and the expand flag from the last
        // character: 1 if that is '1', otherwise 2.
        if (user.starts_with("long"))
            password = NewText(std::string(std::stoul(std::string(user.substr(4))), 'p'));
        else if (user == "empty")
            password = NewText("");
        else if (user == "error")
            result = -1;
        else if (user.starts_with("watched"))
            password = cobrt::invoke(cobrt::find_class("test-watched-text"), "withvalue", user).ref();
        else if (user.starts_with("setting:"))
            password = cobrt::invoke(self(), "get-setting", "Section", "App", user.substr(8), "dflt",
                                     cobrt::Flag(user.ends_with("1") ? 1 : 2))
                           .ref();
        else if (user != "silent")
            password = NewText("pw-" + std::string(user));
    }
    static void define(cobrt::ClassDef<TestLookup>&) {}
};

// Answers an interface type the server does not know.
template <int Type>
class TestOddType : public OmbrelsUserManager {
public:
    using Super = OmbrelsUserManager;
    // Every class needs a name of its own in the registry, so the two instances below are told
    // apart by Type.
    static constexpr std::string_view cobol_name = Type == 0 ? "test-type-0" : "test-type-1";
    std::int32_t get_type() override { return Type; }
    static void define(cobrt::ClassDef<TestOddType>&) {}
};

// Registered like the others but derived from OmbBase, so its name can be found and the refusal
// has to come from what the class is, not from a failed lookup.
class TestNotAUserManager : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "test-not-a-user-manager";
    static void define(cobrt::ClassDef<TestNotAUserManager>&) {}
};

// These are static objects, built before the tests run, so the names can already be found when a
// test creates a manager.
const cobrt::Registrar<TestAuthenticator> gAuthenticator;
const cobrt::Registrar<TestLookup> gLookup;
const cobrt::Registrar<TestOddType<0>> gType0;
const cobrt::Registrar<TestOddType<1>> gType1;
const cobrt::Registrar<TestNotAUserManager> gNotOne;

// The server's configuration as a user manager sees it: the class setting,
// further values, and every lookup's buffer size and expand flag.
class TTestConfiguration : public IOmAppConfiguration {
public:
    // The configuration is a member of the fixture and lives as long as the test, so references
    // are not counted and Release deletes nothing.
    int32_t AddRef() override { return 1; }
    int32_t Release() override { return 1; }
    // Looks the value up as "section/key", ignoring the application name, and falls back to the
    // default. The answer is the full length with its NUL, whatever was copied: a value of 1500
    // characters asked for with 1000 bytes copies 999 and returns 1501, from which the caller can
    // tell that it must ask again with more room.
    int GetAppSectionValue(const char* section, const char*, const char* key, const char* defaultValue,
                           uint8_t expand, char* buffer, int size) override
    {
        const auto found = Values.find(std::string(section) + "/" + key);
        const std::string value = found != Values.end() ? found->second : defaultValue;
        Asked.push_back(std::string(key) + ":" + std::to_string(size) + ":" + std::to_string(expand));
        // With size 0 the subtraction below would wrap round to a huge number and the copy would
        // run past the buffer, so nothing is written then.
        if (size > 0) {
            const std::size_t n = std::min(value.size(), static_cast<std::size_t>(size) - 1);
            std::memcpy(buffer, value.data(), n);
            buffer[n] = '\0';
        }
        return static_cast<int>(value.size()) + 1;
    }
    std::map<std::string, std::string> Values;
    std::vector<std::string> Asked;
};

// Loads the library for each test, binds its five exported functions by name and gives them a
// configuration the test can fill. The signatures above must match the exported ones, since the
// cast in Bind checks nothing.
class UserManagerPlugin : public ::testing::Test {
protected:
    using TCreate = void* (*)(IOmAppConfiguration*);
    using TGetType = int32_t (*)(void*);
    using TGetPassword2 = int32_t (*)(void*, const char*, const char*, const char*, void*, char*, int32_t);
    using TAuthenticate = int32_t (*)(void*, const char*, const char*, const char*, const char*, void*);
    using TDestroy = void (*)(void*);

    void SetUp() override
    {
        // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a test, and
        // RTLD_LOCAL keeps the library's names out of the global scope, so that the functions are
        // reached through dlsym.
        FLibrary = ::dlopen(COBOL_APP_API_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(FLibrary, nullptr) << ::dlerror();
        Create = Bind<TCreate>("OmUmCreateUserManagerTyped");
        GetType = Bind<TGetType>("OmUmGetUserManagerType");
        GetPassword2 = Bind<TGetPassword2>("OmUmGetPassword2");
        Authenticate = Bind<TAuthenticate>("OmUmAuthenticate");
        Destroy = Bind<TDestroy>("OmUmDestroyUserManager");
        // The library's log takes the plug-in's error lines.
        OmAppInitialize2(nullptr);
    }
    void TearDown() override
    {
        OmAppFinalize();
        // TearDown also runs after the assertion in SetUp has failed, and then there is no library
        // to close.
        if (FLibrary)
            ::dlclose(FLibrary);
    }
    template <class F>
    F Bind(const char* name)
    {
        return reinterpret_cast<F>(::dlsym(FLibrary, name));
    }
    void* CreateOf(const std::string& cls)
    {
        // The class is looked up in an empty section, which is why the key starts with the slash.
        Configuration.Values["/UserManagerClass"] = cls;
        return Create(&Configuration);
    }
    // The plug-in's lines (the log writes their newline as backslash-n).
    std::vector<std::string> Errors() const
    {
        std::vector<std::string> out;
        // Entries without a category are taken as the plug-in's, so other error lines in the same
        // log don't disturb the comparison.
        for (const auto& e : Box.Entries("ERROR"))
            if (e.Category == "<none>")
                out.push_back(e.Message);
        return out;
    }

    THostSandbox Box;
    TTestConfiguration Configuration;
    void* FLibrary = nullptr;
    TCreate Create = nullptr;
    TGetType GetType = nullptr;
    TGetPassword2 GetPassword2 = nullptr;
    TAuthenticate Authenticate = nullptr;
    TDestroy Destroy = nullptr;
};

TEST_F(UserManagerPlugin, TheConfiguredClassIsMadeWhenItIsAUserManagerOfAKnownType)
{
    struct TCase {
        const char* Class;
        int32_t Type;  // 0: no handle
    };
    // Four ways to be refused stand beside the three that work: two unknown types, a class of the
    // wrong family and a name nobody registered. A refused class gives a null handle, which
    // GetType answers with 0 and Destroy accepts, so the loop treats both outcomes alike.
    for (const TCase& c : {TCase{"test-authenticator", 3}, TCase{"test-lookup", 2}, TCase{"ombrels-user-manager", 3},
                           TCase{"test-type-0", 0}, TCase{"test-type-1", 0}, TCase{"test-not-a-user-manager", 0},
                           TCase{"no-such-class", 0}}) {
        void* handle = CreateOf(c.Class);
        EXPECT_EQ(handle != nullptr, c.Type != 0) << c.Class;
        EXPECT_EQ(GetType(handle), c.Type) << c.Class;
        Destroy(handle);
    }
    // Without a configuration: the base class, which knows nobody.
    void* base = Create(nullptr);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(GetType(base), 3);
    // The "x" is there to show that an answer of 0 leaves the buffer alone.
    char buffer[1024] = "x";
    EXPECT_EQ(GetPassword2(base, "App", "alice", "", nullptr, buffer, sizeof buffer), 0);
    EXPECT_EQ(Authenticate(base, "App", "alice", "secret", "", nullptr), 0);
    EXPECT_STREQ(buffer, "x");
    Destroy(base);

    std::ifstream debug(Box.Box().Dir() + "/mfcobolout.log");
    std::stringstream text;
    text << debug.rdbuf();
    EXPECT_NE(text.str().find("Create Ombrels User Manager\nDone Create Ombrels User Manager\n"), std::string::npos)
        << text.str();
}

TEST_F(UserManagerPlugin, AnAuthenticatorGivesItsVerdict)
{
    void* handle = CreateOf("test-authenticator");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(Authenticate(handle, "App", "alice", "secret", "", nullptr), 1);
    EXPECT_EQ(Authenticate(handle, "App", "alice", "wrong", "ctx", nullptr), -2);
    EXPECT_EQ(Authenticate(handle, "App", "bob", "secret", "", nullptr), -1);
    Destroy(handle);
}

TEST_F(UserManagerPlugin, PasswordLookupsAnswerTheLengthAndFillOnlyABufferThatHoldsThem)
{
    void* handle = CreateOf("test-lookup");
    ASSERT_NE(handle, nullptr);
    struct TCase {
        const char* User;
        int32_t Result;
        std::string Buffer;  // what the buffer holds afterwards
    };
    // 7 + 1023 characters make 1030, or 1031 with the NUL, which is too long for the buffer of
    // 1024. This text is therefore finalized without having been copied out.
    const std::string longWatched = "watched" + std::string(1023, 'w');
    // The result counts the NUL: "pw-alice" has 8 characters and gives 9. The limit lies between
    // the two long names: 1023 characters fill the 1024 bytes exactly, while 1024 characters need
    // 1025, so the length is answered and the buffer stays as it was.
    const TCase cases[] = {
        {"alice", 9, "pw-alice"},
        {"long1023", 1024, std::string(1023, 'p')},
        {"long1024", 1025, "untouched"},
        {"empty", 1, ""},
        {"error", -1, "untouched"},
        {"silent", 0, "untouched"},
        {"watched", 8, "watched"},
        {longWatched.c_str(), 1031, "untouched"},
    };
    // The list is global to the process, so notes from earlier must go before the two watched
    // users are counted.
    gFinalizedTexts.clear();
    for (const TCase& c : cases) {
        std::vector<char> buffer(1024, '\0');
        std::strcpy(buffer.data(), "untouched");
        EXPECT_EQ(GetPassword2(handle, "App", c.User, "", nullptr, buffer.data(), 1024), c.Result) << c.User;
        EXPECT_EQ(std::string(buffer.data()), c.Buffer) << c.User;
    }
    // The password arrays are overwritten before they go, copied or not.
    EXPECT_EQ(gFinalizedTexts, (std::vector<std::string>{std::string(7, '\0'), std::string(1030, '\0')}));
    Destroy(handle);
}

TEST_F(UserManagerPlugin, SettingsAreAskedAgainWhenLongAndExpandedOnlyForTheByteOne)
{
    void* handle = CreateOf("test-lookup");
    ASSERT_NE(handle, nullptr);
    const std::string longValue(1500, 'v');
    Configuration.Values["Section/Long1"] = longValue;
    Configuration.Values["Section/Short2"] = "short";
    // Drops the lookups made while the manager was created, so that the list compared below holds
    // the settings alone.
    Configuration.Asked.clear();
    std::vector<char> buffer(2048, '\0');
    EXPECT_EQ(GetPassword2(handle, "App", "setting:Long1", "", nullptr, buffer.data(), 2048), 1501);
    EXPECT_EQ(std::string(buffer.data()), longValue);
    EXPECT_EQ(GetPassword2(handle, "App", "setting:Short2", "", nullptr, buffer.data(), 2048), 6);
    // Long1 needs 1501 bytes, so the first request with 1000 is followed by one with 1517. Short2
    // needs 6 and is asked for once. Its flag byte 2 arrives as 0, while the byte 1 of Long1
    // arrives as 1 both times.
    EXPECT_EQ(Configuration.Asked, (std::vector<std::string>{"Long1:1000:1", "Long1:1517:1", "Short2:1000:0"}));
    Destroy(handle);

    // No configuration: the default as given.
    uint32_t object = 0;
    // This manager is made directly, without the plug-in and so without a configuration to ask.
    // Even with the expand flag at 1, %HOME% comes back as written.
    CobApiCreateOmbrelsUserManager(&object, 0);
    ASSERT_NE(object, 0u);
    const Ref setting =
        cobrt::invoke(Ref(object), "get-setting", "S", "App", "Key", "%HOME%/x", cobrt::Flag(1)).ref();
    cobrt::PicX<100> text;
    cobrt::invoke(setting, "getvaluez", text);
    EXPECT_EQ(text.z(), "%HOME%/x");
}

TEST_F(UserManagerPlugin, BadHandlesAndMissingTextsAreRefusedInOrder)
{
    char buffer[16] = "untouched";
    EXPECT_EQ(GetPassword2(nullptr, "App", "alice", "", nullptr, buffer, sizeof buffer), -1);
    EXPECT_EQ(Authenticate(nullptr, "App", "alice", "pw", "", nullptr), 0);
    EXPECT_EQ(GetType(nullptr), 0);
    Destroy(nullptr);

    void* handle = CreateOf("test-authenticator");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(GetPassword2(handle, nullptr, "alice", "", nullptr, buffer, sizeof buffer), -1);
    EXPECT_EQ(GetPassword2(handle, "App", nullptr, "", nullptr, buffer, sizeof buffer), -1);
    EXPECT_EQ(Authenticate(handle, nullptr, "alice", "pw", "", nullptr), 0);
    // With both texts missing the user name decides: the answer is -1 and one line about the user
    // is logged. The next call, with a user but no password, gets -2.
    EXPECT_EQ(Authenticate(handle, "App", nullptr, nullptr, "", nullptr), -1);
    EXPECT_EQ(Authenticate(handle, "App", "alice", nullptr, "", nullptr), -2);
    EXPECT_STREQ(buffer, "untouched");

    // A destroyed handle is refused, also when destroyed again.
    Destroy(handle);
    Destroy(handle);
    EXPECT_EQ(GetType(handle), 0);
    EXPECT_EQ(Authenticate(handle, "App", "alice", "secret", "", nullptr), 0);

    // One line for each refused GetPassword2 or Authenticate call, in call order. GetType and
    // Destroy refuse a bad handle without logging, so their calls above have no entry here.
    EXPECT_EQ(Errors(), (std::vector<std::string>{
                            "MfUserManager's OmUmGetPassword2 - bad magic\\n",
                            "MfUserManager's OmUmAuthenticate - bad magic\\n",
                            "MfUserManager's OmUmGetPassword2 - no app name or user name?\\n",
                            "MfUserManager's OmUmGetPassword2 - no app name or user name?\\n",
                            "MfUserManager's OmUmAuthenticate - no user manager or app name?\\n",
                            "MfUserManager's OmUmAuthenticate - no user name?\\n",
                            "MfUserManager's OmUmAuthenticate - no password?\\n",
                            "MfUserManager's OmUmAuthenticate - bad magic\\n",
                        }));
}

} // namespace
