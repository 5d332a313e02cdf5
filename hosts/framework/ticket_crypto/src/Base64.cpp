// Base64 of the ticket library: encoding, and a lenient decoder that skips what
// is not in the alphabet and stops after a padded group.
#include "om/TicketCrypto.h"

#include "om/Base64Alphabet.h"

// Converts between bytes and Base64 text; both directions end the output with a NUL and report a
// length that counts it. Encoding leaves the grouping to the shared alphabet header and relies on
// the caller's buffer being large enough. Decoding gathers four accepted characters at a time,
// joins them into 24 bits and writes up to three bytes, within the capacity passed in through the
// length.
void OmBase64Encode(char* out, int* outLength, const unsigned char* data, int length)
{
    if (!out) {
        if (outLength)
            *outLength = 0;
        return;
    }
    const std::size_t n = length > 0 && data ? static_cast<std::size_t>(length) : 0;
    const std::size_t written = om::base64::Encode(out, data, n);
    out[written] = '\0';
    if (outLength)
        *outLength = static_cast<int>(written + 1);
}

void OmBase64Decode(unsigned char* out, int* outLength, const char* text, int textLength)
{
    if (!outLength)
        return;
    const int capacity = *outLength;
    if (!out || capacity < 1) {
        *outLength = 0;
        return;
    }
    // One byte is held back for the NUL, so a capacity of 1 yields only the NUL.
    const std::size_t room = static_cast<std::size_t>(capacity) - 1;
    std::size_t written = 0;
    unsigned char group[4];
    int count = 0;
    for (int i = 0; text && i < textLength; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const int8_t value = om::base64::Values[c];
        if (value < 0 && c != om::base64::Padding)
            continue;
        group[count++] = c;
        if (count < 4)
            continue;
        count = 0;
        uint32_t bits = 0;
        for (unsigned char g : group)
            bits = bits << 6 | (g == om::base64::Padding ? 0 : static_cast<uint32_t>(om::base64::Values[g]));
        // For "Zg==" the values 25, 32, 0, 0 give bits 0x660000, and only the top byte, 0x66 or
        // "f", is kept.
        const int kept = group[2] == om::base64::Padding ? 1 : group[3] == om::base64::Padding ? 2 : 3;
        for (int k = 0; k < kept; ++k) {
            if (written < room)
                out[written++] = static_cast<unsigned char>(bits >> (16 - 8 * k));
        }
        if (kept < 3)
            break;
    }
    out[written] = '\0';
    *outLength = static_cast<int>(written + 1);
}
