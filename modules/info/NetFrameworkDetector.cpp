#include "modules/info/NetFrameworkDetector.h"

#include "gateway/JsonEscape.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
const char kKey10[] = "Software\\Microsoft\\.NETFramework\\Policy\\v1.0";
const char kKey11[] = "Software\\Microsoft\\NET Framework Setup\\NDP\\v1.1.4322";
const char kKey20[] = "Software\\Microsoft\\NET Framework Setup\\NDP\\v2.0.50727";
const char kKey30[] = "Software\\Microsoft\\NET Framework Setup\\NDP\\v3.0";
// The 3.0 install flag and version are read from this subkey, but its service pack from the parent
// key above.
const char kKey30Setup[] = "Software\\Microsoft\\NET Framework Setup\\NDP\\v3.0\\Setup";
const char kKey35[] = "Software\\Microsoft\\NET Framework Setup\\NDP\\v3.5";
const char kKey40Client[] = "Software\\Microsoft\\NET Framework Setup\\NDP\\v4\\Client";
const char kKey40Full[] = "Software\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full";
// The 1.0 service pack is kept by the framework's Active Setup component, whose identifier
// differs on Tablet PC and Media Center editions.
const char kKey10ActiveSetupTabletOrMediaCenter[] =
    "Software\\Microsoft\\Active Setup\\Installed Components\\{FDC11A6F-17D1-48f9-9EA3-9051954BAA24}";
const char kKey10ActiveSetup[] =
    "Software\\Microsoft\\Active Setup\\Installed Components\\{78705f0d-e8db-4b2d-8193-982bdda15ecd}";

// The number of bytes offered for a registry text; ReadText's buffer has one more for the
// terminating zero.
constexpr DWORD kTextRoom = 260;

struct FrameworkRelease {
    // Compared as a lower bound, so the rows must stay in descending order: 528049 is below 533320
    // but not below 528040 and gives "4.8".
    DWORD dwFirstRelease;
    const char* pszName;
};

// 4.5 and later install over 4.0 in its "Full" key and tell themselves apart only by its
// "Release" value: the lowest value each version's installers write (newest first).
const FrameworkRelease kFullReleases[] = {
    {533320, "4.8.1"}, {528040, "4.8"}, {461808, "4.7.2"}, {461308, "4.7.1"}, {460798, "4.7"}, {394802, "4.6.2"},
    {394254, "4.6.1"}, {393295, "4.6"}, {379893, "4.5.2"}, {378675, "4.5.1"}, {378389, "4.5"},
};

// atoi's reading of one part, without its undefined overflow.
int ParseNumber(const std::string& text)
{
    // Text without leading digits gives 0. strtol stops at the limits of long, so the two checks
    // below matter where long is wider than int; where both have the same size, its own limits are
    // already those of int.
    long n = std::strtol(text.c_str(), nullptr, 10);
    if (n > INT_MAX) {
        return INT_MAX;
    }
    if (n < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(n);
}

std::string Number(int n)
{
    // The longest int, -2147483648, needs 11 characters and a zero.
    char text[16];
    std::snprintf(text, sizeof text, "%i", n);
    return text;
}
}  // namespace

bool CNetFrameworkDetector::ReadDword(const char* pszKey, const char* pszName, DWORD& dwValue)
{
    unsigned char bytes[4] = {};
    DWORD dwType = 0;
    DWORD cbData = sizeof bytes;
    // On success cbData holds the size of the stored value. The type is not looked at, and dwValue
    // is written only on success, so callers set their own default first.
    if (m_system.RegQueryValue(pszKey, pszName, dwType, bytes, cbData) != ERROR_SUCCESS || cbData != sizeof bytes) {
        return false;
    }
    std::memcpy(&dwValue, bytes, sizeof bytes);
    return true;
}

bool CNetFrameworkDetector::ReadText(const char* pszKey, const char* pszName, std::string& strText)
{
    // Zeroed and one byte longer than the query may fill, because a registry text can be stored
    // without its terminating zero.
    char text[kTextRoom + 1] = {};
    DWORD dwType = 0;
    DWORD cbData = kTextRoom;
    if (m_system.RegQueryValue(pszKey, pszName, dwType, reinterpret_cast<unsigned char*>(text), cbData) !=
        ERROR_SUCCESS) {
        return false;
    }
    strText = text;
    return true;
}

bool CNetFrameworkDetector::IsInstallOne(const char* pszKey, const char* pszName)
{
    DWORD dwValue = 0;
    // Both conditions are needed: a missing value and a value other than 1 mean the same here, not
    // installed.
    return ReadDword(pszKey, pszName, dwValue) && dwValue == 1;
}

bool CNetFrameworkDetector::IsVersionAtLeast(const std::string& strVersion, int nMajor, int nMinor, int nBuild,
                                             int nRevision)
{
    // Parts the text does not have stay 0, so "3.5" is compared as 3.5.0.0.
    int parts[4] = {0, 0, 0, 0};
    std::size_t start = 0;
    // start may equal the length after a trailing dot; substr then gives an empty part, which
    // reads as 0. Anything after a fourth number is ignored.
    for (int i = 0; i < 4 && start <= strVersion.size(); ++i) {
        std::size_t dot = strVersion.find('.', start);
        parts[i] = ParseNumber(strVersion.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) {
            break;
        }
        start = dot + 1;
    }
    const int minimum[4] = {nMajor, nMinor, nBuild, nRevision};
    for (int i = 0; i < 3; ++i) {
        // The first differing part decides and later ones no longer count: 3.5.30729.1 passes a
        // minimum of 3.5.21022.8 because 30729 is above 21022, although 1 is below 8.
        if (parts[i] != minimum[i]) {
            return parts[i] > minimum[i];
        }
    }
    return parts[3] >= minimum[3];
}

bool CNetFrameworkDetector::PassesVersionTest(const char* pszKey, int nMajor, int nMinor, int nBuild, int nRevision)
{
    std::string strVersion;
    if (!ReadText(pszKey, "Version", strVersion)) {
        // An unreadable version is lower than each minimum Detect asks for, so the generation
        // counts as absent even if its install flag is 1.
        strVersion = "0.0.0.0";
    }
    return IsVersionAtLeast(strVersion, nMajor, nMinor, nBuild, nRevision);
}

std::string CNetFrameworkDetector::FullVersionName()
{
    DWORD dwRelease = 0;
    if (ReadDword(kKey40Full, "Release", dwRelease)) {
        for (const FrameworkRelease& row : kFullReleases) {
            if (dwRelease >= row.dwFirstRelease) {
                return row.pszName;
            }
        }
    }
    return "4.0 full";
}

std::string CNetFrameworkDetector::ServicePackText(const char* pszKey, const char* pszName)
{
    DWORD dwValue = 0;
    // -1 stands for a value that could not be read, which keeps it apart from a stored 0.
    return Number(ReadDword(pszKey, pszName, dwValue) ? static_cast<int>(dwValue) : -1);
}

int CNetFrameworkDetector::ServicePackFromActiveSetup(const std::string& strVersion)
{
    std::size_t comma = strVersion.rfind(',');
    // For "1,0,3705,3" the last comma is followed by 3, which is the result.
    return comma == std::string::npos ? -1 : ParseNumber(strVersion.substr(comma + 1));
}

std::string CNetFrameworkDetector::ServicePackTextOf10()
{
    bool bTabletOrMediaCenter =
        m_system.GetSystemMetrics(SM_TABLETPC) != 0 || m_system.GetSystemMetrics(SM_MEDIACENTER) != 0;
    const char* pszKey = bTabletOrMediaCenter ? kKey10ActiveSetupTabletOrMediaCenter : kKey10ActiveSetup;
    std::string strVersion;
    return Number(ReadText(pszKey, "Version", strVersion) ? ServicePackFromActiveSetup(strVersion) : -1);
}

void CNetFrameworkDetector::Detect(std::string& strVersion, std::string& strServicePack)
{
    std::string strIgnored;
    // For 1.0 it is enough that the value can be read; its content plays no part.
    const bool b10 = ReadText(kKey10, "3705", strIgnored);
    const bool b11 = IsInstallOne(kKey11, "Install");
    const bool b20 = IsInstallOne(kKey20, "Install");
    // The generations build on each other: 3.0 needs 2.0 and 3.5 needs 3.0, so without the 2.0
    // flag neither is reported, whatever their own keys say.
    const bool b30 =
        b20 && IsInstallOne(kKey30Setup, "InstallSuccess") && PassesVersionTest(kKey30Setup, 3, 0, 4506, 26);
    const bool b35 = b30 && IsInstallOne(kKey35, "Install") && PassesVersionTest(kKey35, 3, 5, 21022, 8);
    const bool b40Client = IsInstallOne(kKey40Client, "Install") && PassesVersionTest(kKey40Client, 4, 0, 30319, 0);
    const bool b40Full = IsInstallOne(kKey40Full, "Install") && PassesVersionTest(kKey40Full, 4, 0, 30319, 0);

    // Must outlive the table below, whose first row keeps a pointer into this string.
    const std::string strFullName = b40Full ? FullVersionName() : std::string();
    struct Answer {
        bool bPresent;
        const char* pszName;
        const char* pszKey;
        const char* pszServicePackValue;  // null: the 1.0 Active Setup text
    };
    // Newest first: the first present generation answers.
    const Answer answers[] = {
        {b40Full, strFullName.c_str(), kKey40Full, "Servicing"},
        {b40Client, "4.0 client", kKey40Client, "Servicing"},
        {b35, "3.5", kKey35, "SP"},
        {b30, "3.0", kKey30, "SP"},
        {b20, "2.0", kKey20, "SP"},
        {b11, "1.1", kKey11, "SP"},
        {b10, "1.0", nullptr, nullptr},
    };
    // Cleared first, so that the caller's old texts do not survive when no generation is present.
    strVersion.clear();
    strServicePack.clear();
    for (const Answer& a : answers) {
        if (!a.bPresent) {
            continue;
        }
        strVersion = a.pszName;
        strServicePack =
            a.pszServicePackValue ? ServicePackText(a.pszKey, a.pszServicePackValue) : ServicePackTextOf10();
        return;
    }
}

std::string CNetFrameworkDetector::GetNetFrameworkJson()
{
    std::string strVersion;
    std::string strServicePack;
    Detect(strVersion, strServicePack);
    return "\"netVersion\":\"" + EscapeJsonString(strVersion) + "\"" + ", \"netServicePack\":\"" +
           EscapeJsonString(strServicePack) + "\"";
}
