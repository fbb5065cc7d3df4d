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

// How far ahead an expiring token's expiry may lie (plus the skew) when the deployment names no
// other cap ([Gateway] TokenMaxLifetime): a copied token stops working within a day.
inline constexpr std::int64_t kDefaultTokenMaxLifetimeSeconds = 24 * 3600;
// The longest lifetime any duration may name.
inline constexpr std::int64_t kLongestTokenDurationSeconds = 10LL * 366 * 86400;

// "12h" and the like: a positive number of seconds, minutes, hours or days (suffix s, m, h or d),
// at most ten years. Shared by the TokenMaxLifetime setting and zavo-token's --expires.
inline bool ParseTokenDuration(std::string_view text, std::int64_t& llSeconds)
{
    if (text.size() < 2 || text.size() > 10) {
        return false;
    }
    std::int64_t llUnit = 0;
    switch (text.back()) {
    case 's': llUnit = 1; break;
    case 'm': llUnit = 60; break;
    case 'h': llUnit = 3600; break;
    case 'd': llUnit = 86400; break;
    default: return false;
    }
    std::int64_t llCount = 0;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        llCount = llCount * 10 + (text[i] - '0');
    }
    llSeconds = llCount * llUnit;
    return llSeconds > 0 && llSeconds <= kLongestTokenDurationSeconds;
}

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
