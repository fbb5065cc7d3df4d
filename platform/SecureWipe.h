#pragma once
// Overwriting secrets in memory before it is given up.
#include <cstddef>
#include <string>

// Overwrites every character with zero bytes in a way the compiler keeps, then empties str.
void SecureWipe(std::string& str);
void SecureWipe(void* pBytes, std::size_t nBytes);
