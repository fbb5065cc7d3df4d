/*
 * Resolves a raw socket address, IPv4 or IPv6, to a host name through the system's resolver;
 * strHostName changes only on success.
 */
#include "platform/HostName.h"

#include "platform/win32/Win32.h"

#include <algorithm>

bool LookupHostName(const unsigned char* pAddress, std::size_t nAddressSize, std::string& strHostName)
{
    sockaddr_storage address{};
    if (pAddress == nullptr || nAddressSize > sizeof(address)) {
        return false;
    }
    std::copy(pAddress, pAddress + nAddressSize, reinterpret_cast<unsigned char*>(&address));
    int nLength;
    if (address.ss_family == AF_INET) {
        nLength = sizeof(sockaddr_in);
    } else if (address.ss_family == AF_INET6) {
        nLength = sizeof(sockaddr_in6);
    } else {
        return false;
    }
    wchar_t buffer[NI_MAXHOST];
    // With flags of 0, an address that has no name yields its numeric text instead of a failure.
    if (::GetNameInfoW(reinterpret_cast<const sockaddr*>(&address), nLength, buffer, NI_MAXHOST, nullptr, 0, 0) != 0) {
        return false;
    }
    strHostName = win32::Utf8(buffer);
    return true;
}
