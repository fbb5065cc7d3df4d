/*
 * Copies the address bytes into aligned socket storage, so the family can be read from it, and
 * gives NameOfAddress the exact length that family needs.
 */
#include "platform/HostName.h"

#include "platform/SocketCalls.h"

#include <algorithm>

bool LookupHostName(const unsigned char* pAddress, std::size_t nAddressSize, std::string& strHostName)
{
    sockaddr_storage address{};
    if (pAddress == nullptr || nAddressSize > sizeof(address)) {
        return false;
    }
    // Fewer bytes than the family's layout leave the rest zero.
    std::copy(pAddress, pAddress + nAddressSize, reinterpret_cast<unsigned char*>(&address));
    sys::api::AddressLength nLength;
    if (address.ss_family == AF_INET) {
        nLength = sizeof(sockaddr_in);
    } else if (address.ss_family == AF_INET6) {
        nLength = sizeof(sockaddr_in6);
    } else {
        return false;
    }
    return sys::api::NameOfAddress(reinterpret_cast<const sockaddr*>(&address), nLength, strHostName);
}
