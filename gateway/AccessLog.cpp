/*
 * Formats one answer as a Common Log Format line and sorts refusals into short kinds for counting.
 * The line formatter takes the local time and its zone offset from the same LocalTimeAndZone
 * value, with FormatTimeZoneOffset rendering the offset. The refusal path is separate: the status
 * decides first, then the violation text is matched against a table of prefixes. The functions
 * keep no state between calls.
 */
#include "gateway/AccessLog.h"

#include "gateway/GatewayTexts.h"
#include "http/HttpAnswer.h"
#include "http/LogSafeText.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {
// English names whatever the process locale is: the Common Log Format fixes them.
constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Each rule's violation texts start with one of these.
constexpr std::array<std::pair<const char*, const char*>, 13> kRuleKinds{{
    {GatewayText::kLevel1HostPrefix, "Host"},
    {GatewayText::kLevel1NoReferer, "Referer"},
    {GatewayText::kLevel1RefererPrefix, "Referer"},
    {GatewayText::kLevel1OwnOrigin, "own origin"},
    {GatewayText::kLevel1Navigation, "navigation"},
    {GatewayText::kLevel1OriginPrefix, "Origin"},
    {GatewayText::kCookieNotFound, "token"},
    {GatewayText::kTokenCookieNotFound, "token"},
    {GatewayText::kTokenNotMatching, "token"},
    {GatewayText::kTokenExpired, "token"},
    {GatewayText::kLevel2Refused, "path"},
    {GatewayText::kLevel3NotApi, "path"},
    {GatewayText::kLevel3Verb, "method"},
}};
}  // namespace

std::string RefusalKind(int nStatus, const std::string& strViolation)
{
    const std::string strStatusKind = RefusalKindOfStatus(nStatus);
    // An empty status kind means no refusal and wins over any violation text; an empty violation
    // leaves the status to name the kind.
    if (strStatusKind.empty() || strViolation.empty()) {
        return strStatusKind;
    }
    // The first matching prefix wins, so an entry that extends another entry's text must stand
    // before it.
    for (const auto& [pszStart, pszKind] : kRuleKinds) {
        if (strViolation.starts_with(pszStart)) {
            return pszKind;
        }
    }
    return LogSafeText(strViolation, kLogTextMention);
}

std::string FormatTimeZoneOffset(LONG lBias)
{
    // Dividing by a negative number flips the sign, because the bias counts minutes west of UTC:
    // -90 gives 1 hour and 30 minutes, printed as "+0130".
    const int nHours = static_cast<int>(lBias / -60);
    const int nMinutes = std::abs(static_cast<int>(lBias % 60));
    char buffer[16];
    // For a bias of -1..-59 the hours are 0 and the sign would be lost; keep it from the bias.
    if (nHours == 0 && lBias > 0) {
        // A bias of 30 comes here and gives "-0030"; -30 takes the other branch, which prints
        // "+0030".
        std::snprintf(buffer, sizeof(buffer), "-%.2d%.2d", 0, nMinutes);
    } else {
        std::snprintf(buffer, sizeof(buffer), "%+.2d%.2d", nHours, nMinutes);
    }
    return buffer;
}

std::string FormatAccessLogEntry(const std::string& strAddress, const std::string& strUser, const LocalTimeAndZone& now,
                                 const std::string& strRequestLine, int nStatus, int nBodyLength)
{
    char szTime[64];
    // Months count from 1, so the range check also keeps the table index within 0 to 11.
    const char* pszMonth = now.nMonth >= 1 && now.nMonth <= 12 ? kMonths[now.nMonth - 1] : "???";
    std::snprintf(szTime, sizeof(szTime), "%02d/%s/%04d:%02d:%02d:%02d", now.nDay, pszMonth, now.nYear, now.nHour,
                  now.nMinute, now.nSecond);
    std::string strLine = strAddress;
    strLine += " - ";
    // User name and request line come from the client.
    strLine += strUser.empty() ? std::string("-") : LogSafeText(strUser);
    strLine += " [";
    strLine += szTime;
    strLine += ' ';
    strLine += FormatTimeZoneOffset(now.GetEffectiveBias());
    strLine += "] \"";
    strLine += LogSafeText(strRequestLine);
    strLine += "\" ";
    strLine += std::to_string(nStatus);
    strLine += ' ';
    strLine += std::to_string(nBodyLength);
    return strLine;
}
