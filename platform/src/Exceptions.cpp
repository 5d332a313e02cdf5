/*
 * Stores an exception's text in its fixed buffer, cut to leave room for the terminator, and
 * returns how many characters were lost; null counts as empty text.
 */
#include "om/Exceptions.h"

#include <climits>
#include <cstring>

int EExException::SetMessage(const char* message) noexcept
{
    if (message == nullptr)
        message = "";
    const std::size_t length = std::strlen(message);
    const std::size_t kept = length < MessageSize - 1 ? length : MessageSize - 1;
    std::memmove(FMessage, message, kept);  // the text may be this message itself
    FMessage[kept] = '\0';
    const std::size_t cut = length - kept;
    return cut > INT_MAX ? INT_MAX : static_cast<int>(cut);
}
