/*
 * Works out the name, edition, service pack text and bitness of a Windows system from the answers
 * of a CSystemInformation. The constructor does all the querying and deciding: it fetches the
 * version record and the processor architecture, then picks the version and edition from the
 * extended record or, where only the short one is available, from the registry, and builds the
 * service pack text last. The getters only turn the stored results into text, so they can be
 * called in any order and never query the system again.
 */
#include "modules/info/SystemInfo.h"

#include "modules/info/ProductEdition.h"
#include "platform/Text.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {
// Windows version codes, indexed by code.
const char* const kWindowsNames[] = {
    "Windows",  // 0
    "Windows 32s",  // 1
    "Windows 95",  // 2
    "Windows 95 SR2",  // 3
    "Windows 98",  // 4
    "Windows 98 SE",  // 5
    "Windows Me",  // 6
    "Windows NT 3.51",  // 7
    "Windows NT 4.0",  // 8
    "Windows NT 4.0 Server",  // 9
    "Windows 2000",  // 10
    "Windows XP",  // 11
    "Windows XP Professional x64",  // 12
    "Windows Home Server",  // 13
    "Windows Server 2003",  // 14
    "Windows Server 2003 R2",  // 15
    "Windows Vista",  // 16
    "Windows Server 2008",  // 17
    "Windows Server 2008 R2",  // 18
    "Windows 7",  // 19
    "Windows 8",  // 20
    "Windows Server 2012",  // 21
    "Windows 8.1",  // 22
    "Windows Server 2012 R2",  // 23
    "Windows 10",  // 24
    "Windows 11",  // 25
    "Windows Server 2016",  // 26
    "Windows Server 2019",  // 27
    "Windows Server 2022",  // 28
    "Windows Server 2025",  // 29
};

// Each value is an index into kWindowsNames, so a new version must be added at the same position
// in both.
enum WindowsVersion {
    kWindows = 0,
    kWin32s = 1,
    kWin95 = 2,
    kWin95SR2 = 3,
    kWin98 = 4,
    kWin98SE = 5,
    kWinMe = 6,
    kWinNT351 = 7,
    kWinNT4 = 8,
    kWinNT4Server = 9,
    kWin2000 = 10,
    kWinXP = 11,
    kWinXPProX64 = 12,
    kWinHomeServer = 13,
    kWinServer2003 = 14,
    kWinServer2003R2 = 15,
    kWinVista = 16,
    kWinServer2008 = 17,
    kWinServer2008R2 = 18,
    kWin7 = 19,
    kWin8 = 20,
    kWinServer2012 = 21,
    kWin81 = 22,
    kWinServer2012R2 = 23,
    kWin10 = 24,
    kWin11 = 25,
    kWinServer2016 = 26,
    kWinServer2019 = 27,
    kWinServer2022 = 28,
    kWinServer2025 = 29,
};

// Windows 11 and each long-term server of version 10.0 begin at a build of their own.
constexpr DWORD kFirstWindows11Build = 22000;

// Searched for the first row whose build is not above the given one, so the rows must descend and
// the last must start at 0 to catch the rest. Build 25398 is below 26100 but above 20348 and gives
// Windows Server 2022.
struct ServerBuild {
    DWORD dwFirstBuild;
    int nVersion;
};

// Newest first: a build between two long-term releases is named after the older one.
const ServerBuild kServerBuilds[] = {
    {26100, kWinServer2025},
    {20348, kWinServer2022},
    {17763, kWinServer2019},
    {0, kWinServer2016},
};

int Version10Name(DWORD dwBuild, bool bWorkstation)
{
    // Workstations have a single boundary: build 19045 is Windows 10, build 22631 is Windows 11.
    if (bWorkstation) {
        return dwBuild >= kFirstWindows11Build ? kWin11 : kWin10;
    }
    for (const ServerBuild& row : kServerBuilds) {
        if (dwBuild >= row.dwFirstBuild) {
            return row.nVersion;
        }
    }
    return kWinServer2016;
}

// The control characters of a record's text are dropped: the text is shown to the site as is.
std::string WithoutControlCharacters(const char* psz)
{
    std::string text;
    for (; *psz != '\0'; ++psz) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
        // dropped as control characters; this way letters outside ASCII are kept.
        const unsigned char c = static_cast<unsigned char>(*psz);
        if (c >= 0x20 && c != 0x7F) {
            text += *psz;
        }
    }
    return text;
}

// These codes are private to DecideEdition and kProductTypeRules and are not the product types of
// ProductEditionName: 8 is "Enterprise Edition" here, while product type 0x08 is "Datacenter
// Server Edition".
struct EditionName {
    int nCode;
    const char* pszName;
};

// Codes without a row (12, 14 and 52 among those the rules produce) have no text.
const EditionName kEditionNames[] = {
    {0, "unknown Edition"},
    {1, "Workstation Edition"},
    {2, "Server Edition"},
    {3, "Advanced Server Edition"},
    {4, "Home Edition"},
    {5, "Ultimate Edition"},
    {6, "Home Basic Edition"},
    {7, "Home Premium Edition"},
    {8, "Enterprise Edition"},
    {9, "Home Basic N Edition"},
    {10, "Business Edition"},
    {11, "Standard Server Edition"},
    {18, "Enterprise Server Core Edition"},
    {19, "Enterprise Server IA64 Edition"},
    {20, "Business N Edition"},
    {21, "Web Server Edition"},
    {22, "Cluster Server Edition"},
    {23, "Home Server Edition"},
};

// Registry "ProductType" rows for systems without the extended record; every matching row
// applies, in this order. nEdition -1 leaves the edition as it is.
struct ProductTypeRule {
    const char* pszValue;
    // When true, a major version up to 4 matches and the two numbers below are ignored; when
    // false, both must be equal to the system's.
    bool bMajorAtMost4;
    DWORD dwMajor;
    DWORD dwMinor;
    int nVersion;
    int nEdition;
};

// "LANMANNT" on version 5.0 gives Windows 2000 with edition 2, "Server Edition"; on 5.2 it gives
// Windows Server 2003 and leaves the edition alone.
const ProductTypeRule kProductTypeRules[] = {
    {"WINNT", true, 0, 0, kWinNT4, 1},
    {"LANMANNT", false, 5, 2, kWinServer2003, -1},
    {"LANMANNT", false, 5, 0, kWin2000, 2},
    {"LANMANNT", true, 0, 0, kWinNT4, 2},
    {"SERVERNT", false, 5, 2, kWinServer2003, 14},
    {"SERVERNT", false, 5, 0, kWin2000, 3},
    {"SERVERNT", true, 0, 0, kWinNT4, 14},
};

const char kProductOptionsKey[] = "SYSTEM\\CurrentControlSet\\Control\\ProductOptions";
const char kQ246009Key[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Hotfix\\Q246009";
constexpr DWORD kProductTypeRoom = 80;

// Product information for Vista, Windows 7 and Server 2008 (R2) is not looked up: it is always
// 0, so they report "unknown Edition" as they always have. Windows 8 on name theirs
// (DecideProductEdition).
int LookupProductInfo()
{
    return 0;
}

std::string Decimal(int n)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", n);
    return text;
}
}  // namespace

SystemInfo::SystemInfo(CSystemInformation& system)
{
    // The size tells GetVersionEx which of the two records is wanted, so it has to be set before
    // each call.
    m_osvi.dwOSVersionInfoSize = kOsVersionInfoExSize;
    // Kept because only the extended record carries the product type and suite mask that
    // DecideWindowsVersionEx and DecideEdition read.
    m_bVersionInfoEx = system.GetVersionEx(m_osvi);
    bool bVersionData = m_bVersionInfoEx;
    if (!m_bVersionInfoEx) {
        // The second try starts from an empty record, so nothing a failed first call may have
        // written is taken for an answer.
        m_osvi = OSVERSIONINFOEXA();
        m_osvi.dwOSVersionInfoSize = kOsVersionInfoSize;
        bVersionData = system.GetVersionEx(m_osvi);
        if (!bVersionData) {
            m_osvi = OSVERSIONINFOEXA();
        }
    }
    // Has to come before the early return, since GetBitnessText needs the architecture even
    // without version data, and before DecideWindowsVersionEx, which needs it to recognise the x64
    // edition of Windows XP.
    system.GetNativeSystemInfo(m_si);
    if (!bVersionData) {
        return;
    }
    if (m_bVersionInfoEx) {
        DecideWindowsVersionEx(system);
        DecideEdition();
        // From Windows 8 on DecideEdition sets no code, and the edition comes as a finished text
        // instead.
        if (IsWindows8OrLater()) {
            DecideProductEdition(system);
        }
    } else {
        DecideWindowsVersionFromRegistry(system);
    }
    BuildServicePackText(system);
}

// Goes by platform first, then by major and minor version. A combination that no branch names
// leaves m_nWindowsVersion as it was.
void SystemInfo::DecideWindowsVersionEx(CSystemInformation& system)
{
    const DWORD major = m_osvi.dwMajorVersion;
    const DWORD minor = m_osvi.dwMinorVersion;
    // Windows 95 and 98 mark their later releases with a letter at the start of this text, which
    // is the only thing that sets them apart below.
    const char csd0 = m_osvi.szCSDVersion[0];
    // From version 6.0 on, each product type other than workstation, domain controllers included,
    // takes the server name.
    const bool bWorkstation = m_osvi.wProductType == VER_NT_WORKSTATION;

    switch (m_osvi.dwPlatformId) {
    case VER_PLATFORM_WIN32s: m_nWindowsVersion = kWin32s; break;
    case VER_PLATFORM_WIN32_WINDOWS:
        if (major != 4) {
            break;
        }
        if (minor == 0) {
            m_nWindowsVersion = (csd0 == 'B' || csd0 == 'C') ? kWin95SR2 : kWin95;
        } else if (minor == 10) {
            m_nWindowsVersion = csd0 == 'A' ? kWin98SE : kWin98;
        } else if (minor == 90) {
            m_nWindowsVersion = kWinMe;
        }
        break;
    case VER_PLATFORM_WIN32_NT:
        if (major == 3) {
            m_nWindowsVersion = kWinNT351;
        } else if (major == 4) {
            if (m_osvi.wProductType == VER_NT_WORKSTATION) {
                m_nWindowsVersion = kWinNT4;
            } else if (m_osvi.wProductType == VER_NT_SERVER) {
                m_nWindowsVersion = kWinNT4Server;
            }
        } else if (major == 5 && minor == 0) {
            m_nWindowsVersion = kWin2000;
        } else if (major == 5 && minor == 1) {
            m_nWindowsVersion = kWinXP;
        } else if (major == 5 && minor == 2) {
            // The home-server mask is compared as a whole: with other suite bits it is not one.
            if (m_osvi.wSuiteMask == VER_SUITE_WH_SERVER) {
                m_nWindowsVersion = kWinHomeServer;
            } else if (bWorkstation && m_si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64) {
                // Windows XP x64 shares version 5.2 with Server 2003, so the workstation type and
                // the architecture must be tested before the server names.
                m_nWindowsVersion = kWinXPProX64;
            } else if (system.GetSystemMetrics(SM_SERVERR2) != 0) {
                m_nWindowsVersion = kWinServer2003R2;
            } else {
                m_nWindowsVersion = kWinServer2003;
            }
        } else if (major == 6 && minor == 0) {
            m_nWindowsVersion = bWorkstation ? kWinVista : kWinServer2008;
        } else if (major == 6 && minor == 1) {
            m_nWindowsVersion = bWorkstation ? kWin7 : kWinServer2008R2;
        } else if (major == 6 && minor == 2) {
            m_nWindowsVersion = bWorkstation ? kWin8 : kWinServer2012;
        } else if (major == 6 && minor == 3) {
            m_nWindowsVersion = bWorkstation ? kWin81 : kWinServer2012R2;
        } else if (major == 10 && minor == 0) {
            // Version 10.0 covers both Windows 10 and 11 and several servers, so here the build
            // number has to decide.
            m_nWindowsVersion = Version10Name(m_osvi.dwBuildNumber, bWorkstation);
        }
        break;
    default: break;
    }
}

void SystemInfo::DecideWindowsVersionFromRegistry(CSystemInformation& system)
{
    // Room for the value and a terminating zero, so that a text of exactly 80 bytes still ends.
    char szProductType[kProductTypeRoom + 1] = {};
    DWORD dwType = 0;
    DWORD cbData = kProductTypeRoom;
    // cbData goes in as the room and comes back as the size. If the value cannot be read or is
    // reported as larger than the room, version and edition stay as they were.
    if (system.RegQueryValue(kProductOptionsKey, "ProductType", dwType, reinterpret_cast<unsigned char*>(szProductType),
                             cbData) != ERROR_SUCCESS ||
        cbData > kProductTypeRoom) {
        return;
    }
    const DWORD major = m_osvi.dwMajorVersion;
    const DWORD minor = m_osvi.dwMinorVersion;
    for (const ProductTypeRule& rule : kProductTypeRules) {
        if (!EqualsNoCase(szProductType, rule.pszValue)) {
            continue;
        }
        bool bMatch = rule.bMajorAtMost4 ? major <= 4 : (major == rule.dwMajor && minor == rule.dwMinor);
        if (!bMatch) {
            continue;
        }
        m_nWindowsVersion = rule.nVersion;
        if (rule.nEdition >= 0) {
            m_nEdition = rule.nEdition;
        }
    }
}

// Chooses a code for kEditionNames from major version, product type and suite mask. Versions from
// 6.2 on match no branch, because DecideProductEdition supplies their text.
void SystemInfo::DecideEdition()
{
    const DWORD major = m_osvi.dwMajorVersion;
    const DWORD minor = m_osvi.dwMinorVersion;
    const std::uint16_t suite = m_osvi.wSuiteMask;
    const std::uint8_t type = m_osvi.wProductType;

    if (major == 4) {
        if (type == VER_NT_WORKSTATION) {
            m_nEdition = 1;
        } else if (type == VER_NT_SERVER) {
            m_nEdition = (suite & VER_SUITE_ENTERPRISE) ? 14 : 11;
        }
    } else if (major == 5) {
        if (type == VER_NT_WORKSTATION) {
            m_nEdition = (suite & VER_SUITE_PERSONAL) ? 4 : 52;
        } else if (type == VER_NT_SERVER) {
            // The order of these tests matters, since a suite mask can have several bits set: with
            // both the datacenter and the enterprise bit the result is 12, not an enterprise code.
            if (suite & VER_SUITE_DATACENTER) {
                m_nEdition = 12;
            } else if (suite & VER_SUITE_ENTERPRISE) {
                // Minor 0 is Windows 2000, whose enterprise variant is called "Advanced Server
                // Edition" (3).
                m_nEdition = minor == 0 ? 3 : 14;
            } else if (minor != 0 && (suite & VER_SUITE_BLADE)) {
                // The blade bit counts only after Windows 2000; on 5.0 it is passed over and the
                // result is 2.
                m_nEdition = 21;
            } else {
                m_nEdition = minor == 0 ? 2 : 11;
            }
        }
    } else if (major == 6 && minor <= 1) {
        m_nEdition = LookupProductInfo();
    }
}

bool SystemInfo::IsWindows8OrLater() const
{
    // The platform is checked as well, so that the version numbers are compared for NT systems
    // alone. The boundary is 6.2: 6.1 gives false, 6.2 and 10.0 give true.
    return m_osvi.dwPlatformId == VER_PLATFORM_WIN32_NT &&
           (m_osvi.dwMajorVersion > 6 || (m_osvi.dwMajorVersion == 6 && m_osvi.dwMinorVersion >= 2));
}

void SystemInfo::DecideProductEdition(CSystemInformation& system)
{
    DWORD dwProductType = 0;
    if (!system.GetProductInfo(m_osvi.dwMajorVersion, m_osvi.dwMinorVersion, m_osvi.wServicePackMajor,
                               m_osvi.wServicePackMinor, dwProductType)) {
        // A failed query counts as product type 0, whatever the call left behind. The text is then
        // "unknown Edition", which is not empty and so still takes precedence in GetEditionName.
        dwProductType = 0;
    }
    m_strProductEdition = ProductEditionName(dwProductType);
}

void SystemInfo::BuildServicePackText(CSystemInformation& system)
{
    // Windows 95, 98 and Me put the major and minor version into the high half of the build
    // number: 0x040A08AE holds 4 and 10 above build 0x08AE, which is 2222.
    const int nBuild = static_cast<int>(m_osvi.dwBuildNumber & 0xFFFF);
    // One byte longer than the field, so that a text filling all of it still ends in a zero.
    char szCSD[sizeof m_osvi.szCSDVersion + 1] = {};
    std::memcpy(szCSD, m_osvi.szCSDVersion, sizeof m_osvi.szCSDVersion);

    if (IsWindows8OrLater()) {
        // No line feed and no control characters: the text goes into the answer as it is.
        m_strServicePack = WithoutControlCharacters(szCSD) + " (Build " + Decimal(nBuild) + ")";
        return;
    }
    const char* pszPack = szCSD;
    // Service Pack 6a calls itself "Service Pack 6"; the key of hotfix Q246009 is what tells the
    // two apart.
    if (m_osvi.dwMajorVersion == 4 && EqualsNoCase(szCSD, "Service Pack 6") && system.RegKeyExists(kQ246009Key)) {
        pszPack = "Service Pack 6a";
    }
    // The suffix always stays whole, so the text keeps its build number and its line feed
    // even when a long service pack name has to be shortened to fit.
    char szSuffix[32];
    int nSuffix = std::snprintf(szSuffix, sizeof szSuffix, " (Build %d)\n", nBuild);
    char szServicePack[128] = {};
    // What the suffix and the terminating zero leave for the name: " (Build 2600)" and its line
    // feed take 14 characters, so 128 - 1 - 14 = 113 remain. The precision in the format below
    // cuts the name to this length.
    int nRoom = static_cast<int>(sizeof szServicePack) - 1 - nSuffix;
    std::snprintf(szServicePack, sizeof szServicePack, "%.*s%s", nRoom, pszPack, szSuffix);
    m_strServicePack = szServicePack;
}

std::string SystemInfo::GetWindowsName() const
{
    // Guards the array access: a code outside the table gives the plain "Windows" of code 0.
    if (m_nWindowsVersion < 0 || m_nWindowsVersion >= static_cast<int>(std::size(kWindowsNames))) {
        return kWindowsNames[0];
    }
    return kWindowsNames[m_nWindowsVersion];
}

std::string SystemInfo::GetEditionName() const
{
    // Set only from Windows 8 on; older systems go through the code table.
    if (!m_strProductEdition.empty()) {
        return m_strProductEdition;
    }
    for (const EditionName& row : kEditionNames) {
        if (row.nCode == m_nEdition) {
            return row.pszName;
        }
    }
    // Reached for a code without a row, such as the 52 of a version 5 workstation without the
    // personal suite bit.
    return std::string();
}

std::string SystemInfo::GetPlatformName() const
{
    switch (m_osvi.dwPlatformId) {
    case VER_PLATFORM_WIN32_NT: return "NT";
    case VER_PLATFORM_WIN32_WINDOWS: return "Windows";
    case VER_PLATFORM_WIN32s: return "Win32s";
    default: return "Unknown";
    }
}

std::string SystemInfo::GetMajorVersionText() const
{
    return Decimal(static_cast<int>(m_osvi.dwMajorVersion));
}

std::string SystemInfo::GetMinorVersionText() const
{
    return Decimal(static_cast<int>(m_osvi.dwMinorVersion));
}

std::string SystemInfo::GetBuildNumberText() const
{
    return Decimal(static_cast<int>(m_osvi.dwBuildNumber));
}

// Ends in a line feed before Windows 8 and has none from Windows 8 on, so a caller joining it to
// other text must expect both.
std::string SystemInfo::GetServicePackText() const
{
    return m_strServicePack;
}

std::string SystemInfo::GetBitnessText() const
{
    switch (m_si.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_IA64:
    case PROCESSOR_ARCHITECTURE_ALPHA64:
    case PROCESSOR_ARCHITECTURE_AMD64: return "64-bit";
    default: return "32-bit";
    }
}
