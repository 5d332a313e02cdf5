// Base64 of byte vectors: the strict coder of the server's own tokens.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using TOmByteVector = std::vector<uint8_t>;

// One process-wide coder, created on first use and never destroyed.
class TOmBase64 {
public:
    static TOmBase64* Instance();

    // Replaces `out` by the Base64 form of the bytes (padded, no line breaks).
    void Encode(std::string& out, const TOmByteVector& bytes) const;
    // Replaces `out` by the decoded text. Characters outside the alphabet are
    // skipped; when the number of bytes decoded differs from what the text's
    // length and padding promise, throws the plain value `false` (callers catch
    // it with a catch-all) and `out` holds what was decoded.
    void Decode(TOmByteVector& out, const std::string& text) const;

private:
    TOmBase64() = default;
};
