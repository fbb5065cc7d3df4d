#include "gateway/RequestScreening.h"

#include "gateway/GatewaySettings.h"
#include "gateway/GatewayTexts.h"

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

std::string ExtractRefererHost(std::string_view address)
{
    std::size_t nScheme = address.find("://");
    if (nScheme == std::string_view::npos) {
        return std::string();
    }
    // The authority ends where a browser ends it: a backslash counts as "/", "#" starts the fragment.
    std::string_view authority = address.substr(nScheme + 3);
    authority = authority.substr(0, authority.find_first_of("/?#\\"));
    // "user:password@" before the host is no part of it.
    const std::size_t nAt = authority.rfind('@');
    if (nAt != std::string_view::npos) {
        authority.remove_prefix(nAt + 1);
    }
    return std::string(authority.substr(0, authority.find(':')));
}

bool IsTrustedHost(std::string_view host, std::string_view domain)
{
    if (domain.empty()) {
        return false;
    }
    if (host == domain) {
        return true;
    }
    return host.size() >= domain.size() + 1 && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

bool CheckLevel1(const CStringMap& mapHeaders, const CGatewaySettings& settings, std::string& strViolation)
{
    bool bPassed = true;
    strViolation.clear();

    auto itHost = mapHeaders.find(GatewayText::kHeaderHost);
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
    if (!bPassed) {
        return false;
    }
    if (IsTrustedHost(ExtractRefererHost(itReferer->second), settings.TrustedSiteDomain)) {
        return true;
    }
    strViolation = std::string(GatewayText::kLevel1RefererPrefix) + settings.TrustedSiteDomain +
                   GatewayText::kLevel1RefererOr + settings.TrustedSiteDomain;
    return false;
}
