// The plug-in as the server's user manager: Java classes named per
// application in the registry.
#include "plugin_fixture.h"

#include "om/AttributeMap.h"

#include <cstdint>

using namespace oj_test;

namespace {

using TCreate2 = void*(IOmAppConfiguration*);
using TCreateAuthenticator = void*(const char*, IOmAppConfiguration*);
using TGetPassword = int(void*, const char*, const char*, char*, int);
using TGetPassword2 = int(void*, const char*, const char*, const char*, IOmAttributes*, char*, int);
using TAuthenticate = int(void*, const char*, const char*, const char*, const char*, IOmAttributes*);

// The UserManagerJava key of an application.
std::string UserManagerKey(const std::string& application, const std::string& className)
{
    // The blank line at the end closes the key, so the texts for several applications can be
    // joined into one registry.
    return "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\Apps\\" + application +
           "\\UserManagerJava]\n\"class\"=\"" + className + "\"\n\n";
}

// Runs the plug-in with no Java applications, only user manager classes, so that what is logged
// and counted comes from the user manager calls.
class TUserManagerTest : public TPluginTest {
protected:
    void LoadUserManagers(const std::string& keys)
    {
        TJvmSettings settings = WithApps({});
        settings.MoreKeys = keys;
        Load(settings);
    }

    // Reads the static counter of the Java class. Comparing it before and after some calls shows
    // whether they reached Java at all.
    int AuthenticatorCalls()
    {
        JNIEnv* env = Env();
        const jclass type = env->FindClass("apps/Authenticator");
        const int calls = env->GetStaticIntField(type, env->GetStaticFieldID(type, "calls", "I"));
        // A native thread does not return to Java, which is when local references are normally
        // freed, so this one is dropped by hand.
        env->DeleteLocalRef(type);
        return calls;
    }

    TOmAttributeMap Attributes;
};

}  // namespace

TEST_F(TUserManagerTest, AClassWithoutAuthenticateStillTellsPasswords)
{
    LoadUserManagers(UserManagerKey("Shop", "apps.PasswordOnly"));
    // A class without the method gives no authenticator, and looking for it must not log a Java
    // exception, hence the count of 0 warnings.
    EXPECT_EQ(Fn<TCreateAuthenticator>("OmUmCreateUserManagerAuthenticator")("Shop", &Config), nullptr);
    EXPECT_EQ(CountLog("TUtJNIUtils", "WARNING", ""), 0);
    void* handle = Fn<TCreate2>("OmUmCreateUserManager2")(&Config);
    ASSERT_NE(handle, nullptr);
    char small[8];
    std::memset(small, 'x', sizeof small);
    // "alicepw1" needs 9 bytes with its terminator. With 8 the answer is still 9, and the buffer
    // keeps its x's: nothing is cut to fit.
    EXPECT_EQ(Fn<TGetPassword>("OmUmGetPassword")(handle, "Shop", "alice", small, 8), 9);
    EXPECT_EQ(std::string(small, 8), "xxxxxxxx");
    char fits[9];
    EXPECT_EQ(Fn<TGetPassword>("OmUmGetPassword")(handle, "Shop", "alice", fits, 9), 9);
    EXPECT_STREQ(fits, "alicepw1");
    // 0 stands for a user without a password, -1 for a missing application name.
    EXPECT_EQ(Fn<TGetPassword>("OmUmGetPassword")(handle, "Shop", "bob", fits, 9), 0);
    EXPECT_EQ(Fn<TGetPassword>("OmUmGetPassword")(handle, nullptr, "alice", fits, 9), -1);
    Fn<void(void*)>("OmUmDestroyUserManager")(handle);
}

TEST_F(TUserManagerTest, AuthenticateAnswersJavaOrRefusesBadArgumentsWithoutCallingIt)
{
    // Only under <default>, with dots: it serves every application.
    LoadUserManagers(UserManagerKey("<default>", "apps.Authenticator"));
    const std::string before = om_test::ReadFile(Sandbox.RegFile());
    void* handle = Fn<TCreateAuthenticator>("OmUmCreateUserManagerAuthenticator")("Any", &Config);
    ASSERT_NE(handle, nullptr);
    auto* authenticate = Fn<TAuthenticate>("OmUmAuthenticate");
    // The three answers tell the cases apart: 1 for a match, -2 for a wrong password, -1 for an
    // unknown user. The names "Any" and "Other" both reach the class under <default>.
    EXPECT_EQ(authenticate(handle, "Any", "alice", "alicepw1", "", &Attributes), 1);
    EXPECT_EQ(authenticate(handle, "Other", "alice", "wrong", "", &Attributes), -2);
    EXPECT_EQ(authenticate(handle, "Any", "bob", "alicepw1", "", &Attributes), -1);
    EXPECT_EQ(AuthenticatorCalls(), 3);

    // Readable memory that no user manager was made in, to be passed as a handle.
    uint32_t forged = 0xABACAB;
    struct TCase {
        void* Handle;
        const char* App;
        const char* User;
        const char* Password;
        int Answer;
        const char* Line;
    };
    // Each case spoils one argument of a login that succeeded above. A missing password or user
    // name answers as Java does for a wrong one, -2 and -1; a bad handle or no application answers
    // 0.
    const TCase cases[] = {
        {handle, "Any", "alice", nullptr, -2, "OjUserManager's OmUmAuthenticate - no password?\n"},
        {handle, "Any", nullptr, "alicepw1", -1, "OjUserManager's OmUmAuthenticate - no user name?\n"},
        {handle, nullptr, "alice", "alicepw1", 0, "OjUserManager's OmUmAuthenticate - no user manager or app name?\n"},
        {&forged, "Any", "alice", "alicepw1", 0, "OjUserManager's OmUmAuthenticate - bad magic\n"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(authenticate(c.Handle, c.App, c.User, c.Password, "", &Attributes), c.Answer) << c.Line;
        // The log's lines end where the text's newline is.
        const std::string line = c.Line;
        // The last character, the newline, is cut off before the comparison.
        EXPECT_EQ(CountLog("<none>", "ERROR", line.substr(0, line.size() - 1)), 1) << line;
    }
    // Still the 3 calls from before the table, so none of its cases reached Java.
    EXPECT_EQ(AuthenticatorCalls(), 3);
    Fn<void(void*)>("OmUmDestroyUserManager")(handle);
    // The handle was valid until the line above; once destroyed it is refused with 0.
    EXPECT_EQ(authenticate(handle, "Any", "alice", "alicepw1", "", &Attributes), 0);
    // A login reads the registry and never writes it.
    EXPECT_EQ(om_test::ReadFile(Sandbox.RegFile()), before);
}

TEST_F(TUserManagerTest, EveryCallHasANewInstance)
{
    LoadUserManagers(UserManagerKey("Shop", "apps.Authenticator"));
    void* handle = Fn<TCreate2>("OmUmCreateUserManager2")(&Config);
    char password[16];
    for (int round = 0; round < 2; ++round) {
        // The password is "1" in both rounds, so nothing carried over from the first call to the
        // second. The answer 2 is that character and its terminator.
        EXPECT_EQ(Fn<TGetPassword2>("OmUmGetPassword2")(handle, "Shop", "alice", "", &Attributes, password, 16), 2);
        EXPECT_STREQ(password, "1");
    }
    Fn<void(void*)>("OmUmDestroyUserManager")(handle);
}

TEST_F(TUserManagerTest, TheLastUserManagerGivesTheConfigurationBack)
{
    LoadUserManagers(UserManagerKey("Shop", "apps.Authenticator"));
    const int before = Config.References();
    void* first = Fn<TCreate2>("OmUmCreateUserManager2")(&Config);
    void* second = Fn<TCreate2>("OmUmCreateUserManager2")(&Config);
    // Two user managers share one reference: the first takes it, the second adds none, and only
    // the last one destroyed releases it.
    EXPECT_EQ(Config.References(), before + 1);
    Fn<void(void*)>("OmUmDestroyUserManager")(first);
    EXPECT_EQ(Config.References(), before + 1);
    Fn<void(void*)>("OmUmDestroyUserManager")(second);
    EXPECT_EQ(Config.References(), before);
    // A stale handle changes nothing.
    Fn<void(void*)>("OmUmDestroyUserManager")(second);
    EXPECT_EQ(Config.References(), before);
}

TEST_F(TUserManagerTest, AnApplicationWithoutAClassIsReported)
{
    LoadUserManagers("");
    void* handle = Fn<TCreate2>("OmUmCreateUserManager2")(&Config);
    EXPECT_EQ(Fn<TAuthenticate>("OmUmAuthenticate")(handle, "Shop", "alice", "pw", "", &Attributes), 0);
    EXPECT_EQ(CountLog("<none>", "ERROR",
                       "HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\Shop\\UserManagerJava:class is not set in "
                       "the registry."),
              1);
    // The text has to match up to its end, including the two spaces after "class".
    EXPECT_EQ(CountLog("UserManagerJava", "ERROR", "Unable to locate user manager class  for application Shop"), 1);
    Fn<void(void*)>("OmUmDestroyUserManager")(handle);
}

TEST_F(TUserManagerTest, SettingsGrowTheirBufferUntilTheValueFits)
{
    LoadUserManagers("");
    JNIEnv* env = nullptr;
    // Captures env by reference while it is still null; it has to be set before the first read.
    const auto read = [&] {
        return CallStaticText(env, "apps/Settings", "read",
                              "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;ZLjava/lang/String;)"
                              "Ljava/lang/String;",
                              TUtJNIUtils::NewString(env, "Shop"), TUtJNIUtils::NewString(env, "Section"),
                              TUtJNIUtils::NewString(env, "Key"), JNI_FALSE, TUtJNIUtils::NewString(env, "none"));
    };
    Fn<int()>("OmAppGetNumAppNames")();  // the machine, without a user manager
    env = Env();
    ASSERT_NE(env, nullptr);
    // Before a user manager exists the default comes back without Config being asked, as the sizes
    // checked below show.
    EXPECT_EQ(read(), "none");
    void* handle = Fn<TCreate2>("OmUmCreateUserManager2")(&Config);
    Config.Set("Shop", "Section\\Key", std::string(40, 'v'));
    EXPECT_EQ(read(), std::string(40, 'v'));
    // The value needs 41 bytes, so the read with 32 falls short and the second, with 57, takes it
    // whole. Just these two reads reached Config since the plug-in was loaded.
    EXPECT_EQ(Config.TakeSizes(), (std::vector<int>{32, 57}));
    Fn<void(void*)>("OmUmDestroyUserManager")(handle);
}
