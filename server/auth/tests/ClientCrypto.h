// The client's side of the exchanges: libticket_crypto.so loaded with dlopen,
// as a client or a ticket issuer uses it.
#pragma once

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <stdexcept>
#include <string>

class TClientCrypto {
public:
    TClientCrypto()
    {
        // RTLD_NOW makes an unresolved function fail here instead of at its first call, and
        // RTLD_LOCAL keeps the library's symbols from serving other libraries.
        FLibrary = ::dlopen(TICKET_CRYPTO_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!FLibrary)
            throw std::runtime_error(::dlerror());
        Bind(FEncrypt, "EncryptData");
        Bind(FDecrypt, "DecryptData");
        Bind(FFree, "FreeEncryptBuffer");
        Bind(FCreateTicket, "CreateTicket");
        Bind(FParseTicket, "ParseTicket");
        Bind(FEncode, "OmBase64Encode");
        Bind(FDecode, "OmBase64Decode");
    }
    ~TClientCrypto() { ::dlclose(FLibrary); }
    // A copy would close the same library handle a second time.
    TClientCrypto(const TClientCrypto&) = delete;
    TClientCrypto& operator=(const TClientCrypto&) = delete;

    std::string Encrypt(const std::string& data, const std::string& key) const
    {
        // The library takes writable pointers, so it gets copies of the arguments. The length goes
        // in as the input's size and comes back as the output's.
        std::string input = data, password = key;
        unsigned int length = static_cast<unsigned int>(input.size());
        unsigned char* out = FEncrypt(reinterpret_cast<unsigned char*>(input.data()), &length, password.data());
        return Take(out, length);
    }
    // False when the library refuses.
    bool Decrypt(const std::string& data, const std::string& key, std::string& plain) const
    {
        // The library allocates the output and Take frees it; on refusal plain keeps its value.
        void* out = nullptr;
        unsigned int length = 0;
        if (!FDecrypt(&out, &length, reinterpret_cast<const unsigned char*>(data.data()),
                      static_cast<unsigned int>(data.size()), key.c_str()))
            return false;
        plain = Take(static_cast<unsigned char*>(out), length);
        return true;
    }
    std::string CreateTicket(const std::string& key, uint32_t number, const std::string& first,
                             const std::string& second, const std::string& third) const
    {
        // The three texts go without lengths and so end at their first zero byte, while the ticket
        // that comes back is binary and sized by length.
        std::string password = key, a = first, b = second, c = third;
        int length = 0;
        char* out = FCreateTicket(nullptr, &length, password.data(), number, a.data(), b.data(), c.data());
        return Take(reinterpret_cast<unsigned char*>(out), static_cast<unsigned int>(length));
    }
    struct TTicket {
        uint32_t Number = 0;
        std::string First, Second, Third;
    };
    bool ParseTicket(const std::string& data, const std::string& key, TTicket& ticket) const
    {
        std::string bytes = data, password = key;
        char *first = nullptr, *second = nullptr, *third = nullptr;
        // Number is handed straight to the library, while the three texts are assigned only after
        // it succeeds.
        if (!FParseTicket(&ticket.Number, &first, &second, &third, reinterpret_cast<unsigned char*>(bytes.data()),
                          static_cast<unsigned int>(bytes.size()), password.data()))
            return false;
        ticket.First = first;
        ticket.Second = second;
        ticket.Third = third;
        // Each text is a buffer of its own, so each is freed once its content has been copied.
        for (char* text : {first, second, third})
            FFree(reinterpret_cast<unsigned char*>(text));
        return true;
    }
    std::string Base64(const std::string& data) const
    {
        // Four characters for every group of three bytes begun, plus the closing zero: 5 bytes
        // need 4 * 2 + 1 = 9. The returned length counts that zero, so one is taken off.
        std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
        int length = 0;
        FEncode(out.data(), &length, reinterpret_cast<const unsigned char*>(data.data()),
                static_cast<int>(data.size()));
        out.resize(static_cast<size_t>(length - 1));
        return out;
    }
    std::string FromBase64(const std::string& text) const
    {
        // Decoding never lengthens the text, so its size plus one is enough room. The length goes
        // in as the capacity and comes back one above the byte count: "TkVHT1RJQVRF" gives 9 bytes
        // and a length of 10. Zero or less yields an empty string.
        std::string out(text.size() + 1, '\0');
        int length = static_cast<int>(out.size());
        FDecode(reinterpret_cast<unsigned char*>(out.data()), &length, text.c_str(), static_cast<int>(text.size()));
        out.resize(length > 0 ? static_cast<size_t>(length - 1) : 0);
        return out;
    }

private:
    // The type comes from the member passed in, and dlsym checks the name alone. A member declared
    // with the wrong signature would therefore bind without complaint and fail when called.
    template <typename TFunction>
    void Bind(TFunction& function, const char* name)
    {
        function = reinterpret_cast<TFunction>(::dlsym(FLibrary, name));
        if (!function)
            throw std::runtime_error(std::string("missing ") + name);
    }
    // Copies a buffer made by the library and gives it back through the library's own free
    // function, since its allocator need not be the caller's.
    std::string Take(unsigned char* buffer, unsigned int length) const
    {
        if (!buffer)
            throw std::runtime_error("the library made no buffer");
        std::string bytes(reinterpret_cast<const char*>(buffer), length);
        FFree(buffer);
        return bytes;
    }

    // The function pointers below stay valid only while this handle is open.
    void* FLibrary = nullptr;
    unsigned char* (*FEncrypt)(unsigned char*, unsigned int*, char*) = nullptr;
    bool (*FDecrypt)(void**, unsigned int*, const unsigned char*, unsigned int, const char*) = nullptr;
    void (*FFree)(unsigned char*) = nullptr;
    char* (*FCreateTicket)(unsigned char*, int*, char*, uint32_t, char*, char*, char*) = nullptr;
    int (*FParseTicket)(uint32_t*, char**, char**, char**, unsigned char*, unsigned int, char*) = nullptr;
    void (*FEncode)(char*, int*, const unsigned char*, int) = nullptr;
    void (*FDecode)(unsigned char*, int*, const char*, int) = nullptr;
};
