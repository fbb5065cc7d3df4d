#pragma once
// The gateway's canned texts: violation rules, trace entries, API codes and fixed bodies.
// They are the system's own and go out byte for byte.
namespace GatewayText {

// Violation rules of the refusals.
inline constexpr const char* kLevel2Refused = "Level-2, Static Content Response Layer.";
inline constexpr const char* kLevel3NotApi = "Level-3, URL not /api";
inline constexpr const char* kLevel3Verb = "Level-3, Neither GET or POST";
inline constexpr const char* kLevel1HostPrefix = "Level-1 Firewall Checks, HOST name should be '";
inline constexpr const char* kLevel1HostSuffix = "'";
inline constexpr const char* kLevel1NoReferer = "Level-1 Firewall Checks, No HTTP Referer";
inline constexpr const char* kLevel1RefererPrefix = "Level-1 Firewall Checks, HTTP REFERER should be *.";
inline constexpr const char* kLevel1RefererOr = " OR ";
inline constexpr const char* kLevel1OwnOrigin = "Level-1 Firewall Checks, Request from the endpoint's own origin";
inline constexpr const char* kLevel1Navigation = "Level-1 Firewall Checks, Navigation is not an API call";
inline constexpr const char* kLevel1OriginPrefix = "Level-1 Firewall Checks, HTTP ORIGIN should be ";
inline constexpr const char* kCookieNotFound = "Cookie not found";
inline constexpr const char* kTokenCookieNotFound = "Cookie 'Axxxxx' not found";
inline constexpr const char* kTokenNotMatching = "Auth Token is not matching";
inline constexpr const char* kTokenExpired = "Auth Token has expired";

// The fragment appended to a refusal page.
inline constexpr const char* kViolationPrefix = "<html><p><strong>Zavo Violation Rule: ";
inline constexpr const char* kViolationSuffix = "</strong></p></html>";

// Action-log entries.
inline constexpr const char* kTracePrefix = "[vindle] ";
inline constexpr const char* kTraceViolations = "[vindle] Violations detected...";
inline constexpr const char* kTraceCookieNotFound = "[vindle] Cookie not found";
inline constexpr const char* kDecryptionError = "Zavo: Cookie Decryption Error, Retcode = -1";

// Dispatch codes and their traces (the not-found trace carries one trailing blank).
inline constexpr const char* kModuleNotProvided = "ZAVO_MODULE_NOT_PROVIDED";
inline constexpr const char* kCommandNotProvided = "ZAVO_COMMAND_NOT_PROVIDED";
inline constexpr const char* kModuleNotFound = "ZAVO_MODULE_NOT_FOUND";
inline constexpr const char* kModuleCommandNotFound = "ZAVO_MODULE_COMMAND_NOT_FOUND";
inline constexpr const char* kTraceModuleNotProvided = "[vindle] ZAVO_MODULE_NOT_PROVIDED";
inline constexpr const char* kTraceCommandNotProvided = "[vindle] ZAVO_COMMAND_NOT_PROVIDED";
inline constexpr const char* kTraceModuleNotFound = "[vindle] ZAVO_MODULE_NOT_FOUND ";
inline constexpr const char* kTraceModuleCommandNotFound = "[vindle] ZAVO_MODULE_COMMAND_NOT_FOUND";

// Fixed bodies of the static layer.
inline constexpr const char* kRobotsBody = "User-agent: *\nDisallow: /\n";
inline constexpr const char* kCrossDomainBody =
    "<?xml version=\"1.0\"?>"
    "<!DOCTYPE cross-domain-policy SYSTEM \"http://www.adobe.com/xml/dtds/cross-domain-policy.dtd\">"
    "<cross-domain-policy>"
    "</cross-domain-policy>";

// Cross-origin lines: they end in a bare line feed, unlike every other header line.
inline constexpr const char* kAllowOriginPrefix = "Access-Control-Allow-Origin: ";
inline constexpr const char* kAllowCredentialsLine = "Access-Control-Allow-Credentials: true\n";
inline constexpr const char* kAllowHeadersLine = "Access-Control-Allow-Headers: x-requested-with, x-requested-by\n";

// Request names.
inline constexpr const char* kApiPath = "/api";
inline constexpr const char* kParamNamespace = "namespace";
inline constexpr const char* kParamCommand = "command";
inline constexpr const char* kHeaderHost = "HOST";
inline constexpr const char* kHeaderReferer = "REFERER";
inline constexpr const char* kHeaderCookie = "COOKIE";
inline constexpr const char* kHeaderOrigin = "ORIGIN";
inline constexpr const char* kHeaderFetchMode = "SEC-FETCH-MODE";
inline constexpr const char* kHeaderFetchDest = "SEC-FETCH-DEST";
inline constexpr const char* kTokenCookie = "clientAuthToken";

}  // namespace GatewayText
