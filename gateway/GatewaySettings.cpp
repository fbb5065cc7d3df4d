#include "gateway/GatewaySettings.h"

#include "gateway/GatewayDefaults.h"
#include "platform/ActionLog.h"
#include "platform/files/Profile.h"

#include <algorithm>
#include <cctype>

namespace {
CGatewaySettings& Settings()
{
    static CGatewaySettings settings = GetDevelopmentGatewaySettings();
    return settings;
}

// The value in any letter case.
EClientTokenFormat ReadTokenFormat(std::string strValue)
{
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
}  // namespace

CGatewaySettings GetDevelopmentGatewaySettings()
{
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
    Settings() = settings;
    return settings.ClientTokenPlaintext.size() == kClientTokenPlaintextLength &&
           settings.TokenFormat != EClientTokenFormat::Unknown;
}

bool LoadGatewaySettings()
{
    if (LoadGatewaySettings(GetAppProfile())) {
        return true;
    }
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
