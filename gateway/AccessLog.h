#pragma once
// The access-log line of one answer, in the Common Log Format.
#include "platform/TimeZone.h"
#include "platform/Types.h"

#include <string>

// The offset in the line for a bias in minutes (positive west of UTC): -330 gives "+0530",
// 210 gives "-0330", 0 gives "+0000".
std::string FormatTimeZoneOffset(LONG lBias);

// "%s - %s [%s %+.2d%.2d] \"%s\" %d %d": address, user ("-" when empty), the local time as
// "%d/%b/%Y:%H:%M:%S" with English month names, the zone's offset, request line, status, length.
// The kind by which the log counts a refusal it leaves out: the rule's short name ("Host",
// "Referer", "token", "path", "method"), a rule the table does not know by its own text (cut
// short), the status when no rule is named; empty for a status that is no refusal (not 4xx).
std::string RefusalKind(int nStatus, const std::string& strViolation);

std::string FormatAccessLogEntry(const std::string& strAddress, const std::string& strUser, const LocalTimeAndZone& now,
                                 const std::string& strRequestLine, int nStatus, int nBodyLength);
