/*
 * Zeroes memory through a volatile pointer, so the writes are kept.
 */
#include "platform/SecureWipe.h"

void SecureWipe(void* pBytes, std::size_t nBytes)
{
    if (pBytes == nullptr) {
        return;
    }
    volatile unsigned char* p = static_cast<volatile unsigned char*>(pBytes);
    while (nBytes-- > 0) {
        *p++ = 0;
    }
}

void SecureWipe(std::string& str)
{
    // Must precede clear(), after which size() is 0.
    SecureWipe(str.data(), str.size());
    str.clear();
}
