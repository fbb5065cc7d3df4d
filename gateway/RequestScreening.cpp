/*
 * Decides from the path alone how a static request is treated, and from the headers alone whether
 * an API call may proceed. CheckLevel1 judges Host first, then the Referer's host, and leaves the
 * own-origin, navigation and Origin rules to FetchViolation, whose text becomes the violation. The
 * Referer and own-origin tests share HostAndPort, so both see the same host in an address. Nothing
 * is kept between calls.
 */
#include "gateway/RequestScreening.h"

#include "gateway/GatewaySettings.h"
#include "gateway/GatewayTexts.h"
#include "platform/Text.h"

#include <array>
#include <utility>

namespace {
// The static layer's table; every other path is refused.
const std::array<std::pair<const char*, EStaticAction>, 6> kStaticPaths{{
    {"/index.html", EStaticAction::PassThrough},
    {"/zavo.gif", EStaticAction::PassThrough},
    {"/api", EStaticAction::PassThrough},
    {"/", EStaticAction::RedirectToHelp},
    {"/crossdomain.xml", EStaticAction::CrossDomainPolicy},
    {"/robots.txt", EStaticAction::Robots},
}};
}  // namespace

EStaticAction FindStaticAction(const std::string& strPath)
{
    for (const auto& [pszPath, action] : kStaticPaths) {
        if (strPath == pszPath) {
            return action;
        }
    }
    return EStaticAction::Refuse;
}

namespace {

// After "://" comes the authority, which ends where a browser ends it: a backslash counts as
// "/", "#" starts the fragment; "user:password@" before the host is no part of it. Empty
// without "://".
std::string_view HostAndPort(std::string_view address)
{
    std::size_t nScheme = address.find("://");
    if (nScheme == std::string_view::npos) {
        return std::string_view();
    }
    std::string_view authority = address.substr(nScheme + 3);
    // The path is cut off before "@" is looked for, since a path may contain one too:
    // other.example/@ledgro.localhost must give other.example. With no delimiter, find_first_of
    // returns npos and the whole rest is kept.
    authority = authority.substr(0, authority.find_first_of("/?#\\"));
    // The last "@" counts, so user information that itself contains one is dropped completely.
    const std::size_t nAt = authority.rfind('@');
    if (nAt != std::string_view::npos) {
        authority.remove_prefix(nAt + 1);
    }
    return authority;
}

// Where the browser would render the answer: a top-level page or a frame. A page calls the
// API with fetch (mode cors, destination empty), never by navigating.
bool IsNavigation(const CStringMap& mapHeaders)
{
    auto itMode = mapHeaders.find(GatewayText::kHeaderFetchMode);
    if (itMode != mapHeaders.end() && EqualsNoCase(itMode->second, "navigate")) {
        return true;
    }
    // A request that carries neither header is not treated as a navigation; the other rules must
    // then decide.
    auto itDest = mapHeaders.find(GatewayText::kHeaderFetchDest);
    if (itDest == mapHeaders.end()) {
        return false;
    }
    for (const char* pszDest : {"document", "iframe", "frame", "fencedframe"}) {
        if (EqualsNoCase(itDest->second, pszDest)) {
            return true;
        }
    }
    return false;
}

// The rules that keep the API to fetch calls of the allowed origin; "" when they pass.
std::string FetchViolation(const CStringMap& mapHeaders, const std::string& strReferer,
                           const CGatewaySettings& settings)
{
    auto itOrigin = mapHeaders.find(GatewayText::kHeaderOrigin);
    // Needed besides the trusted-site test because the endpoint's own host may lie under the
    // trusted domain, as local.ledgro.localhost lies under ledgro.localhost in the development
    // values. Either header is enough to refuse the call.
    if (IsEndpointOrigin(strReferer, settings.EndpointHostName) ||
        (itOrigin != mapHeaders.end() && IsEndpointOrigin(itOrigin->second, settings.EndpointHostName))) {
        return GatewayText::kLevel1OwnOrigin;
    }
    if (IsNavigation(mapHeaders)) {
        return GatewayText::kLevel1Navigation;
    }
    // A missing Origin passes. One that is present must match byte for byte, including scheme and
    // port.
    if (itOrigin != mapHeaders.end() && itOrigin->second != settings.AllowedOrigin) {
        return GatewayText::kLevel1OriginPrefix + settings.AllowedOrigin;
    }
    return std::string();
}

}  // namespace

std::string ExtractRefererHost(std::string_view address)
{
    const std::string_view authority = HostAndPort(address);
    return std::string(authority.substr(0, authority.find(':')));
}

bool IsEndpointOrigin(std::string_view address, std::string_view endpointHost)
{
    const std::size_t nScheme = address.find("://");
    if (nScheme == std::string_view::npos || !EqualsNoCase(address.substr(0, nScheme), "https")) {
        return false;
    }
    const std::string_view authority = HostAndPort(address);
    const std::size_t nColon = authority.find(':');
    // The port is compared as text, so only the exact digits match; an address without a port
    // fails at the first test.
    return nColon != std::string_view::npos && EqualsNoCase(authority.substr(0, nColon), endpointHost) &&
           authority.substr(nColon + 1) == std::to_string(kZavoEndpointPort);
}

bool IsTrustedHost(std::string_view host, std::string_view domain)
{
    // An empty domain would otherwise equal the empty host of an address without "://" and trust
    // it.
    if (domain.empty()) {
        return false;
    }
    if (host == domain) {
        return true;
    }
    // The character before the suffix must be a dot. For the 16-character domain ledgro.localhost,
    // app.ledgro.localhost has 20 characters and a dot at index 3, so it passes;
    // myledgro.localhost has "y" at index 1 and fails.
    return host.size() >= domain.size() + 1 && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

bool CheckLevel1(const CStringMap& mapHeaders, const CGatewaySettings& settings, std::string& strViolation)
{
    bool bPassed = true;
    strViolation.clear();

    auto itHost = mapHeaders.find(GatewayText::kHeaderHost);
    // Only noted, not returned, because a missing Referer takes precedence and replaces whatever
    // text the Host check left.
    if (itHost == mapHeaders.end()) {
        bPassed = false;
    } else if (itHost->second != settings.EndpointHostName &&
               itHost->second != settings.EndpointHostName + ":" + std::to_string(kZavoEndpointPort)) {
        bPassed = false;
        strViolation =
            std::string(GatewayText::kLevel1HostPrefix) + settings.EndpointHostName + GatewayText::kLevel1HostSuffix;
    }

    auto itReferer = mapHeaders.find(GatewayText::kHeaderReferer);
    if (itReferer == mapHeaders.end()) {
        strViolation = GatewayText::kLevel1NoReferer;
        return false;
    }
    // A Host failure is returned before the Referer's content is judged, so its text, or the empty
    // one for a missing Host, stays as set above.
    if (!bPassed) {
        return false;
    }
    if (IsTrustedHost(ExtractRefererHost(itReferer->second), settings.TrustedSiteDomain)) {
        // An empty text from FetchViolation means the call passed, so the text itself serves as
        // the result.
        strViolation = FetchViolation(mapHeaders, itReferer->second, settings);
        return strViolation.empty();
    }
    strViolation = std::string(GatewayText::kLevel1RefererPrefix) + settings.TrustedSiteDomain +
                   GatewayText::kLevel1RefererOr + settings.TrustedSiteDomain;
    return false;
}
