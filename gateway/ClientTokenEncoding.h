#pragma once
// The transfer encoding of the client token cookie: a cookie value cannot carry the raw RSA
// ciphertext, so the site sends it as Base64 (URL-safe or standard alphabet, padding optional),
// possibly percent-encoded by the browser or the site's framework.
#include <string>
#include <string_view>

// Undoes percent-encoding ("+" stays "+": it belongs to the standard Base64 alphabet), then the
// Base64. False (and strBytes empty) when the value is not Base64.
bool DecodeClientTokenValue(std::string_view value, std::string& strBytes);

// Base64url without padding: the form zavo-token issues.
std::string EncodeClientTokenValue(std::string_view bytes);
