/*
 * Turns the raw bytes of an IPv4 or IPv6 socket address into a host name; strHostName changes only
 * on success.
 */
#include "platform/HostName.h"

#include <algorithm>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

bool LookupHostName(const unsigned char* pAddress, std::size_t nAddressSize, std::string& strHostName)
{
    sockaddr_storage address{};
    if (pAddress == nullptr || nAddressSize > sizeof(address)) {
        return false;
    }
    // Copied into zeroed, aligned storage: bytes the caller did not supply read as zero.
    std::copy(pAddress, pAddress + nAddressSize, reinterpret_cast<unsigned char*>(&address));
    socklen_t nLength;
    if (address.ss_family == AF_INET) {
        nLength = sizeof(sockaddr_in);
    } else if (address.ss_family == AF_INET6) {
        nLength = sizeof(sockaddr_in6);
    } else {
        return false;
    }
    char buffer[1025];
    // With flags 0, an address without a name still succeeds and yields its numeric text.
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), nLength, buffer, sizeof(buffer), nullptr, 0, 0) != 0) {
        return false;
    }
    strHostName = buffer;
    return true;
}
