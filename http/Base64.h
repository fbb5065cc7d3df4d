#pragma once
// The program's one Base64 codec (RFC 4648 alphabet). The encoder writes the scan answer and the
// authentication texts; the decoders read Authorization credentials and client token cookies.
#include "platform/Types.h"

#include <string>
#include <string_view>

constexpr DWORD BASE64_NO_PAD = 1;  // drop the "=" characters
constexpr DWORD BASE64_NO_CRLF = 2;  // no CR LF after every 76 characters

// Upper bound of the characters EncodeBase64 writes for nSrcLen bytes. Throws std::length_error
// for a negative length or one above 536,870,911 bytes (the text would not fit an int).
int Base64EncodedLength(int nSrcLen, DWORD dwFlags);

// Encodes nSrcLen bytes into szDest. *pnDestLen is the capacity on entry and the number of
// characters written on return; no terminating zero is written. False when an argument is
// missing or the capacity is below Base64EncodedLength(nSrcLen, dwFlags).
bool EncodeBase64(const unsigned char* pbSrc, int nSrcLen, char* szDest, int* pnDestLen, DWORD dwFlags);

// The same into a string, sized once by Base64EncodedLength.
std::string EncodeBase64(std::string_view bytes, DWORD dwFlags);

// Standard decoding as HTTP credentials need it: characters outside the alphabet ("=", spaces
// and line breaks included) are skipped and leftover bits that make no whole byte are dropped.
// *pnDestLen is the capacity on entry and the bytes written on return; false when a pointer is
// missing or the bytes do not fit. A capacity of nSrcLen always suffices.
bool DecodeBase64(const char* szSrc, int nSrcLen, unsigned char* pbDest, int* pnDestLen);

// The same into a string of at most as many bytes as the text has characters.
bool DecodeBase64(std::string_view text, std::string& strBytes);

// Strict decoding of a token value (a cookie after its percent-encoding was undone): the
// URL-safe ("-", "_") or the standard ("+", "/") alphabet, padding optional but, when present,
// only at the end and completing the last group of 4. Any other character, a lone trailing
// character or misplaced padding gives false and leaves strBytes empty.
bool DecodeBase64Token(std::string_view text, std::string& strBytes);
