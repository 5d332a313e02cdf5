/* The library's header compiled as C. */
#include "om/TicketCrypto.h"

int ticket_crypto_c_key_size(void)
{
    /* The C view of a folded key and of a decrypt result. */
    bool ok = true;
    uint32_t number = 0;
    (void)number;
    return ok ? (int)sizeof(OmDesKey) : 0;
}
