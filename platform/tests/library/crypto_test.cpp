/*
 * Checks base64 coding, an MD5 digest and keyed encryption against known results or a round trip.
 * The output argument is often filled beforehand, to show that success replaces its content and
 * that a failed decryption leaves it alone. Passing one vector as both input and output must work
 * for the digest, encryption and decryption.
 */
#include "om/Crypto.h"

#include "om/TicketCrypto.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

TOmByteVector Bytes(const std::string& text) { return TOmByteVector(text.begin(), text.end()); }

}  // namespace

TEST(PlatformBase64, EncodesPaddedGroups)
{
    // Three bytes become four characters; a remainder of one byte is padded with two equals signs,
    // a remainder of two bytes with one. The last input needs its explicit length 4, since its
    // zero byte would otherwise end the string.
    const std::pair<std::string, std::string> cases[] = {
        {"abc", "YWJj"}, {"ab", "YWI="}, {"a", "YQ=="}, {"", ""}, {std::string("\xff\xfe\xfd\x00", 4), "//79AA=="}};
    for (const auto& [plain, encoded] : cases) {
        std::string out = "stale";
        TOmBase64::Instance()->Encode(out, Bytes(plain));
        EXPECT_EQ(out, encoded) << plain;
    }
}

TEST(PlatformBase64, DecodeThrowsFalseWhenTheCountDisagrees)
{
    const std::pair<std::string, std::string> good[] = {{"YWI=", "ab"}, {"YWJj", "abc"}, {"", ""}, {"YQ==", "a"}};
    for (const auto& [text, plain] : good) {
        TOmByteVector out = Bytes("stale");
        TOmBase64::Instance()->Decode(out, text);
        EXPECT_EQ(out, Bytes(plain)) << text;
    }
    for (const char* bad : {"YWJj\n", "YWJ", "Y", "YWI==", "Y Jj"}) {
        TOmByteVector out;
        // Starts as true so that a decode that throws nothing fails the check as well.
        bool caught = true;
        try {
            TOmBase64::Instance()->Decode(out, bad);
        } catch (bool value) {
            caught = value;
        }
        EXPECT_FALSE(caught) << bad << ": the plain value false is thrown";
    }
}

TEST(PlatformCrypto, Md5LeavesSixteenBytesAlsoInPlace)
{
    TOmByteVector out = Bytes("a much longer output vector than a digest");
    OmAppendMd5(out, Bytes("abc"));
    // The digest replaces the vector's content, whatever its earlier length, despite the name of
    // the function.
    ASSERT_EQ(out.size(), 16u);
    EXPECT_EQ(out[0], 0x90);
    EXPECT_EQ(out[15], 0x72);
    TOmByteVector inPlace = Bytes("abc");
    OmAppendMd5(inPlace, inPlace);
    EXPECT_EQ(inPlace, out);
}

TEST(PlatformCrypto, EncryptAndDecryptRoundTripInPlace)
{
    const TOmByteVector plain = Bytes("hello");
    TOmByteVector data = plain;
    ASSERT_TRUE(TOmCrypto::Instance()->OmEncrypt(data, data, "k"));
    // The ticket library's own bytes.
    unsigned int length = 5;
    TOmByteVector copy = plain;
    unsigned char* library = EncryptData(copy.data(), &length, const_cast<char*>("k"));
    ASSERT_NE(library, nullptr);
    // Two separate calls with one key must give equal bytes, so the same input has to encrypt to
    // the same output.
    EXPECT_EQ(data, TOmByteVector(library, library + length));
    FreeEncryptBuffer(library);

    const TOmByteVector encrypted = data;
    TOmByteVector out = Bytes("unchanged");
    EXPECT_FALSE(TOmCrypto::Instance()->OmDecrypt(out, encrypted, "wrong"));
    EXPECT_EQ(out, Bytes("unchanged"));
    EXPECT_FALSE(TOmCrypto::Instance()->OmDecrypt(out, TOmByteVector(15), "k"));
    EXPECT_EQ(out, Bytes("unchanged"));
    ASSERT_TRUE(TOmCrypto::Instance()->OmDecrypt(data, data, "k"));
    EXPECT_EQ(data, plain);
}

TEST(PlatformCrypto, ConcurrentFirstUseMakesOneInstance)
{
    std::vector<std::thread> threads;
    // Sized before the threads start, so each thread writes its own element without a lock and
    // nothing moves.
    std::vector<const void*> seen(16);
    for (int i = 0; i < 16; ++i) {
        threads.emplace_back([&seen, i] {
            seen[i] = i % 2 ? static_cast<const void*>(TOmBase64::Instance())
                            : static_cast<const void*>(TOmCrypto::Instance());
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(std::set<const void*>(seen.begin(), seen.end()).size(), 2u);
}
