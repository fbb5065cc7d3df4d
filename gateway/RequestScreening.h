#pragma once
// The pure rules of the screening levels: which static paths are answered how, and whether
// Host and Referer name this endpoint and the trusted site, and the call came from a page's fetch
// of the allowed origin.
#include "http/HttpRequest.h"

#include <string>
#include <string_view>

struct CGatewaySettings;

enum class EStaticAction {
    PassThrough,  // generic GET handling continues (404 in this system)
    RedirectToHelp,  // 302 to HelpPageAddress
    CrossDomainPolicy,
    Robots,
    Refuse,  // 401 "Level-2, Static Content Response Layer."
};

// Exact, case-sensitive match of the decoded path (without its query).
EStaticAction FindStaticAction(const std::string& strPath);

// The host part of an address: after "://" comes the authority, which ends at the first "/",
// "?", "#", "\" or the end; its host is what follows the last "@" (any user information before
// it is dropped), up to a ":" (the port) or the end. Without "://" the host is empty.
std::string ExtractRefererHost(std::string_view address);
// The host equals the domain or ends in "." + domain; nothing looser.
bool IsTrustedHost(std::string_view host, std::string_view domain);

// Whether an address (a Referer or an Origin) is of the endpoint's own origin: scheme https, the
// host EndpointHostName in any letter case, port 60342 given. Without the port it names port 443,
// another server.
bool IsEndpointOrigin(std::string_view address, std::string_view endpointHost);

// The firewall level over the header map of an API call (always a POST). True when Host and
// Referer pass and, since a script of the endpoint's own origin or a page the browser renders
// must never be able to call: neither Referer nor Origin is the endpoint's own origin, the request
// is no navigation (Sec-Fetch-Mode navigate, Sec-Fetch-Dest a document or frame), and an Origin,
// when present, is AllowedOrigin. Otherwise strViolation holds the text to send (empty for a
// missing Host with a Referer present).
bool CheckLevel1(const CStringMap& mapHeaders, const CGatewaySettings& settings, std::string& strViolation);
