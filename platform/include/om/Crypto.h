// MD5 digests and encryption of byte vectors over the ticket and encryption
// library. Every output vector may be the input vector.
#pragma once

#include "om/Base64.h"

#include <string>

// Replaces `out` by the 16-byte MD5 digest of the bytes.
void OmAppendMd5(TOmByteVector& out, const TOmByteVector& bytes);

// Stateless; one process-wide instance, created on first use.
class TOmCrypto {
public:
    static TOmCrypto* Instance();

    // Replace `out` by the encrypted or decrypted bytes and answer true; on any
    // failure (a wrong password, damaged data, no memory) answer false and leave
    // `out` unchanged.
    bool OmEncrypt(TOmByteVector& out, const TOmByteVector& bytes, const std::string& password) const;
    bool OmDecrypt(TOmByteVector& out, const TOmByteVector& bytes, const std::string& password) const;

private:
    TOmCrypto() = default;
};
