#include "gateway/GatewaySettings.h"

#include "app/ActionLog.h"
#include "gateway/GatewayDefaults.h"
#include "platform/Profile.h"

namespace {
CGatewaySettings& Settings()
{
    static CGatewaySettings settings = GetDevelopmentGatewaySettings();
    return settings;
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
    Settings() = settings;
    return settings.ClientTokenPlaintext.size() == kClientTokenPlaintextLength;
}

bool LoadGatewaySettings()
{
    if (LoadGatewaySettings(GetAppProfile())) {
        return true;
    }
    // The value itself is a secret and stays out of the log.
    LogError("Gateway setting ClientTokenPlaintext must be 28 bytes long; every API call will be refused");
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
