/* The library's header compiled as C: its declarations and types must be C. */
#include "om/TicketCrypto.h"

int ticket_crypto_c_key_size(void)
{
    __typeof__(&DecryptData) decrypt = 0;
    __typeof__(&ParseTicket) parse = 0;
    return decrypt == 0 && parse == 0 ? (int)sizeof(OmDesKey) : 0;
}
