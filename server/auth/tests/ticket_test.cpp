// Session tickets, the client's encrypted password and the server's proof,
// with libticket_crypto.so playing the client.
#include "om/AuthSettings.h"
#include "om/SessionTicket.h"

#include "AuthTestSupport.h"
#include "ClientCrypto.h"

#include <gmock/gmock.h>

#include <functional>
#include <random>

namespace {

// Builds and opens the login texts with the client's code on one side and the server's functions
// on the other, and checks that the two agree. TicketTest holds the sandbox, the client and a
// clock that the tests hand to their ticket records. A ticket has to be created into a record
// before it can be verified against that same record, and one verification, passed or failed, uses
// the record up. After each test TearDown searches the log for these strings and for whatever the
// test added to Secrets.
const std::vector<std::string> kDefaults = {"HrvTqoZelmWapd", "k7Rm2xQ9b", "TzuvQmerAx", "MqlorBesWitAn",
                                            "#Vo.rig!Kel-Pux?"};

class TicketTest : public testing::Test {
protected:
    explicit TicketTest(const std::string& reg = "") : Sandbox(reg) {}
    void TearDown() override
    {
        // No secret, password or ticket ever reaches the log.
        const std::string log = Sandbox.LogText();
        for (const std::string& secret : kDefaults)
            EXPECT_EQ(log.find(secret), std::string::npos) << secret;
        for (const std::string& secret : Secrets) {
            // An empty entry has to be skipped: find("") answers 0 and not npos, so it would fail
            // every time. The "empty" case of the refused tickets adds such an entry.
            if (!secret.empty()) {
                EXPECT_EQ(log.find(secret), std::string::npos) << secret;
            }
        }
    }

    // The client's encrypted password under the settings in force.
    std::string ClientPassword(const std::string& user, const std::string& password,
                               const std::string& user2 = "") const
    {
        // Nothing separates the four parts, so the server needs the user's name to tell where the
        // password begins. A user2 takes the place of user: ("alice", "s3cret", "alicf") gives a
        // text that carries alicf's name for a login claimed by alice.
        const std::string plain = OmGetPasswordPrefix() + (user2.empty() ? user : user2) + password +
                                  OmGetPasswordSuffix();
        return Client.Base64(Client.Encrypt(plain, OmGetClientPasswordKey()));
    }
    std::string Base64(const TOmByteVector& bytes) const
    {
        return Client.Base64(std::string(bytes.begin(), bytes.end()));
    }

    TAuthSandbox Sandbox;
    TClientCrypto Client;
    std::vector<std::string> Secrets = {"s3cret"};
    // Records get a lambda that reads this member through `this`, so changing it moves time even
    // for a record that has already issued a ticket.
    std::time_t Now = 1'700'000'000;
};

TEST_F(TicketTest, SettingsDefaultToTheProjectsValues)
{
    EXPECT_EQ((std::vector<std::string>{OmGetTicketPassword(), OmGetClientPasswordKey(), OmGetServerProofText(),
                                        OmGetPasswordPrefix(), OmGetPasswordSuffix()}),
              kDefaults);
}

TEST_F(TicketTest, GoldenProofAndClientPassword)
{
    std::string proof;
    bool sendTicket = false;
    OmCreateServerProof(proof, sendTicket);
    EXPECT_EQ(proof, kGoldenProof);
    EXPECT_TRUE(sendTicket);

    EXPECT_EQ(ClientPassword("alice", "s3cret"), kGoldenPassword);
    std::string password;
    ASSERT_TRUE(OmDecryptClientPassword("alice", kGoldenPassword, password));
    EXPECT_EQ(password, "s3cret");
}

class OtherSettingsTest : public TicketTest {
protected:
    // kServerKey is an open section header, so the subkey and the closing bracket are added here.
    // All five values differ from kDefaults, so a setting still taken from its default would show.
    OtherSettingsTest()
        : TicketTest(kServerKey +
                     "\\Authentication]\n\"TicketPassword\"=\"AbcdefGhijklmn\"\n\"ClientPasswordKey\"=\"z9Y8x7W6v\"\n"
                     "\"ServerProofText\"=\"PqrsTuvWxy\"\n\"PasswordPrefix\"=\"LmnoPqrsTuvWx\"\n"
                     "\"PasswordSuffix\"=\"!Ab.cd#Ef-Gh?Ij\"\n\n")
    {
        Secrets.insert(Secrets.end(), {"AbcdefGhijklmn", "z9Y8x7W6v", "PqrsTuvWxy", "LmnoPqrsTuvWx",
                                       "!Ab.cd#Ef-Gh?Ij"});
    }
};

TEST_F(OtherSettingsTest, RegistryValuesChangeBothTexts)
{
    EXPECT_EQ(OmGetTicketPassword(), "AbcdefGhijklmn");
    std::string proof;
    bool sendTicket = false;
    OmCreateServerProof(proof, sendTicket);
    EXPECT_NE(proof, kGoldenProof);
    // The proof is ServerProofText encrypted under ClientPasswordKey, then Base64; the ticket
    // password has no part in it.
    EXPECT_EQ(proof, Client.Base64(Client.Encrypt("PqrsTuvWxy", "z9Y8x7W6v")));

    const std::string encrypted = ClientPassword("alice", "s3cret");
    EXPECT_NE(encrypted, kGoldenPassword);
    std::string password;
    ASSERT_TRUE(OmDecryptClientPassword("alice", encrypted, password));
    EXPECT_EQ(password, "s3cret");
    EXPECT_FALSE(OmDecryptClientPassword("alice", kGoldenPassword, password));
}

TEST_F(TicketTest, ClientPasswordsThatDoNotMatchAreRefused)
{
    const std::string key = OmGetClientPasswordKey(), prefix = OmGetPasswordPrefix(), suffix = OmGetPasswordSuffix();
    std::string changed = Client.FromBase64(kGoldenPassword);
    changed[20] ^= 0x01;
    // For alice the shortest valid plaintext has 13 + 5 + 16 = 34 characters: prefix, name,
    // suffix. "too short" has 33, as its name lacks a letter. The wrong key, prefix and suffix
    // each differ in one character, which a partial comparison could miss, and alicf is as long as
    // alice, so the length alone cannot refuse it.
    struct TCase {
        const char* Name;
        std::string Encrypted;
    } const cases[] = {
        {"Base64 count", kGoldenPassword + "A"},
        {"wrong key", Client.Base64(Client.Encrypt(prefix + "alice" + "s3cret" + suffix, "k7Rm2xQ9c"))},
        {"changed byte", Client.Base64(changed)},
        {"too short", Client.Base64(Client.Encrypt(prefix + "alic" + suffix, key))},
        {"wrong prefix", Client.Base64(Client.Encrypt("XqlorBesWitAn" "alice" "s3cret" + suffix, key))},
        {"wrong suffix", Client.Base64(Client.Encrypt(prefix + "alice" + "s3cret" + "#Vo.rig!Kel-Pux!", key))},
        {"other user", ClientPassword("alice", "s3cret", "alicf")},
        {"empty", ""},
    };
    for (const TCase& c : cases) {
        std::string password = "unchanged";
        EXPECT_FALSE(OmDecryptClientPassword("alice", c.Encrypted, password)) << c.Name;
        EXPECT_EQ(password, "unchanged") << c.Name;
    }
    std::string password = "unchanged";
    // An empty password is valid: the plaintext is exactly the 34 characters of prefix, name and
    // suffix.
    ASSERT_TRUE(OmDecryptClientPassword("alice", ClientPassword("alice", ""), password));
    EXPECT_EQ(password, "");
}

TEST_F(TicketTest, TicketHoldsARandomNumberANonceTheIssueTimeAndTheUser)
{
    TOmSessionTicketRecord record([this] { return Now; });
    TOmByteVector first, second;
    OmCreateTicketBytes(first, OmGetTicketPassword(), record, "alice");
    OmCreateTicketBytes(second, OmGetTicketPassword(), record, "alice");
    // Now stands still between the two calls, so both tickets carry the same time and user; the
    // difference has to come from Number and First.
    EXPECT_NE(first, second);

    TClientCrypto::TTicket a, b;
    ASSERT_TRUE(Client.ParseTicket(OmBytesToText(first), "HrvTqoZelmWapd", a));
    ASSERT_TRUE(Client.ParseTicket(OmBytesToText(second), "HrvTqoZelmWapd", b));
    EXPECT_THAT(a.First, testing::MatchesRegex("[0-9a-f]{32}"));
    EXPECT_EQ(a.Second, "1700000000");
    EXPECT_EQ(a.Third, "alice");
    EXPECT_NE(a.First, b.First);
    EXPECT_NE(a.Number, b.Number);  // one chance in 2^32 of a false failure
}

TEST_F(TicketTest, TheIssuedTicketIsAcceptedOnceForItsUser)
{
    TOmSessionTicketRecord record([this] { return Now; });
    TOmByteVector ticket;
    OmCreateTicketBytes(ticket, OmGetTicketPassword(), record, "alice");
    // This is the greatest age still accepted. The case "after 5 minutes" in the next test has an
    // age of exactly kLifetimeSeconds and is refused.
    Now += TOmSessionTicketRecord::kLifetimeSeconds - 1;
    std::string message;
    bool askAgain = false;
    EXPECT_TRUE(OmVerifySessionTicket(Base64(ticket), "alice", message, askAgain, record));
    EXPECT_EQ(message, "");
    EXPECT_FALSE(askAgain);
}

TEST_F(TicketTest, EveryOtherTicketIsRefusedAndConsumesTheRecord)
{
    struct TCase {
        const char* Name;
        // Issues into `record` for alice and answers the text to check and the claimed user.
        std::function<std::pair<std::string, std::string>(TOmSessionTicketRecord&)> Make;
    };
    const std::string password = OmGetTicketPassword();
    auto issue = [&](TOmSessionTicketRecord& record) {
        TOmByteVector ticket;
        OmCreateTicketBytes(ticket, password, record, "alice");
        return ticket;
    };
    const TCase cases[] = {
        {"second time",
         [&](TOmSessionTicketRecord& record) {
             const std::string text = Base64(issue(record));
             std::string message;
             bool askAgain = false;
             // The first use succeeds here, so the check in the loop below is the second one for
             // this text.
             EXPECT_TRUE(OmVerifySessionTicket(text, "alice", message, askAgain, record));
             return std::pair(text, std::string("alice"));
         }},
        {"other user", [&](TOmSessionTicketRecord& record) { return std::pair(Base64(issue(record)), std::string("bob")); }},
        {"another session's ticket",
         [&](TOmSessionTicketRecord& record) {
             // The other record issues a valid ticket for the same user at the same time. `record`
             // then gets a ticket of its own, so the refusal comes from the mismatch and not from
             // an empty record.
             TOmSessionTicketRecord other([this] { return Now; });
             const std::string text = Base64(issue(other));
             issue(record);
             return std::pair(text, std::string("alice"));
         }},
        {"after 5 minutes",
         [&](TOmSessionTicketRecord& record) {
             const std::string text = Base64(issue(record));
             Now += TOmSessionTicketRecord::kLifetimeSeconds;
             return std::pair(text, std::string("alice"));
         }},
        {"issued in the future",
         [&](TOmSessionTicketRecord& record) {
             const std::string text = Base64(issue(record));
             // The ticket's age becomes -1 second; a check with an upper limit alone would let it
             // pass.
             Now -= 1;
             return std::pair(text, std::string("alice"));
         }},
        {"still encrypted",
         [&](TOmSessionTicketRecord& record) {
             // This is the form in which the client receives a ticket. Sending it back unopened
             // shows no knowledge of the user's password.
             return std::pair(Client.Base64(Client.Encrypt(OmBytesToText(issue(record)), "s3cret")),
                              std::string("alice"));
         }},
        {"fixed ticket",
         [&](TOmSessionTicketRecord& record) {
             issue(record);
             // The ticket password is right but the fields are not those the record holds, so a
             // ticket that merely decrypts is not enough.
             return std::pair(Client.Base64(Client.CreateTicket(password, 0, "SessionKey", "Now",
                                                                "Next Easter 2:51AM EST")),
                              std::string("alice"));
         }},
        {"other ticket password",
         [&](TOmSessionTicketRecord& record) {
             TClientCrypto::TTicket fields;
             EXPECT_TRUE(Client.ParseTicket(OmBytesToText(issue(record)), password, fields));
             return std::pair(Client.Base64(Client.CreateTicket("OtherPassword", fields.Number, fields.First,
                                                                fields.Second, fields.Third)),
                              std::string("alice"));
         }},
        {"not Base64",
         [&](TOmSessionTicketRecord& record) {
             return std::pair(Base64(issue(record)) + "\n", std::string("alice"));
         }},
        {"empty", [&](TOmSessionTicketRecord& record) { issue(record); return std::pair(std::string(), std::string("alice")); }},
    };
    for (const TCase& c : cases) {
        // Two of the cases move the clock, so it is set back before each new record.
        Now = 1'700'000'000;
        TOmSessionTicketRecord record([this] { return Now; });
        const auto [text, user] = c.Make(record);
        std::string message;
        bool askAgain = false;
        EXPECT_FALSE(OmVerifySessionTicket(text, user, message, askAgain, record)) << c.Name;
        EXPECT_EQ(message, "Incorrect password for user") << c.Name;
        EXPECT_TRUE(askAgain) << c.Name;
        Secrets.push_back(text);
    }
}

TEST_F(TicketTest, ARefusalConsumesTheRecord)
{
    TOmSessionTicketRecord record([this] { return Now; });
    TOmByteVector ticket;
    OmCreateTicketBytes(ticket, OmGetTicketPassword(), record, "alice");
    std::string message;
    bool askAgain = false;
    EXPECT_FALSE(OmVerifySessionTicket("garbage", "alice", message, askAgain, record));
    // The genuine ticket fails after one wrong answer: a record allows a single attempt per issue,
    // and the client then needs a new ticket.
    EXPECT_FALSE(OmVerifySessionTicket(Base64(ticket), "alice", message, askAgain, record));
}

TEST_F(TicketTest, ArbitraryBytesAreRefusedSafely)
{
    TOmSessionTicketRecord record([this] { return Now; });
    // The fixed seed gives the same 300 texts in each run, so a failure can be repeated.
    std::mt19937 random(12345);
    for (int i = 0; i < 300; ++i) {
        std::string text(random() % 200, '\0');
        for (char& c : text)
            c = static_cast<char>(random());
        if (i % 2)
            text = Client.Base64(text);  // well-formed Base64 of garbage
        std::string message, password;
        bool askAgain = false;
        EXPECT_FALSE(OmVerifySessionTicket(text, "alice", message, askAgain, record));
        EXPECT_FALSE(OmDecryptClientPassword("alice", text, password));
    }
}

}  // namespace
