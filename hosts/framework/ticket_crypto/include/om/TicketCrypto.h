/* The ticket and encryption library: MD5 digests, DES encryption of short byte
 * strings under a text key, tickets built on it, and Base64. Usable from C and
 * C++. Every buffer the library hands out is released with FreeEncryptBuffer. */
#ifndef OM_TICKET_CRYPTO_H
#define OM_TICKET_CRYPTO_H

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#if defined(OM_TICKET_CRYPTO_SHARED)
#define OM_TICKET_CRYPTO_API __attribute__((visibility("default")))
#else
#define OM_TICKET_CRYPTO_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A DES key folded from a text. */
typedef struct OmDesKey {
    unsigned char Bytes[8];
} OmDesKey;

/* Writes the MD5 digest of the length bytes at data into the 16 bytes at digest. */
OM_TICKET_CRYPTO_API void MD5Bytes(unsigned char *const digest, unsigned char *data, unsigned int length);
OM_TICKET_CRYPTO_API void OmMd5(unsigned char *const digest, unsigned char *data, unsigned int length);

/* Releases a buffer of the library; null is allowed. */
OM_TICKET_CRYPTO_API void FreeEncryptBuffer(unsigned char *buffer);

/* MD5(data) followed by data, every whole 8-byte block enciphered with DES-ECB
 * under the folded key, the last (n + 16) mod 8 bytes in clear. *length goes
 * from n to n + 16. Null when the key or length is null, n exceeds
 * 2^32 - 17, or memory is exhausted. */
OM_TICKET_CRYPTO_API unsigned char *EncryptData(unsigned char *data, unsigned int *length, char *key);

/* The reverse of EncryptData: true with the size - 16 plaintext bytes in a new
 * buffer when the digest matches; false with *out null and *length 0 otherwise. */
OM_TICKET_CRYPTO_API bool DecryptData(void **out, unsigned int *length, const unsigned char *data,
                                      unsigned int size, const char *key);

/* Encrypts (number big-endian, first, second, third, each text with its NUL).
 * A non-null buffer is taken over as scratch space and released by the library.
 * *length receives the ticket's length; null on failure. */
OM_TICKET_CRYPTO_API char *CreateTicket(unsigned char *buffer, int *length, char *key, uint32_t number,
                                        char *first, char *second, char *third);

/* 1 with the number and three new texts (the old ones, null or buffers of the
 * library, are released) when the ticket decrypts and is well formed; 0 and
 * every output unchanged otherwise. */
OM_TICKET_CRYPTO_API int ParseTicket(uint32_t *number, char **first, char **second, char **third,
                                     unsigned char *data, unsigned int size, char *key);

/* The encrypted data of (data, NUL, first, NUL, second, NUL), a NUL, then clear
 * and its NUL. *length holds the data's length on entry and the total on return. */
OM_TICKET_CRYPTO_API char *CreateSimpleTicket(unsigned char *data, int *length, char *first, char *clear,
                                              char *second, char *key);

/* out holds 4 * ceil(length / 3) + 1 bytes; *outLength receives the characters
 * written plus one for the NUL. */
OM_TICKET_CRYPTO_API void OmBase64Encode(char *out, int *outLength, const unsigned char *data, int length);

/* *outLength holds the capacity of out on entry: at most capacity - 1 bytes are
 * written, then a NUL, and *outLength receives the bytes written plus one (0
 * when the capacity is below 1). Blanks and characters outside the alphabet are
 * skipped; a group ending in padding ends the text. */
OM_TICKET_CRYPTO_API void OmBase64Decode(unsigned char *out, int *outLength, const char *text, int textLength);

OM_TICKET_CRYPTO_API OmDesKey OmTextToDesKey(const char *text);

#ifdef __cplusplus
}
#endif

#endif
