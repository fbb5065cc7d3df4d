#pragma once
// Development values of the gateway settings, shared by the gateway and the zavo-token tool.
// Deployments override them in section "Gateway" of the INI profile. Browsers resolve every name
// under "localhost" to loopback by themselves, so the development names need no hosts entry; the
// development site (scripts/run-dev.sh) is served on a fixed port, since the origin includes it.
inline constexpr const char* kDevEndpointHostName = "local.ledgro.localhost";
inline constexpr const char* kDevTrustedSiteDomain = "ledgro.localhost";
inline constexpr const char* kDevAllowedOrigin = "https://app.ledgro.localhost:60343";
inline constexpr const char* kDevHelpPageAddress = "https://app.ledgro.localhost:60343/help";
// 28 bytes, known to everyone: only for development sites.
inline constexpr const char* kDevClientTokenPlaintext = "ledgro-dev-client-token-2024";
