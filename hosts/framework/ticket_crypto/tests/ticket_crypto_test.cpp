// The ticket and encryption library as its users see it: the shared library
// loaded with dlopen, checked against published vectors and the openssl command.
#include "om/TicketCrypto.h"

#include "compat/version.h"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/des.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Checks the ticket library through its exported C functions, which are bound once from the shared
// file and reached through one common object. Small helpers turn the pointer-and-length calls into
// byte vectors and release the library's buffers, so that the tests can compare whole values.
// Expected results come from fixed vectors, from round trips and from the openssl command run on
// temporary files. Further cases cover refused arguments, damaged input, output limits, ownership
// of buffers and calls from several threads.
extern "C" int ticket_crypto_c_key_size(void);

namespace {

using Bytes = std::vector<unsigned char>;

// Two lowercase digits are written for each byte, high half first, so 0x0a becomes "0a" and
// results compare directly with the pinned strings.
std::string Hex(const unsigned char* data, std::size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (std::size_t i = 0; i < size; ++i) {
        hex += digits[data[i] >> 4];
        hex += digits[data[i] & 15];
    }
    return hex;
}
std::string Hex(const Bytes& bytes) { return Hex(bytes.data(), bytes.size()); }
Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The library's entry points, bound by name from the loaded file.
struct TLibrary {
    // A failed load leaves the handle and every function pointer null without reporting it. The
    // export test asserts the handle; other tests call through the pointers directly.
    TLibrary()
    {
        // RTLD_NOW resolves the library's own dependencies at load, so a missing symbol fails here
        // and not in a later call. RTLD_LOCAL keeps its names out of the lookup of other
        // libraries.
        Handle = ::dlopen(TICKET_CRYPTO_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!Handle)
            return;
        Bind(Md5, "MD5Bytes");
        Bind(OmMd5, "OmMd5");
        Bind(Free, "FreeEncryptBuffer");
        Bind(Encrypt, "EncryptData");
        Bind(Decrypt, "DecryptData");
        Bind(Create, "CreateTicket");
        Bind(Parse, "ParseTicket");
        Bind(Simple, "CreateSimpleTicket");
        Bind(Encode, "OmBase64Encode");
        Bind(Decode, "OmBase64Decode");
        Bind(Fold, "OmTextToDesKey");
    }
    template <class F>
    void Bind(F*& function, const char* name)
    {
        // F is deduced from the member's declared type, which comes from the header. A name that
        // is not exported gives null.
        function = reinterpret_cast<F*>(::dlsym(Handle, name));
    }

    void* Handle = nullptr;
    decltype(::MD5Bytes)* Md5 = nullptr;
    // This member hides the global function of the same name inside the struct, hence the :: in
    // its type.
    decltype(::OmMd5)* OmMd5 = nullptr;
    decltype(::FreeEncryptBuffer)* Free = nullptr;
    decltype(::EncryptData)* Encrypt = nullptr;
    decltype(::DecryptData)* Decrypt = nullptr;
    decltype(::CreateTicket)* Create = nullptr;
    decltype(::ParseTicket)* Parse = nullptr;
    decltype(::CreateSimpleTicket)* Simple = nullptr;
    decltype(::OmBase64Encode)* Encode = nullptr;
    decltype(::OmBase64Decode)* Decode = nullptr;
    decltype(::OmTextToDesKey)* Fold = nullptr;
};

// The static is built on first use, and the language makes that happen once even if threads race.
// There is no dlclose, so the pointers stay valid until the process ends.
const TLibrary& Lib()
{
    static const TLibrary library;
    return library;
}

// EncryptData of the bytes under the key, as a vector (the buffer released).
Bytes Encrypt(const Bytes& plain, const std::string& key)
{
    // The length is both input and output: it goes in as the plaintext size and comes back 16
    // larger, which the copy below relies on.
    unsigned int length = static_cast<unsigned int>(plain.size());
    Bytes copy = plain;
    // The C signature takes a mutable key, hence the cast.
    unsigned char* out = Lib().Encrypt(copy.data(), &length, const_cast<char*>(key.c_str()));
    EXPECT_NE(out, nullptr);
    if (!out)
        return {};
    // The input is passed as a copy so that it can be compared with the original after the call.
    EXPECT_EQ(copy, plain) << "the input is left unchanged";
    Bytes result(out, out + length);
    Lib().Free(out);
    return result;
}

// DecryptData; false leaves `plain` empty.
bool Decrypt(const Bytes& data, const std::string& key, Bytes& plain)
{
    // Both outputs start with values the library would not leave on failure, so the checks for
    // null and 0 show that it really reset them.
    void* out = reinterpret_cast<void*>(1);
    unsigned int length = 99;
    const bool ok = Lib().Decrypt(&out, &length, data.data(), static_cast<unsigned int>(data.size()), key.c_str());
    plain.clear();
    if (ok) {
        auto* bytes = static_cast<unsigned char*>(out);
        plain.assign(bytes, bytes + length);
    } else {
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(length, 0u);
    }
    // This runs on both paths: after a refusal the pointer is null, which the release function
    // accepts.
    Lib().Free(static_cast<unsigned char*>(out));
    return ok;
}

std::string FoldHex(const char* key)
{
    const OmDesKey folded = Lib().Fold(key);
    return Hex(folded.Bytes, 8);
}

// A directory of its own for each object, removed with its contents when the object goes out of
// scope, even if an assertion returns early.
class TempDir {
public:
    TempDir()
    {
        // mkdtemp replaces the X characters in place, so the pattern must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/ticket-crypto.XXXXXX";
        FPath = ::mkdtemp(pattern);
    }
    ~TempDir() { std::filesystem::remove_all(FPath); }
    std::string File(const std::string& name) const { return FPath + "/" + name; }

private:
    std::string FPath;
};

void WriteFile(const std::string& path, const Bytes& bytes)
{
    // The stream is a temporary that closes at the end of this statement, so the bytes are on file
    // before a command reads them.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}
Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators take the raw bytes; formatted reading would skip those that look
    // like blanks.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The encrypted data as the openssl command makes it: the MD5 digest and the
// plaintext, whole blocks through DES-ECB without padding, the tail in clear.
// ECB works block by block, so one command enciphers the blocks of every input.
std::vector<Bytes> OpensslEncrypt(const std::vector<Bytes>& plains, const std::string& keyHex)
{
    TempDir dir;
    // With -r each output line starts with the digest in hex, so the loop below can read it from
    // column 0.
    std::string md5 = "openssl dgst -md5 -r";
    for (std::size_t i = 0; i < plains.size(); ++i) {
        WriteFile(dir.File("plain" + std::to_string(i)), plains[i]);
        md5 += " " + dir.File("plain" + std::to_string(i));
    }
    FILE* pipe = ::popen(md5.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    std::vector<Bytes> wholes;
    Bytes blocks;
    char line[512];
    // One command hashes all the files and prints a line for each in argument order, so the nth
    // line belongs to the nth plaintext.
    for (const Bytes& plain : plains) {
        EXPECT_NE(std::fgets(line, sizeof line, pipe), nullptr);
        Bytes whole;
        for (int i = 0; i < 16; ++i)
            whole.push_back(static_cast<unsigned char>(std::stoi(std::string(line + 2 * i, 2), nullptr, 16)));
        whole.insert(whole.end(), plain.begin(), plain.end());
        // Only whole blocks are collected: a 5-byte plaintext makes 21 bytes with its digest, of
        // which 16 go in and 5 stay aside as the tail.
        blocks.insert(blocks.end(), whole.begin(), whole.begin() + whole.size() / 8 * 8);
        wholes.push_back(whole);
    }
    // pclose waits for the command and answers its exit status, so a failed openssl shows up here.
    EXPECT_EQ(::pclose(pipe), 0);
    WriteFile(dir.File("blocks"), blocks);
    // Without padding the input must be a multiple of 8 bytes, which the collection above
    // guarantees. Single DES sits in the legacy provider of OpenSSL 3.
    const std::string enc = "openssl enc -des-ecb -nopad -K " + keyHex + " -provider legacy -provider default -in " +
                            dir.File("blocks") + " -out " + dir.File("cipher");
    EXPECT_EQ(std::system(enc.c_str()), 0);
    const Bytes cipher = ReadFile(dir.File("cipher"));
    EXPECT_EQ(cipher.size(), blocks.size());
    std::vector<Bytes> results;
    std::size_t offset = 0;
    for (const Bytes& whole : wholes) {
        const std::size_t size = whole.size() / 8 * 8;
        // Both ends are clamped to the size of the output, so a short or empty cipher file gives a
        // failed comparison instead of a read past the end.
        Bytes result(cipher.begin() + std::min(offset, cipher.size()),
                     cipher.begin() + std::min(offset + size, cipher.size()));
        // The bytes after the last whole block are taken from the unencrypted input, as the format
        // leaves them in clear.
        result.insert(result.end(), whole.begin() + size, whole.end());
        results.push_back(result);
        // The offset advances by whole blocks only, because the tails were never written to the
        // common file.
        offset += size;
    }
    return results;
}

}  // namespace

TEST(TicketCryptoLibrary, ExportsTheUnmangledEntryPointsOnly)
{
    // An assertion and not an expectation: without a loaded library the rest of the test would
    // have nothing to inspect. dlerror gives the loader's reason.
    ASSERT_NE(Lib().Handle, nullptr) << ::dlerror();
    const std::string command = std::string("nm -D --defined-only ") + TICKET_CRYPTO_PATH;
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> functions;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        std::istringstream fields(line);
        std::string address, type, name;
        // Lines of nm hold address, type and name. T marks a global function and W a weak symbol;
        // data symbols are passed over.
        if (fields >> address >> type >> name && (type == "T" || type == "W"))
            functions.insert(name);
    }
    ASSERT_EQ(::pclose(pipe), 0);
    const std::set<std::string> expected = {"MD5Bytes",       "FreeEncryptBuffer", "EncryptData",
                                            "DecryptData",    "CreateTicket",      "ParseTicket",
                                            "CreateSimpleTicket", "OmBase64Encode", "OmBase64Decode",
                                            "OmTextToDesKey", "OmMd5"};
    // Sanitizer builds add their own interceptors; our names are the rest.
    std::set<std::string> ours;
    for (const std::string& name : functions) {
        if (name.rfind("__", 0) != 0 && name != "_init" && name != "_fini")
            ours.insert(name);
    }
    // The sets must be equal, so a function exported by accident fails the test just as a missing
    // one does.
    EXPECT_EQ(ours, expected);
}

TEST(TicketCryptoLibrary, HeaderIsUsableFromC)
{
    // The C file answers the size of the key struct as a C compiler sees it, which has to be the 8
    // bytes that C++ sees.
    EXPECT_EQ(ticket_crypto_c_key_size(), 8);
}

TEST(TicketCryptoLibrary, CarriesItsVersionStrings)
{
    compat::version::TVersionStrings strings;
    ASSERT_TRUE(compat::version::ReadVersionSection(TICKET_CRYPTO_PATH, strings));
    EXPECT_EQ(strings.Translation, "040904b0");
    // The type is taken from the reader's own member, so the list is compared as a whole with what
    // was read.
    const decltype(strings.Values) expected = {{"ProductName", "Ombrels Server"},
                                               {"FileVersion", "3.00"},
                                               {"FileDescription", "Ombrel ticket and encryption library"},
                                               {"InternalName", "ticket_crypto"}};
    EXPECT_EQ(strings.Values, expected);
}

TEST(TicketCryptoMd5, Rfc1321Suite)
{
    const std::pair<std::string, const char*> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    // The first case is an empty vector, whose data pointer may be null, so it also covers hashing
    // with length 0.
    for (const auto& [text, digest] : cases) {
        Bytes data = ToBytes(text);
        unsigned char out[16];
        Lib().Md5(out, data.data(), static_cast<unsigned int>(data.size()));
        EXPECT_EQ(Hex(out, 16), digest) << text;
        // The buffer is cleared between the two calls, so the second function cannot pass on the
        // digest left by the first.
        std::memset(out, 0, sizeof out);
        Lib().OmMd5(out, data.data(), static_cast<unsigned int>(data.size()));
        EXPECT_EQ(Hex(out, 16), digest) << text;
    }
}

TEST(TicketCryptoBase64, EncodesRfc4648Vectors)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : cases) {
        // The buffer has exactly the documented size, for "f" 4 * 1 + 1 = 5 bytes, and is compared
        // whole, so both the characters and the closing NUL are checked.
        std::string out(4 * ((plain.size() + 2) / 3) + 1, '#');
        // A negative start value shows that the function sets the length and does not read it.
        int length = -5;
        Lib().Encode(out.data(), &length, reinterpret_cast<const unsigned char*>(plain.data()),
                     static_cast<int>(plain.size()));
        EXPECT_EQ(length, static_cast<int>(encoded.size()) + 1) << plain;
        EXPECT_EQ(out, encoded + '\0') << plain;
    }
}

TEST(TicketCryptoBase64, DecodesLeniently)
{
    struct TCase {
        std::string Text;
        std::string Bytes;
    } const cases[] = {
        {"Zm9vYmFy", "foobar"},
        {" Zm 9v\r\nYm\tFy\n", "foobar"},  // blanks and line breaks anywhere
        {"Zm9vY\ng==", "foob"},
        {"Zm9vYmE=", "fooba"},
        {"Zm9", ""},                       // an incomplete group is dropped
        {"Zm9vZm9", "foo"},
        {"Zg==Zm8=", "f"},                 // a padded group ends the text
        {"Zm*9v!", "foo"},                 // characters outside the alphabet are skipped
        {"", ""},
    };
    // The texts are passed with their length and not as C strings. The filler lets a missing NUL
    // be noticed.
    for (const TCase& c : cases) {
        unsigned char out[32];
        std::memset(out, '#', sizeof out);
        int length = sizeof out;
        Lib().Decode(out, &length, c.Text.data(), static_cast<int>(c.Text.size()));
        // This must stop the test on a mismatch, because the next line builds a string from that
        // many bytes of the buffer.
        ASSERT_EQ(length, static_cast<int>(c.Bytes.size()) + 1) << c.Text;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), length), c.Bytes + '\0') << c.Text;
    }
}

TEST(TicketCryptoBase64, DecodeKeepsWithinTheCapacity)
{
    const std::string text = "Zm9vYmFy";
    // Capacity 0 allows no write at all, 1 leaves room for the NUL only, 3 gives "fo", 6 cuts off
    // the last letter and 7 is the first that holds all of "foobar".
    for (int capacity : {0, 1, 3, 6, 7}) {
        unsigned char out[8];
        std::memset(out, '#', sizeof out);
        int length = capacity;
        Lib().Decode(out, &length, text.data(), static_cast<int>(text.size()));
        const int kept = capacity < 1 ? 0 : std::min(capacity - 1, 6);
        EXPECT_EQ(length, capacity < 1 ? 0 : kept + 1) << capacity;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), kept), std::string("foobar").substr(0, kept));
        if (capacity >= 1) {
            EXPECT_EQ(out[kept], '\0');
        }
        // Bytes from the capacity onward must still hold the filler, which would reveal a write
        // past the limit.
        for (int i = capacity; i < 8; ++i)
            EXPECT_EQ(out[i], '#') << "capacity " << capacity << " byte " << i;
    }
}

TEST(TicketCryptoKeys, FoldsTextIntoDesKeys)
{
    // "k" is 0x6b; shifted left it is 0xd6, which already has an odd number of set bits. The seven
    // untouched bytes become 01 through parity.
    EXPECT_EQ(FoldHex("k"), "d601010101010101");
    EXPECT_EQ(FoldHex("kiy"), "d6d3f20101010101");
    EXPECT_EQ(FoldHex("k\xe9y"), "d6d3f20101010101");  // bit 7 never counts
    EXPECT_EQ(FoldHex(""), "0101010101010101");
    EXPECT_EQ(FoldHex("k"), FoldHex("k"));
    // Beyond 8 characters the bits are reversed into the key from its end.
    EXPECT_EQ(FoldHex("a much longer key text!"), "97d6376e91df752f");
    // The first eight characters alone give another key, so the later ones do take part in the
    // folding.
    EXPECT_NE(FoldHex("a much longer key text!"), FoldHex("a much l"));

    // OpenSSL has its own way of making a key from a text. It gives a different result here, so it
    // cannot stand in for the folding.
    DES_cblock mit;
    DES_string_to_key("a much longer key text!", &mit);
    EXPECT_NE(Hex(mit, 8), FoldHex("a much longer key text!"));
}

TEST(TicketCryptoEncrypt, PinnedAnswers)
{
    // The last five bytes, 68656c6c6f, are "hello" itself: the 16 digest bytes fill two blocks and
    // the remainder is too short to be enciphered.
    EXPECT_EQ(Hex(Encrypt(ToBytes("hello"), "k")), "6253d83affbce0ff2fd744e95f6c8e5b68656c6c6f");
    // An empty plaintext still gives 16 bytes, the enciphered digest of nothing.
    EXPECT_EQ(Hex(Encrypt({}, "k")), "a0a3d665f6560538e7b3ea7f7a16aa87");
    for (std::size_t n : {0, 5, 8})
        EXPECT_EQ(Encrypt(Bytes(n, 'x'), "k").size(), n + 16);
}

TEST(TicketCryptoEncrypt, MatchesTheOpensslCommand)
{
    // The hex forms are the folded keys pinned in the folding test, since the openssl command
    // takes the key bytes and knows nothing of the text.
    const std::pair<std::string, std::string> keys[] = {
        {"k", "d601010101010101"}, {"a much longer key text!", "97d6376e91df752f"}};
    for (const auto& [key, hex] : keys) {
        std::vector<Bytes> plains;
        // These sizes leave tails of 0, 1, 5 and 7 bytes, with and without whole data blocks in
        // front.
        for (std::size_t n : {0, 1, 5, 7, 8, 13, 24, 31}) {
            Bytes plain(n);
            for (std::size_t i = 0; i < n; ++i)
                plain[i] = static_cast<unsigned char>(i * 37 + n);
            plains.push_back(plain);
        }
        const std::vector<Bytes> expected = OpensslEncrypt(plains, hex);
        ASSERT_EQ(expected.size(), plains.size());
        for (std::size_t i = 0; i < plains.size(); ++i) {
            const Bytes mine = Encrypt(plains[i], key);
            EXPECT_EQ(Hex(mine), Hex(expected[i])) << key << " " << plains[i].size();
            // The tail stays in clear.
            const std::size_t tail = (plains[i].size() + 16) % 8;
            // For 13 bytes the tail is 29 mod 8 = 5. The digest fills exactly two blocks, so the
            // tail is never longer than the plaintext.
            EXPECT_TRUE(std::equal(mine.end() - tail, mine.end(), plains[i].end() - tail));
        }
    }
}

TEST(TicketCryptoEncrypt, RefusesBadArguments)
{
    unsigned char data[8] = {};
    unsigned int length = 8;
    EXPECT_EQ(Lib().Encrypt(data, &length, nullptr), nullptr);
    EXPECT_EQ(Lib().Encrypt(data, nullptr, const_cast<char*>("k")), nullptr);
    // The length is never trusted beyond what 32 bits can carry out.
    for (unsigned int huge : {UINT_MAX - 15, UINT_MAX}) {
        length = huge;
        EXPECT_EQ(Lib().Encrypt(data, &length, const_cast<char*>("k")), nullptr);
        // A refused call leaves the length as it was.
        EXPECT_EQ(length, huge);
    }
}

TEST(TicketCryptoDecrypt, RoundTripsAndRejects)
{
    // Sizes 0 to 40 pass through every tail length several times, and size 0 covers a ticket that
    // is only a digest.
    for (std::size_t n = 0; n <= 40; ++n) {
        Bytes plain(n);
        for (std::size_t i = 0; i < n; ++i)
            plain[i] = static_cast<unsigned char>(255 - i * 3);
        const Bytes cipher = Encrypt(plain, "secret");
        Bytes back;
        ASSERT_TRUE(Decrypt(cipher, "secret", back)) << n;
        EXPECT_EQ(back, plain);
        // The keys differ in one letter's case. That is bit 5 of the character, which the folding
        // keeps, unlike bit 7.
        EXPECT_FALSE(Decrypt(cipher, "secreT", back)) << n;
        const std::size_t encrypted = cipher.size() / 8 * 8;
        // The three places are the first and last bytes of the enciphered digest and the last
        // enciphered byte of all. For n below 8 the last two are the same byte.
        for (std::size_t at : {std::size_t{0}, std::size_t{15}, encrypted - 1}) {
            Bytes damaged = cipher;
            damaged[at] ^= 0x20;
            EXPECT_FALSE(Decrypt(damaged, "secret", back)) << n << " at " << at;
        }
    }
    Bytes back;
    // Fifteen bytes cannot hold a digest, so the input is refused for its size before anything is
    // deciphered.
    EXPECT_FALSE(Decrypt(Bytes(15, 0), "secret", back));
    // Success with no plaintext differs from failure: the answer is true although the result is
    // empty.
    EXPECT_TRUE(Decrypt(Encrypt({}, "k"), "k", back));
    EXPECT_TRUE(back.empty());

    void* out = nullptr;
    unsigned int length = 0;
    const Bytes cipher = Encrypt(ToBytes("abc"), "k");
    // The size 19 is the true length for "abc", 3 + 16, so each refusal is due to the null
    // argument alone.
    EXPECT_FALSE(Lib().Decrypt(&out, &length, cipher.data(), 19, nullptr));
    EXPECT_FALSE(Lib().Decrypt(&out, &length, nullptr, 19, "k"));
    EXPECT_FALSE(Lib().Decrypt(nullptr, &length, cipher.data(), 19, "k"));
    EXPECT_FALSE(Lib().Decrypt(&out, nullptr, cipher.data(), 19, "k"));
}

namespace {

// The outputs of one parse, preset so that a change can be seen. There is no destructor: whoever
// calls Parse must call Release when the texts were filled in.
struct TParsed {
    int Result = 0;
    // A recognisable number that a refused parse must leave in place.
    uint32_t Number = 0xdeadbeef;
    char* Texts[3] = {};
};

// The ticket is taken by value because the C function wants a mutable pointer. `previous` goes in
// as the old first text; on success the library frees it, so it must come from malloc.
TParsed Parse(Bytes ticket, const char* key, char* previous = nullptr)
{
    TParsed parsed;
    parsed.Texts[0] = previous;
    parsed.Result = Lib().Parse(&parsed.Number, &parsed.Texts[0], &parsed.Texts[1], &parsed.Texts[2],
                                ticket.data(), static_cast<unsigned int>(ticket.size()), const_cast<char*>(key));
    return parsed;
}

// Texts that were never set are null, which the release function allows, so this also works after
// a refused parse.
void Release(TParsed& parsed)
{
    for (char* text : parsed.Texts)
        Lib().Free(reinterpret_cast<unsigned char*>(text));
}

// Returns the ticket as a vector and releases the library's copy. A scratch buffer passed in
// belongs to the library after the call and must not be used or freed by the caller.
Bytes MakeTicket(const char* key, uint32_t number, const char* a, const char* b, const char* c,
                 unsigned char* scratch = nullptr)
{
    int length = -1;
    char* ticket = Lib().Create(scratch, &length, const_cast<char*>(key), number, const_cast<char*>(a),
                                const_cast<char*>(b), const_cast<char*>(c));
    EXPECT_NE(ticket, nullptr);
    if (!ticket)
        return {};
    Bytes bytes(ticket, ticket + length);
    Lib().Free(reinterpret_cast<unsigned char*>(ticket));
    return bytes;
}

}  // namespace

TEST(TicketCryptoTicket, PinnedTicketParsesBack)
{
    const Bytes ticket = MakeTicket("key", 0x01020304, "a", "", "bc");
    // The plaintext is 4 + 2 + 1 + 3 = 10 bytes, the ticket 26. Three blocks are enciphered and
    // the last two bytes, 63 00, are the "c" and its NUL in clear.
    EXPECT_EQ(Hex(ticket), "9559da053ec967de019d22234aeb8678f18298d55c90930a6300");

    // A previous text of the library is released and replaced.
    auto* previous = static_cast<char*>(std::malloc(4));
    // Four bytes hold "old" and its NUL. After the parse this pointer is no longer valid, as the
    // library has released it.
    std::strcpy(previous, "old");
    TParsed parsed = Parse(ticket, "key", previous);
    EXPECT_EQ(parsed.Result, 1);
    EXPECT_EQ(parsed.Number, 0x01020304u);
    EXPECT_STREQ(parsed.Texts[0], "a");
    EXPECT_STREQ(parsed.Texts[1], "");
    EXPECT_STREQ(parsed.Texts[2], "bc");
    Release(parsed);

    // A scratch buffer given to CreateTicket is taken over (the leak check sees it).
    auto* scratch = static_cast<unsigned char*>(std::malloc(100));
    std::memset(scratch, 0x55, 100);
    // The scratch is larger than the 10 bytes needed and filled with 0x55; an equal ticket shows
    // that none of its old contents get in.
    EXPECT_EQ(MakeTicket("key", 0x01020304, "a", "", "bc", scratch), ticket);
}

TEST(TicketCryptoTicket, RefusedTicketsLeaveTheOutputsAlone)
{
    const Bytes good = MakeTicket("key", 7, "user", "app", "x");
    // Apart from the wrong key and the cut ticket, these decrypt correctly and fail only on their
    // layout. The third-text case fails after two texts were copied, so it also exercises their
    // release. Strings with a NUL inside need an explicit length, or they would end there.
    std::vector<std::pair<std::string, Bytes>> refused = {
        {"wrong key", good},
        {"short plaintext", Encrypt(ToBytes("abc"), "key")},
        {"number only", Encrypt(ToBytes("abcd"), "key")},
        {"unterminated first", Encrypt(ToBytes(std::string("abcdef")), "key")},
        {"unterminated third", Encrypt(ToBytes(std::string("abcda\0b\0c", 9)), "key")},
        {"too small", Bytes(good.begin(), good.begin() + 15)},
    };
    for (const auto& [what, ticket] : refused) {
        // The intact ticket is refused only because "kex" folds to another key, so the digest does
        // not match.
        TParsed parsed = Parse(ticket, what == "wrong key" ? "kex" : "key");
        EXPECT_EQ(parsed.Result, 0) << what;
        EXPECT_EQ(parsed.Number, 0xdeadbeef) << what;
        for (char* text : parsed.Texts)
            EXPECT_EQ(text, nullptr) << what;
    }
    // A complete minimal plaintext is accepted.
    TParsed parsed = Parse(Encrypt(ToBytes(std::string("\0\0\0\x2a\0\0\0", 7)), "key"), "key");
    // Seven bytes are the least a ticket can hold: the number 0x2a, or 42, and three empty texts
    // of one NUL each.
    EXPECT_EQ(parsed.Result, 1);
    EXPECT_EQ(parsed.Number, 42u);
    Release(parsed);

    int length = 0;
    // A null key and a null length are refused in turn, with every other argument valid.
    EXPECT_EQ(Lib().Create(nullptr, &length, nullptr, 1, const_cast<char*>("a"), const_cast<char*>("b"),
                           const_cast<char*>("c")),
              nullptr);
    EXPECT_EQ(Lib().Create(nullptr, nullptr, const_cast<char*>("k"), 1, const_cast<char*>("a"),
                           const_cast<char*>("b"), const_cast<char*>("c")),
              nullptr);
}

TEST(TicketCryptoTicket, SimpleTicketLayout)
{
    // The data has a NUL inside, so the ticket can only come out right if the length is used and
    // not a string search.
    Bytes data = ToBytes(std::string("d\0ta", 4));
    int length = static_cast<int>(data.size());
    char* ticket = Lib().Simple(data.data(), &length, const_cast<char*>("first"), const_cast<char*>("in clear"),
                                const_cast<char*>("2nd"), const_cast<char*>("key"));
    ASSERT_NE(ticket, nullptr);
    const std::string plain = std::string("d\0ta", 4) + '\0' + "first" + '\0' + "2nd" + '\0';
    const std::size_t encrypted = plain.size() + 16;
    // The plaintext is 4 + 1 + 6 + 4 = 15 bytes, 31 once encrypted; the NUL and the 9 bytes of "in
    // clear" with its own NUL make 41.
    ASSERT_EQ(length, static_cast<int>(encrypted + 1 + 9));
    const Bytes bytes(ticket, ticket + length);
    Lib().Free(reinterpret_cast<unsigned char*>(ticket));
    // The front part must equal a plain encryption of the joined fields, which fixes their order
    // as data, first, second.
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + encrypted), Encrypt(ToBytes(plain), "key"));
    EXPECT_EQ(std::string(bytes.begin() + encrypted, bytes.end()), std::string("\0in clear\0", 10));
}

TEST(TicketCryptoThreads, EightThreadsGiveTheSingleThreadAnswers)
{
    const Bytes plain = ToBytes("concurrent plaintext of some length");
    // The reference answers are made before any thread starts, and the threads only read them.
    const Bytes cipher = Encrypt(plain, "shared key");
    const Bytes ticket = MakeTicket("shared key", 99, "u", "a", "c");
    std::vector<std::thread> threads;
    // Each thread counts in a slot of its own, so no lock is needed.
    std::array<int, 8> failures{};
    for (int t = 0; t < 8; ++t) {
        // The index is captured by value because the loop changes it while earlier threads are
        // running.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                Bytes back;
                TParsed parsed = Parse(ticket, "shared key");
                char out[64];
                int outLength = 0;
                Lib().Encode(out, &outLength, plain.data(), static_cast<int>(plain.size()));
                // The plaintext has 35 bytes, so its Base64 form is 12 groups or 48 characters,
                // reported as 49 with the NUL.
                const bool ok = Encrypt(plain, "shared key") == cipher && Decrypt(cipher, "shared key", back) &&
                                back == plain && MakeTicket("shared key", 99, "u", "a", "c") == ticket &&
                                parsed.Result == 1 && parsed.Number == 99 && outLength == 49;
                Release(parsed);
                failures[t] += !ok;
            }
        });
    }
    // All threads must be joined before the counts are read, and before the vectors they refer to
    // go away.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, (std::array<int, 8>{}));
}
