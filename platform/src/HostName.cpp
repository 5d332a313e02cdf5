/*
 * Gives the machine's own name, or a placeholder when it can't be read, and its IPv4 address,
 * where the same failure throws.
 */
#include "om/HostName.h"

#include "om/Exceptions.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

bool ReadHostName(char (&name)[256])
{
    if (gethostname(name, sizeof name - 1) != 0)
        return false;
    // POSIX does not promise a terminator when the name is cut short, so the byte held back above
    // gets one.
    name[sizeof name - 1] = '\0';
    return true;
}

}  // namespace

std::string OmGetHostName()
{
    char name[256];
    return ReadHostName(name) ? std::string(name) : std::string("<unknown-host>");
}

uint32_t OmGetHostAddress()
{
    char name[256];
    if (!ReadHostName(name)) {
        const std::string message = "Could not obtain server host name (errno=" + std::to_string(errno) + ").";
        throw EExException(message.c_str());
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr)
        throw EExException("Could not obtain host info.");
    uint32_t address = 0;
    if (found->ai_addrlen >= sizeof(sockaddr_in))
        address = ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
    freeaddrinfo(found);
    return address;
}
