#pragma once
// Development values of the gateway settings, shared by the gateway and the zavo-token tool.
// Deployments override them in section "Gateway" of the INI profile.
inline constexpr const char* kDevEndpointHostName = "local.ledgro.test";
inline constexpr const char* kDevTrustedSiteDomain = "ledgro.test";
inline constexpr const char* kDevAllowedOrigin = "https://app.ledgro.test";
inline constexpr const char* kDevHelpPageAddress = "https://app.ledgro.test/help";
// 28 bytes, known to everyone: only for development sites.
inline constexpr const char* kDevClientTokenPlaintext = "ledgro-dev-client-token-2024";
