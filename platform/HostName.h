#pragma once
// Reverse lookup of a peer's socket address (IPv4 or IPv6 layout, up to 28 bytes).
#include <cstddef>
#include <string>

// The host name for the address (no service, flags 0); false when the lookup fails.
bool LookupHostName(const unsigned char* pAddress, std::size_t nAddressSize, std::string& strHostName);
