#pragma once
// The expiring form of the client token's plaintext, shared by the check and the zavo-token tool:
// the deployment's ClientTokenPlaintext, then ":", then the expiry as decimal Unix seconds (UTC),
// digits only. For example "ledgro-dev-client-token-2024:1767225600".
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr char kTokenExpirySeparator = ':';
// How far the site's clock and the user's may disagree: a token is accepted until its expiry
// plus this.
inline constexpr std::int64_t kTokenClockSkewSeconds = 5 * 60;

inline std::string MakeExpiringTokenPlaintext(std::string_view plaintext, std::int64_t llExpiry)
{
    return std::string(plaintext) + kTokenExpirySeparator + std::to_string(llExpiry);
}

// True when recovered is exactly expected, the separator and an expiry of 1 to 19 digits that
// fits 64 bits; llExpiry is then that expiry.
inline bool ReadExpiringTokenPlaintext(std::string_view recovered, std::string_view expected, std::int64_t& llExpiry)
{
    if (recovered.size() < expected.size() + 2 || recovered.substr(0, expected.size()) != expected ||
        recovered[expected.size()] != kTokenExpirySeparator) {
        return false;
    }
    const std::string_view digits = recovered.substr(expected.size() + 1);
    if (digits.size() > 19) {
        return false;
    }
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > static_cast<std::uint64_t>(INT64_MAX)) {
        return false;
    }
    llExpiry = static_cast<std::int64_t>(value);
    return true;
}
