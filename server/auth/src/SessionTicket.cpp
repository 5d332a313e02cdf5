/*
 * Makes, checks and retires the one ticket a session has outstanding, opens passwords that the
 * client encrypted, and makes the server's proof. OmCreateTicketBytes draws the random values, has
 * the library build the ticket and stores the same values in the record. OmVerifySessionTicket
 * decodes the returned text and goes through OmParseTicketBytes to Consume, which compares and
 * empties the record under its mutex, so a second check needs a newly issued ticket. Password
 * decryption and proof share the client-password key and leave the record alone.
 */
#include "om/SessionTicket.h"

#include "Wipe.h"
#include "om/AuthSettings.h"
#include "om/AuthTexts.h"
#include "om/Crypto.h"
#include "om/Exceptions.h"
#include "om/TicketCrypto.h"

#include <openssl/crypto.h>
#include <sys/random.h>

#include <cerrno>
#include <memory>

namespace {

constexpr size_t kNonceBytes = 16;

// Fills the buffer from the system's cryptographic source.
void RandomBytes(void* buffer, size_t size)
{
    auto* bytes = static_cast<uint8_t*>(buffer);
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on until the buffer is full; any other error throws rather than leave part of it unfilled.
    while (size > 0) {
        const ssize_t got = ::getrandom(bytes, size, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw EExResource(authtexts::kFailedToCreateTicket);
        }
        bytes += got;
        size -= static_cast<size_t>(got);
    }
}

std::string Hex(const uint8_t* bytes, size_t size)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        // High half first: the byte 0x3f becomes "3f", and 16 nonce bytes become 32 characters.
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0f];
    }
    return text;
}

bool SameSecret(const std::string& a, const std::string& b)
{
    // CRYPTO_memcmp takes the same time wherever the first difference lies. It needs equal
    // lengths, hence the size test in front.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Buffers handed out by the ticket library go back through its own release function, not delete.
struct TLibraryRelease {
    void operator()(void* buffer) const { FreeEncryptBuffer(static_cast<unsigned char*>(buffer)); }
};
using TLibraryText = std::unique_ptr<char, TLibraryRelease>;

}  // namespace

TOmSessionTicketRecord::TOmSessionTicketRecord(TClock clock) : FClock(std::move(clock)) {}

TOmSessionTicketRecord::~TOmSessionTicketRecord()
{
    Clear();
}

std::time_t TOmSessionTicketRecord::Now() const
{
    return FClock ? FClock() : std::time(nullptr);
}

void TOmSessionTicketRecord::Store(uint32_t number, const std::string& nonce, std::time_t issued,
                                   const std::string& user)
{
    std::lock_guard guard(FLock);
    FHeld = true;
    FNumber = number;
    FNonce = nonce;
    FIssued = issued;
    FUser = user;
}

bool TOmSessionTicketRecord::Consume(uint32_t number, const std::string& nonce, const std::string& issued,
                                     const std::string& ticketUser, const std::string& claimedUser)
{
    // Read before the lock is taken, so a clock supplied by the caller never runs while FLock is
    // held.
    const std::time_t now = Now();
    std::lock_guard guard(FLock);
    // With FIssued 1000 a ticket passes from 1000 to 1299 and is refused at 1300, or at 999 after
    // the clock was set back. The issue time is compared as text, so "01000" does not match.
    const bool accepted = FHeld && number == FNumber && SameSecret(nonce, FNonce) &&
                          issued == std::to_string(FIssued) && ticketUser == FUser && claimedUser == FUser &&
                          now >= FIssued && now - FIssued < kLifetimeSeconds;
    // Emptied under the same lock as the comparison, so of two threads bringing the same ticket
    // only one can be accepted.
    FHeld = false;
    OmWipe(FNonce);
    FUser.clear();
    return accepted;
}

void TOmSessionTicketRecord::Clear()
{
    std::lock_guard guard(FLock);
    FHeld = false;
    OmWipe(FNonce);
    FUser.clear();
}

void OmCreateTicketBytes(TOmByteVector& bytes, const std::string& password, TOmSessionTicketRecord& record,
                         const std::string& user)
{
    uint32_t number = 0;
    uint8_t nonceBytes[kNonceBytes];
    RandomBytes(&number, sizeof number);
    RandomBytes(nonceBytes, sizeof nonceBytes);
    // As hex the nonce holds no zero byte and can travel as a C string; raw random bytes could be
    // cut short.
    TOmWipedText nonce(Hex(nonceBytes, sizeof nonceBytes));
    explicit_bzero(nonceBytes, sizeof nonceBytes);
    const std::time_t issued = record.Now();
    std::string issuedText = std::to_string(issued);
    TOmWipedText key(password);
    std::string userText = user;

    int length = 0;
    const TLibraryText ticket(CreateTicket(nullptr, &length, key.Text().data(), number, nonce.Text().data(),
                                           issuedText.data(), userText.data()));
    if (!ticket || length < 0)
        throw EExException(authtexts::kFailedToCreateTicket);
    const auto* data = reinterpret_cast<const uint8_t*>(ticket.get());
    bytes.insert(bytes.end(), data, data + length);
    // Stored only once the ticket exists, so a failure above leaves the previous record as it was.
    record.Store(number, nonce.Text(), issued, user);
}

bool OmParseTicketBytes(const TOmByteVector& bytes, const std::string& password, TOmSessionTicketRecord& record,
                        const std::string& claimedUser)
{
    TOmByteVector copy(bytes);
    TOmWipedText key(password);
    uint32_t number = 0;
    char* first = nullptr;
    char* second = nullptr;
    char* third = nullptr;
    const int parsed = ParseTicket(&number, &first, &second, &third, copy.data(),
                                   static_cast<unsigned int>(copy.size()), key.Text().data());
    // Ownership is taken before the result is checked, so parts returned by a failed parse are
    // released too.
    const TLibraryText nonce(first), issued(second), user(third);
    if (!parsed || !nonce || !issued || !user) {
        // Consume is not reached on this path, so the record is emptied here: an unreadable ticket
        // also uses up the one attempt.
        record.Clear();
        return false;
    }
    const bool accepted = record.Consume(number, nonce.get(), issued.get(), user.get(), claimedUser);
    // Must run before the holder releases the buffer at the end of the function.
    explicit_bzero(nonce.get(), std::char_traits<char>::length(nonce.get()));
    return accepted;
}

bool OmDecryptClientPassword(const std::string& userName, const std::string& encrypted, std::string& password)
{
    TOmByteVector bytes;
    try {
        TOmBase64::Instance()->Decode(bytes, encrypted);
    } catch (...) {
        OmWipe(bytes);
        return false;
    }
    TOmByteVector plain;
    const bool decrypted = TOmCrypto::Instance()->OmDecrypt(plain, bytes, OmGetClientPasswordKey());
    OmWipe(bytes);
    if (!decrypted)
        return false;
    const std::string prefix = OmGetPasswordPrefix();
    const std::string suffix = OmGetPasswordSuffix();
    const std::string head = prefix + userName;
    const std::string_view text(reinterpret_cast<const char*>(plain.data()), plain.size());
    // The length test comes first so that head and suffix cannot overlap and the subtractions
    // cannot wrap. With prefix "P", user "bob" and suffix "S", "PbobxyzS" yields 8 - 4 - 1 = 3
    // characters, "xyz"; "PbobS" is accepted with an empty password.
    const bool framed = text.size() >= head.size() + suffix.size() && text.substr(0, head.size()) == head &&
                        text.substr(text.size() - suffix.size()) == suffix;
    if (framed)
        password.assign(text.substr(head.size(), text.size() - head.size() - suffix.size()));
    OmWipe(plain);
    return framed;
}

std::string OmBytesToText(const TOmByteVector& bytes)
{
    return {bytes.begin(), bytes.end()};
}

bool OmVerifySessionTicket(const std::string& ticketText, const std::string& claimedUser, std::string& message,
                           bool& askAgain, TOmSessionTicketRecord& record)
{
    TOmByteVector bytes;
    bool decoded = true;
    try {
        TOmBase64::Instance()->Decode(bytes, ticketText);
    } catch (...) {
        decoded = false;
    }
    if (decoded && OmParseTicketBytes(bytes, OmGetTicketPassword(), record, claimedUser))
        return true;
    // Needed for text that did not decode, since OmParseTicketBytes never ran then; after a
    // refused ticket the record is already empty.
    record.Clear();
    message = authtexts::kIncorrectPassword;
    askAgain = true;
    return false;
}

void OmCreateServerProof(std::string& ticketText, bool& sendTicket)
{
    const std::string proof = OmGetServerProofText();
    TOmByteVector bytes(proof.begin(), proof.end());
    if (!TOmCrypto::Instance()->OmEncrypt(bytes, bytes, OmGetClientPasswordKey()))
        throw EExException(authtexts::kFailedToCreateTicket);
    TOmBase64::Instance()->Encode(ticketText, bytes);
    sendTicket = true;
}
