/*
 * Keeps one process-wide settings object, which starts with the development values and is replaced
 * as a whole by loading or by SetGatewaySettings. The loader that takes a profile fills a fresh
 * object, stores it and reports whether the token settings are usable; the loader without one
 * wraps it and turns each problem into a log entry. Nothing here locks, so replacing the settings
 * while another thread reads them is a data race.
 */
#include "gateway/GatewaySettings.h"

#include "gateway/ClientTokenForm.h"
#include "gateway/GatewayDefaults.h"
#include "platform/ActionLog.h"
#include "platform/Profile.h"

#include <algorithm>
#include <cctype>

namespace {
// A function-local static is built on first use, so the settings are ready even for a caller that
// runs before any load.
CGatewaySettings& Settings()
{
    static CGatewaySettings settings = GetDevelopmentGatewaySettings();
    return settings;
}

// The value in any letter case.
EClientTokenFormat ReadTokenFormat(std::string strValue)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char may hold.
    std::transform(strValue.begin(), strValue.end(), strValue.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (strValue == "fixed") {
        return EClientTokenFormat::Fixed;
    }
    if (strValue == "expiring") {
        return EClientTokenFormat::Expiring;
    }
    return EClientTokenFormat::Unknown;
}

// The cap the profile names; false (and the default) when the value is no duration.
bool ReadTokenMaxLifetime(const CProfile& profile, std::int64_t& llSeconds)
{
    // Set before anything can fail, so a caller that ignores the result still gets a valid cap.
    llSeconds = kDefaultTokenMaxLifetimeSeconds;
    const std::string strValue = profile.GetProfileString(kGatewayProfileSection, kTokenMaxLifetimeKey, "");
    std::int64_t llRead = 0;
    // A missing key and an empty value look the same here, and both count as a valid choice of the
    // default.
    if (strValue.empty()) {
        return true;
    }
    // Parsed into llRead, so a failed parse cannot disturb the default already in llSeconds.
    if (!ParseTokenDuration(strValue, llRead)) {
        return false;
    }
    llSeconds = llRead;
    return true;
}
}  // namespace

CGatewaySettings GetDevelopmentGatewaySettings()
{
    // Aggregate initialisation goes by position: the five strings must follow the member order of
    // CGatewaySettings. TokenFormat and TokenMaxLifetimeSeconds keep their own initialisers.
    return CGatewaySettings{kDevEndpointHostName, kDevTrustedSiteDomain, kDevAllowedOrigin, kDevHelpPageAddress,
                            kDevClientTokenPlaintext};
}

bool LoadGatewaySettings(const CProfile& profile)
{
    const CGatewaySettings dev = GetDevelopmentGatewaySettings();
    CGatewaySettings settings;
    settings.EndpointHostName =
        profile.GetProfileString(kGatewayProfileSection, "EndpointHostName", dev.EndpointHostName);
    settings.TrustedSiteDomain =
        profile.GetProfileString(kGatewayProfileSection, "TrustedSiteDomain", dev.TrustedSiteDomain);
    settings.AllowedOrigin = profile.GetProfileString(kGatewayProfileSection, "AllowedOrigin", dev.AllowedOrigin);
    settings.HelpPageAddress = profile.GetProfileString(kGatewayProfileSection, "HelpPageAddress", dev.HelpPageAddress);
    settings.ClientTokenPlaintext =
        profile.GetProfileString(kGatewayProfileSection, "ClientTokenPlaintext", dev.ClientTokenPlaintext);
    settings.TokenFormat = ReadTokenFormat(profile.GetProfileString(kGatewayProfileSection, "TokenFormat", "fixed"));
    // The result is dropped on purpose: a bad duration leaves the default cap and does not make
    // the load fail.
    ReadTokenMaxLifetime(profile, settings.TokenMaxLifetimeSeconds);
    Settings() = settings;
    return settings.ClientTokenPlaintext.size() == kClientTokenPlaintextLength &&
           settings.TokenFormat != EClientTokenFormat::Unknown;
}

bool LoadGatewaySettings()
{
    const CProfile& profile = GetAppProfile();
    // Read separately because the overload called below does not report a bad duration; llCap
    // itself is not used further.
    if (std::int64_t llCap = 0; !ReadTokenMaxLifetime(profile, llCap)) {
        LogError("Gateway setting TokenMaxLifetime must be a duration such as 12h or 1d; expiring tokens may live "
                 "at most the default 24h");
    }
    if (LoadGatewaySettings(profile)) {
        return true;
    }
    // The failed load has stored its settings, so they can be examined here. Both conditions are
    // tested because both can hold at once.
    const CGatewaySettings& settings = Settings();
    if (settings.ClientTokenPlaintext.size() != kClientTokenPlaintextLength) {
        // The value itself is a secret and stays out of the log.
        LogError("Gateway setting ClientTokenPlaintext must be 28 bytes long; every API call will be refused");
    }
    if (settings.TokenFormat == EClientTokenFormat::Unknown) {
        LogError("Gateway setting TokenFormat must be fixed or expiring; every API call will be refused");
    }
    return false;
}

const CGatewaySettings& GetGatewaySettings()
{
    return Settings();
}

void SetGatewaySettings(const CGatewaySettings& settings)
{
    Settings() = settings;
}
