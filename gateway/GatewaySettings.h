#pragma once
// The gateway's deployment settings: read once at start-up, before the server host thread
// starts, and read-only afterwards, so workers share them without a lock.
#include "gateway/ClientTokenForm.h"

#include <cstddef>
#include <cstdint>
#include <string>

class CProfile;

// How a client token's plaintext is formed (key TokenFormat).
enum class EClientTokenFormat {
    Fixed,  // "fixed", the default: exactly ClientTokenPlaintext, valid for ever
    Expiring,  // "expiring": ClientTokenPlaintext, ":" and the expiry in decimal Unix seconds (UTC)
    Unknown,  // any other value: no token is accepted, rather than a weaker form than the one meant
};

// The endpoint's one TCP port: the server listens on it and an API call's Host may name it.
constexpr unsigned short kZavoEndpointPort = 60342;

struct CGatewaySettings {
    // Host under which the browser reaches the endpoint; also accepted with ":" and the port.
    std::string EndpointHostName;
    // The trusted site's registered domain: Referer hosts must equal it or end in "." + it.
    std::string TrustedSiteDomain;
    // The one origin that may read answers; never taken from the request.
    std::string AllowedOrigin;
    // "/" redirects here; the tray's Help command opens it too.
    std::string HelpPageAddress;
    // What a valid client token decrypts to: exactly 28 bytes. A secret: never logged.
    std::string ClientTokenPlaintext;
    EClientTokenFormat TokenFormat = EClientTokenFormat::Fixed;
    // How far ahead an expiring token's expiry may lie (plus the clock skew), in seconds; a
    // token that would live longer is refused as not matching. Key TokenMaxLifetime, a duration
    // such as 24h (gateway/ClientTokenForm.h).
    std::int64_t TokenMaxLifetimeSeconds = kDefaultTokenMaxLifetimeSeconds;
};

// Section of the INI profile; its keys are named like the settings.
inline constexpr const char* kGatewayProfileSection = "Gateway";
inline constexpr const char* kTokenMaxLifetimeKey = "TokenMaxLifetime";
// Length a token plaintext must have.
inline constexpr std::size_t kClientTokenPlaintextLength = 28;

// The development values every setting falls back to.
CGatewaySettings GetDevelopmentGatewaySettings();

// Reads section "Gateway" of the application profile (GetAppProfile()), each missing key
// taking its development default (TokenFormat: fixed). False when ClientTokenPlaintext is not
// 28 bytes long or TokenFormat is neither fixed nor expiring: the settings are still stored, and
// every token check will then fail. The form without a profile also writes an error entry
// (without the plaintext) for each of those cases, and for a TokenMaxLifetime that is no
// duration: that one keeps the default cap, so no token lives longer than meant.
bool LoadGatewaySettings();
bool LoadGatewaySettings(const CProfile& profile);

// The settings in force. Before LoadGatewaySettings they are the development values.
const CGatewaySettings& GetGatewaySettings();
// Replaces the settings; only before the server starts (start-up and tests).
void SetGatewaySettings(const CGatewaySettings& settings);
