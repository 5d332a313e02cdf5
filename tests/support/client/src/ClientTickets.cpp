/*
 * Wraps the C calls of the ticket library so that callers pass and receive std::string. An answer
 * goes through three steps: the text is Base64-decoded, decrypted with the password, and the plain
 * ticket is Base64-encoded again. Buffers the library allocates are copied into strings before
 * being handed back to it.
 */
#include "omtest/ScriptedClient.h"

#include "om/TicketCrypto.h"

namespace omtest {

std::string TClientTickets::Base64Encode(const std::string& bytes)
{
    // Four characters for each started group of three bytes, plus one spare: 5 bytes give 4 * 2 +
    // 1 = 9.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int length = 0;
    OmBase64Encode(out.data(), &length, reinterpret_cast<const unsigned char*>(bytes.data()),
                   static_cast<int>(bytes.size()));
    // The reported length counts one byte beyond the text, so it is dropped here; a length of zero
    // or less gives "".
    out.resize(length > 0 ? static_cast<std::size_t>(length - 1) : 0);
    return out;
}

std::string TClientTickets::Base64Decode(const std::string& text)
{
    std::string out(text.size() + 1, '\0');
    // In Base64Decode, length goes in as the buffer's capacity and comes back as the result's
    // length.
    int length = static_cast<int>(out.size());
    OmBase64Decode(reinterpret_cast<unsigned char*>(out.data()), &length, text.data(), static_cast<int>(text.size()));
    out.resize(length > 0 ? static_cast<std::size_t>(length - 1) : 0);
    return out;
}

std::string TClientTickets::AnswerTicket(const std::string& ticketText, const std::string& password)
{
    const std::string encrypted = Base64Decode(ticketText);
    void* plain = nullptr;
    unsigned int length = 0;
    if (!DecryptData(&plain, &length, reinterpret_cast<const unsigned char*>(encrypted.data()),
                     static_cast<unsigned int>(encrypted.size()), password.c_str()))
        return "";
    // Copied with an explicit length, so zero bytes survive, and before the free below, which ends
    // the buffer's life.
    const std::string ticket(static_cast<const char*>(plain), length);
    FreeEncryptBuffer(static_cast<unsigned char*>(plain));
    return Base64Encode(ticket);
}

std::string TClientTickets::EncryptPassword(const std::string& user, const std::string& password,
                                            const std::string& key, const std::string& prefix,
                                            const std::string& suffix)
{
    std::string plain = prefix + user + password + suffix;
    // EncryptData takes a writable key pointer, so it gets a local copy instead of the caller's
    // const string.
    std::string keyText = key;
    unsigned int length = static_cast<unsigned int>(plain.size());
    unsigned char* encrypted = EncryptData(reinterpret_cast<unsigned char*>(plain.data()), &length, keyText.data());
    if (encrypted == nullptr)
        return "";
    const std::string bytes(reinterpret_cast<const char*>(encrypted), length);
    FreeEncryptBuffer(encrypted);
    return Base64Encode(bytes);
}

}  // namespace omtest
