/*
 * Feeds SystemInfo with faked version records, registry values, metrics and product information
 * and compares the texts it returns. One table covers the older systems, including those where the
 * extended version record is refused and the registry's product type decides. A second table
 * covers Windows 8 and later, where the GetProductInfo answer names the edition. The single tests
 * pin down number formats, text lengths and the border between the two sets of rules. Each case
 * builds its own fake and fills it before SystemInfo sees it, so no state passes between cases.
 */
#include "modules/info/SystemInfo.h"

#include "platform/SystemInformationFake.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {
// Its ProductType value stands in for the product type when only the basic version record can be
// had.
const char kProductOptions[] = "SYSTEM\\CurrentControlSet\\Control\\ProductOptions";
// The mere existence of this key turns Service Pack 6 of NT 4.0 into 6a; no value in it is needed.
const char kQ246009[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Hotfix\\Q246009";

struct OsCase {
    const char* name;
    std::function<void(CFakeSystemInformation&)> describe;
    const char* windows;
    // An empty text and "unknown Edition" are different answers: XP Professional expects the
    // first, Windows 7 the second.
    const char* edition;
    const char* platform;
    const char* major;
    const char* minor;
    // Shows the complete build field in decimal, while the service pack text uses only its low 16
    // bits. The field 0x040003B6 therefore gives "67109814" here and "Build 950" there.
    const char* build;
    // The whole text with the build suffix. The blank before the parenthesis stays when there is
    // no service pack name, and the line feed belongs to the text for systems before Windows 8.
    const char* servicePack;
    const char* bitness;
};

// Fixes the platform to NT; rows for the 9x line, Win32s or an unknown platform call SetVersion
// themselves. The default suite of 0 means that no suite bit is set, which on a 5.2 server reads
// as the Standard edition.
void Nt(CFakeSystemInformation& f, DWORD major, DWORD minor, DWORD build, const char* csd, std::uint8_t type,
        std::uint16_t suite = 0)
{
    f.SetVersion(VER_PLATFORM_WIN32_NT, major, minor, build, csd, type, suite);
}

// Only the basic record: the rules read the registry's product type instead.
void BasicOnly(CFakeSystemInformation& f, DWORD major, DWORD minor, const char* productType)
{
    // The extended fields say "workstation": the registry path must not look at them.
    Nt(f, major, minor, 3790, "Service Pack 2", VER_NT_WORKSTATION, VER_SUITE_PERSONAL);
    // Refusing the extended record forces SystemInfo back to the basic one, which has neither
    // product type nor suite mask.
    f.m_bAcceptExtended = false;
    // A null pointer leaves the value out of the registry altogether, so a row can test its
    // absence or write its own raw bytes afterwards.
    if (productType != nullptr) {
        // Letter case does not matter to the rules: "LanManNT" and "servernt" are recognised like
        // their upper-case forms.
        f.m_registry.SetString(kProductOptions, "ProductType", productType);
    }
}

// Several rows differ in one input only, to show what decides. VER_SUITE_WH_SERVER names Windows
// Home Server when it is the whole mask; with VER_SUITE_ENTERPRISE added, the same 5.2 record is
// Windows Server 2003. Service pack names are kept as given, even the leading blank of " A" on
// Windows 95.
const std::vector<OsCase> kCases = {
    {"Windows7Sp1x64",
     [](auto& f) {
         Nt(f, 6, 1, 7601, "Service Pack 1", VER_NT_WORKSTATION);
         f.m_wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
     },
     "Windows 7", "unknown Edition", "NT", "6", "1", "7601", "Service Pack 1 (Build 7601)\n", "64-bit"},
    {"Windows7WithoutServicePackStartsWithBlank", [](auto& f) { Nt(f, 6, 1, 7600, "", VER_NT_WORKSTATION); },
     "Windows 7", "unknown Edition", "NT", "6", "1", "7600", " (Build 7600)\n", "32-bit"},
    {"XpProfessionalSp3HasEmptyEdition", [](auto& f) { Nt(f, 5, 1, 2600, "Service Pack 3", VER_NT_WORKSTATION); },
     "Windows XP", "", "NT", "5", "1", "2600", "Service Pack 3 (Build 2600)\n", "32-bit"},
    {"XpHome", [](auto& f) { Nt(f, 5, 1, 2600, "Service Pack 2", VER_NT_WORKSTATION, VER_SUITE_PERSONAL); },
     "Windows XP", "Home Edition", "NT", "5", "1", "2600", "Service Pack 2 (Build 2600)\n", "32-bit"},
    {"XpProfessionalX64",
     [](auto& f) {
         // Version 5.2 is shared with Server 2003; the workstation product type together with the
         // 64-bit architecture makes it XP Professional x64.
         Nt(f, 5, 2, 3790, "Service Pack 2", VER_NT_WORKSTATION);
         f.m_wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
     },
     "Windows XP Professional x64", "", "NT", "5", "2", "3790", "Service Pack 2 (Build 3790)\n", "64-bit"},
    {"Server2003R2Standard",
     [](auto& f) {
         Nt(f, 5, 2, 3790, "Service Pack 2", VER_NT_SERVER);
         // The version record is the same for Server 2003 and its R2 release, so this metric is
         // what tells them apart.
         f.m_metrics[SM_SERVERR2] = 1;
     },
     "Windows Server 2003 R2", "Standard Server Edition", "NT", "5", "2", "3790", "Service Pack 2 (Build 3790)\n",
     "32-bit"},
    {"Server2003EnterpriseHasNoEditionText",
     [](auto& f) { Nt(f, 5, 2, 3790, "", VER_NT_SERVER, VER_SUITE_ENTERPRISE); }, "Windows Server 2003", "", "NT", "5",
     "2", "3790", " (Build 3790)\n", "32-bit"},
    {"Server2003Web", [](auto& f) { Nt(f, 5, 2, 3790, "", VER_NT_SERVER, VER_SUITE_BLADE); }, "Windows Server 2003",
     "Web Server Edition", "NT", "5", "2", "3790", " (Build 3790)\n", "32-bit"},
    {"HomeServerMaskAlone", [](auto& f) { Nt(f, 5, 2, 3790, "", VER_NT_SERVER, VER_SUITE_WH_SERVER); },
     "Windows Home Server", "Standard Server Edition", "NT", "5", "2", "3790", " (Build 3790)\n", "32-bit"},
    {"HomeServerBitWithOtherBitsIsNotHomeServer",
     [](auto& f) { Nt(f, 5, 2, 3790, "", VER_NT_SERVER, VER_SUITE_WH_SERVER | VER_SUITE_ENTERPRISE); },
     "Windows Server 2003", "", "NT", "5", "2", "3790", " (Build 3790)\n", "32-bit"},
    {"Windows2000AdvancedServer",
     [](auto& f) { Nt(f, 5, 0, 2195, "Service Pack 4", VER_NT_SERVER, VER_SUITE_ENTERPRISE); }, "Windows 2000",
     "Advanced Server Edition", "NT", "5", "0", "2195", "Service Pack 4 (Build 2195)\n", "32-bit"},
    {"Windows2000Server", [](auto& f) { Nt(f, 5, 0, 2195, "", VER_NT_SERVER, VER_SUITE_BLADE); }, "Windows 2000",
     "Server Edition", "NT", "5", "0", "2195", " (Build 2195)\n", "32-bit"},
    {"Vista", [](auto& f) { Nt(f, 6, 0, 6002, "Service Pack 2", VER_NT_WORKSTATION, VER_SUITE_PERSONAL); },
     "Windows Vista", "unknown Edition", "NT", "6", "0", "6002", "Service Pack 2 (Build 6002)\n", "32-bit"},
    {"Server2008R2", [](auto& f) { Nt(f, 6, 1, 7601, "Service Pack 1", VER_NT_SERVER); }, "Windows Server 2008 R2",
     "unknown Edition", "NT", "6", "1", "7601", "Service Pack 1 (Build 7601)\n", "32-bit"},
    // Without an answer from GetProductInfo the edition is unknown; the text has no line feed.
    {"Windows8WithoutProductInfo", [](auto& f) { Nt(f, 6, 2, 9200, "", VER_NT_WORKSTATION); }, "Windows 8",
     "unknown Edition", "NT", "6", "2", "9200", " (Build 9200)", "32-bit"},
    {"Windows10WithoutProductInfo",
     [](auto& f) {
         // From version 6.2 on the text ends at the closing parenthesis, whereas 6.1 still ends in
         // a line feed.
         Nt(f, 10, 0, 19045, "", VER_NT_WORKSTATION);
         f.m_wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
     },
     "Windows 10", "unknown Edition", "NT", "10", "0", "19045", " (Build 19045)", "64-bit"},
    {"Nt4WorkstationSp6aWithHotfixKey",
     [](auto& f) {
         // The lower-case name is recognised all the same, and the answer carries the spelling
         // "Service Pack 6a", not the one from the record.
         Nt(f, 4, 0, 1381, "service pack 6", VER_NT_WORKSTATION);
         f.m_registry.AddKey(kQ246009);
     },
     "Windows NT 4.0", "Workstation Edition", "NT", "4", "0", "1381", "Service Pack 6a (Build 1381)\n", "32-bit"},
    {"Nt4Sp6WithoutHotfixKey", [](auto& f) { Nt(f, 4, 0, 1381, "Service Pack 6", VER_NT_WORKSTATION); },
     "Windows NT 4.0", "Workstation Edition", "NT", "4", "0", "1381", "Service Pack 6 (Build 1381)\n", "32-bit"},
    {"Nt4ServerEnterprise", [](auto& f) { Nt(f, 4, 0, 1381, "Service Pack 5", VER_NT_SERVER, VER_SUITE_ENTERPRISE); },
     "Windows NT 4.0 Server", "", "NT", "4", "0", "1381", "Service Pack 5 (Build 1381)\n", "32-bit"},
    {"Nt4DomainControllerIsUndecided", [](auto& f) { Nt(f, 4, 0, 1381, "", VER_NT_DOMAIN_CONTROLLER); }, "Windows",
     "unknown Edition", "NT", "4", "0", "1381", " (Build 1381)\n", "32-bit"},
    {"Nt351", [](auto& f) { Nt(f, 3, 51, 1057, "", VER_NT_WORKSTATION); }, "Windows NT 3.51", "unknown Edition", "NT",
     "3", "51", "1057", " (Build 1057)\n", "32-bit"},
    // On the 9x line the build field's high word repeats the version: the number shows all of
    // it, the service pack text only the low word.
    {"Windows95Osr2", [](auto& f) { f.SetVersion(VER_PLATFORM_WIN32_WINDOWS, 4, 0, 0x040003B6, "B"); },
     "Windows 95 SR2", "unknown Edition", "Windows", "4", "0", "67109814", "B (Build 950)\n", "32-bit"},
    {"Windows95", [](auto& f) { f.SetVersion(VER_PLATFORM_WIN32_WINDOWS, 4, 0, 950, " A"); }, "Windows 95",
     "unknown Edition", "Windows", "4", "0", "950", " A (Build 950)\n", "32-bit"},
    {"Windows98SecondEdition", [](auto& f) { f.SetVersion(VER_PLATFORM_WIN32_WINDOWS, 4, 10, 2222, "A"); },
     "Windows 98 SE", "unknown Edition", "Windows", "4", "10", "2222", "A (Build 2222)\n", "32-bit"},
    {"Windows98", [](auto& f) { f.SetVersion(VER_PLATFORM_WIN32_WINDOWS, 4, 10, 1998, ""); }, "Windows 98",
     "unknown Edition", "Windows", "4", "10", "1998", " (Build 1998)\n", "32-bit"},
    {"WindowsMe", [](auto& f) { f.SetVersion(VER_PLATFORM_WIN32_WINDOWS, 4, 90, 3000, ""); }, "Windows Me",
     "unknown Edition", "Windows", "4", "90", "3000", " (Build 3000)\n", "32-bit"},
    {"Win32s", [](auto& f) { f.SetVersion(VER_PLATFORM_WIN32s, 1, 30, 0, ""); }, "Windows 32s", "unknown Edition",
     "Win32s", "1", "30", "0", " (Build 0)\n", "32-bit"},
    {"UnknownPlatform", [](auto& f) { f.SetVersion(7, 6, 1, 1, ""); }, "Windows", "unknown Edition", "Unknown", "6",
     "1", "1", " (Build 1)\n", "32-bit"},
    {"BothVersionCallsFail",
     [](auto& f) {
         // This record is never delivered, since both calls are refused below. The numbers must
         // come out as 0 and the service pack text empty, without even a build suffix. The
         // platform reads "Win32s" because VER_PLATFORM_WIN32s is the platform number 0.
         Nt(f, 6, 1, 7601, "Service Pack 1", VER_NT_WORKSTATION);
         f.m_bAcceptExtended = false;
         f.m_bAcceptBasic = false;
         // The architecture comes from a separate query, so the bitness is right even when the
         // version is unknown.
         f.m_wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
         // A decoy: the product type in the registry must not yield a name when there is no
         // version to go with it.
         f.m_registry.SetString(kProductOptions, "ProductType", "WINNT");
     },
     "Windows", "unknown Edition", "Win32s", "0", "0", "0", "", "64-bit"},
    // Without the extended record the registry's product type decides.
    {"RegistryLanmanNt52", [](auto& f) { BasicOnly(f, 5, 2, "LANMANNT"); }, "Windows Server 2003", "unknown Edition",
     "NT", "5", "2", "3790", "Service Pack 2 (Build 3790)\n", "32-bit"},
    {"RegistryLanmanNt50", [](auto& f) { BasicOnly(f, 5, 0, "LanManNT"); }, "Windows 2000", "Server Edition", "NT", "5",
     "0", "3790", "Service Pack 2 (Build 3790)\n", "32-bit"},
    {"RegistryLanmanNt4", [](auto& f) { BasicOnly(f, 4, 0, "LANMANNT"); }, "Windows NT 4.0", "Server Edition", "NT",
     "4", "0", "3790", "Service Pack 2 (Build 3790)\n", "32-bit"},
    {"RegistryServerNt52", [](auto& f) { BasicOnly(f, 5, 2, "SERVERNT"); }, "Windows Server 2003", "", "NT", "5", "2",
     "3790", "Service Pack 2 (Build 3790)\n", "32-bit"},
    {"RegistryServerNt50", [](auto& f) { BasicOnly(f, 5, 0, "servernt"); }, "Windows 2000", "Advanced Server Edition",
     "NT", "5", "0", "3790", "Service Pack 2 (Build 3790)\n", "32-bit"},
    {"RegistryServerNt4", [](auto& f) { BasicOnly(f, 4, 0, "SERVERNT"); }, "Windows NT 4.0", "", "NT", "4", "0", "3790",
     "Service Pack 2 (Build 3790)\n", "32-bit"},
    {"RegistryWinNt4", [](auto& f) { BasicOnly(f, 4, 0, "WINNT"); }, "Windows NT 4.0", "Workstation Edition", "NT", "4",
     "0", "3790", "Service Pack 2 (Build 3790)\n", "32-bit"},
    {"RegistryWinNtOnXpMatchesNoRow", [](auto& f) { BasicOnly(f, 5, 1, "WINNT"); }, "Windows", "unknown Edition", "NT",
     "5", "1", "3790", "Service Pack 2 (Build 3790)\n", "32-bit"},
    {"RegistryProductTypeOfExactly80Bytes",
     [](auto& f) {
         // Passing nullptr keeps the helper from writing ProductType, which the next line stores
         // with an exact size.
         BasicOnly(f, 5, 2, nullptr);
         // Eight letters and 72 zeros make exactly 80 bytes, the longest value still accepted.
         // SetValue is used because the padding has to count towards the size.
         f.m_registry.SetValue(kProductOptions, "ProductType", REG_SZ, std::string("LANMANNT") + std::string(72, '\0'));
     },
     "Windows Server 2003", "unknown Edition", "NT", "5", "2", "3790", "Service Pack 2 (Build 3790)\n", "32-bit"},
    {"RegistryWithoutProductType", [](auto& f) { BasicOnly(f, 5, 2, nullptr); }, "Windows", "unknown Edition", "NT",
     "5", "2", "3790", "Service Pack 2 (Build 3790)\n", "32-bit"},
    {"RegistryProductTypeLongerThan80BytesDecidesNothing",
     [](auto& f) {
         // Would read as "LANMANNT" if the padding after its zero fitted into 80 bytes.
         BasicOnly(f, 5, 2, nullptr);
         // Eight letters and 73 zeros make 81 bytes, one over the limit, so the whole value is
         // dropped and no rule for 5.2 applies.
         f.m_registry.SetValue(kProductOptions, "ProductType", REG_SZ, std::string("LANMANNT") + std::string(73, '\0'));
     },
     "Windows", "unknown Edition", "NT", "5", "2", "3790", "Service Pack 2 (Build 3790)\n", "32-bit"},
};

class SystemInfoCases : public testing::TestWithParam<OsCase> { };

TEST_P(SystemInfoCases, DescribesTheSystem)
{
    const OsCase& c = GetParam();
    CFakeSystemInformation fake;
    c.describe(fake);
    // One object answers the eight questions below, so the getters must not disturb each other's
    // results.
    SystemInfo info(fake);
    EXPECT_EQ(info.GetWindowsName(), c.windows);
    EXPECT_EQ(info.GetEditionName(), c.edition);
    EXPECT_EQ(info.GetPlatformName(), c.platform);
    EXPECT_EQ(info.GetMajorVersionText(), c.major);
    EXPECT_EQ(info.GetMinorVersionText(), c.minor);
    EXPECT_EQ(info.GetBuildNumberText(), c.build);
    // Compares the line feed too, so a row fails if the ending of the text changes.
    EXPECT_EQ(info.GetServicePackText(), c.servicePack);
    EXPECT_EQ(info.GetBitnessText(), c.bitness);
}

INSTANTIATE_TEST_SUITE_P(Windows, SystemInfoCases, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<OsCase>& i) { return std::string(i.param.name); });

// No version is set here, because the architecture alone decides. The unknown architecture counts
// as 32-bit, so a new 64-bit one would need a rule of its own.
TEST(SystemInfo, BitnessFollowsTheNativeArchitecture)
{
    const std::vector<std::pair<std::uint16_t, const char*>> rows = {
        {PROCESSOR_ARCHITECTURE_INTEL, "32-bit"},   {PROCESSOR_ARCHITECTURE_IA64, "64-bit"},
        {PROCESSOR_ARCHITECTURE_ALPHA64, "64-bit"}, {PROCESSOR_ARCHITECTURE_AMD64, "64-bit"},
        {PROCESSOR_ARCHITECTURE_ARM, "32-bit"},     {PROCESSOR_ARCHITECTURE_UNKNOWN, "32-bit"},
    };
    for (const auto& [architecture, text] : rows) {
        CFakeSystemInformation fake;
        fake.m_wProcessorArchitecture = architecture;
        // The architecture number in the message identifies the failing row, since the loop goes
        // on after a failed EXPECT_EQ.
        EXPECT_EQ(SystemInfo(fake).GetBitnessText(), text) << "architecture " << architecture;
    }
}

TEST(SystemInfo, BuildNumberTextIsSigned)
{
    CFakeSystemInformation fake;
    // With all 32 bits set, the build reads as -1 when printed as a signed number. The service
    // pack text takes the low 16 bits unsigned and shows 65535.
    Nt(fake, 6, 1, 0xFFFFFFFFu, "", VER_NT_WORKSTATION);
    SystemInfo info(fake);
    EXPECT_EQ(info.GetBuildNumberText(), "-1");
    EXPECT_EQ(info.GetServicePackText(), " (Build 65535)\n");
}

// The longest service pack name does not fit beside the build suffix: the name is shortened,
// the suffix with its line feed stays whole.
TEST(SystemInfo, OverlongServicePackNameKeepsTheBuildAndTheLineFeed)
{
    CFakeSystemInformation fake;
    // The service pack field of the Windows version record has 128 characters, and the closing
    // zero leaves 127 for the name.
    Nt(fake, 6, 1, 7601, std::string(127, 'S').c_str(), VER_NT_WORKSTATION);
    const std::string text = SystemInfo(fake).GetServicePackText();
    const std::string suffix = " (Build 7601)\n";
    // Stops the test on a wrong size, because the subtractions below would wrap around if the text
    // were shorter than the suffix.
    ASSERT_EQ(text.size(), 127u);
    EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix);
    // The suffix has 14 characters including the line feed, so 113 of the 127 letters remain.
    EXPECT_EQ(text.substr(0, text.size() - suffix.size()), std::string(127 - suffix.size(), 'S'));
}
// Windows 8 on, as RtlGetVersion and GetProductInfo describe the systems: the record's version,
// build, service pack text, product type and suite mask, and the product type GetProductInfo
// gives for it.
struct ProductCase {
    const char* name;
    DWORD major;
    DWORD minor;
    // Separates systems that share version 10.0, and the rows sit on both sides of the limits.
    // Build 21999 is Windows 10 and 22000 is Windows 11; on servers 17762 is still 2016 and 17763
    // is 2019. A build between two releases takes the older name, as 19042 does with Windows
    // Server 2019.
    DWORD build;
    // Control characters are removed and not replaced by blanks: "Service\tPack\r\n1\x7F" becomes
    // "ServicePack1".
    const char* csd;
    // Chooses between client and server names for one and the same build: 26100 is Windows 11 on a
    // workstation and Windows Server 2025 on a domain controller, which is treated as a server.
    std::uint8_t productType;
    std::uint16_t suiteMask;
    // Not to be confused with productType: this is what the fake returns from GetProductInfo, and
    // it alone changes the edition between rows such as Windows81Pro and Windows81Enterprise. The
    // values 0 and 0xABCDABCD lead to "unknown Edition".
    DWORD productInfo;
    // Falls back to plain "Windows" for a version beyond the rules, such as 11.0, while the
    // edition is still taken from productInfo.
    const char* windows;
    const char* edition;
    const char* servicePack;
};

// Set in each row of the table below, together with kTerminal in the server rows, so that the
// masks look like those of real systems. Neither bit may influence the expected names.
constexpr std::uint16_t kSingleUserTs = 0x0100;
constexpr std::uint16_t kTerminal = 0x0010;

const std::vector<ProductCase> kProductCases = {
    {"Windows8Core", 6, 2, 9200, "", VER_NT_WORKSTATION, kSingleUserTs | VER_SUITE_PERSONAL, 0x65, "Windows 8",
     "Home Edition", " (Build 9200)"},
    {"Windows81Pro", 6, 3, 9600, "", VER_NT_WORKSTATION, kSingleUserTs, 0x30, "Windows 8.1", "Pro Edition",
     " (Build 9600)"},
    {"Windows81Enterprise", 6, 3, 9600, "", VER_NT_WORKSTATION, kSingleUserTs, 0x04, "Windows 8.1",
     "Enterprise Edition", " (Build 9600)"},
    {"Windows10HomeFirstRelease", 10, 0, 10240, "", VER_NT_WORKSTATION, kSingleUserTs | VER_SUITE_PERSONAL, 0x65,
     "Windows 10", "Home Edition", " (Build 10240)"},
    {"Windows10Pro1903", 10, 0, 18362, "", VER_NT_WORKSTATION, kSingleUserTs, 0x30, "Windows 10", "Pro Edition",
     " (Build 18362)"},
    {"Windows10EnterpriseLtsc", 10, 0, 17763, "", VER_NT_WORKSTATION, kSingleUserTs, 0x7D, "Windows 10",
     "Enterprise LTSC Edition", " (Build 17763)"},
    {"Windows10LastBuildBefore11", 10, 0, 21999, "", VER_NT_WORKSTATION, kSingleUserTs, 0x79, "Windows 10",
     "Education Edition", " (Build 21999)"},
    {"Windows11FirstBuild", 10, 0, 22000, "", VER_NT_WORKSTATION, kSingleUserTs, 0x30, "Windows 11", "Pro Edition",
     " (Build 22000)"},
    {"Windows11Home24H2", 10, 0, 26100, "", VER_NT_WORKSTATION, kSingleUserTs | VER_SUITE_PERSONAL, 0x65, "Windows 11",
     "Home Edition", " (Build 26100)"},
    {"Windows11ProForWorkstations", 10, 0, 22631, "", VER_NT_WORKSTATION, kSingleUserTs, 0xA1, "Windows 11",
     "Pro for Workstations Edition", " (Build 22631)"},
    {"Server2012Standard", 6, 2, 9200, "", VER_NT_SERVER, kSingleUserTs | kTerminal, 0x07, "Windows Server 2012",
     "Standard Server Edition", " (Build 9200)"},
    {"Server2012R2Datacenter", 6, 3, 9600, "", VER_NT_SERVER, kSingleUserTs | kTerminal, 0x08, "Windows Server 2012 R2",
     "Datacenter Server Edition", " (Build 9600)"},
    {"Server2016Evaluation", 10, 0, 14393, "", VER_NT_SERVER, kSingleUserTs | kTerminal, 0x50, "Windows Server 2016",
     "Datacenter Server Evaluation Edition", " (Build 14393)"},
    {"Server2016LastBuildBefore2019", 10, 0, 17762, "", VER_NT_SERVER, kSingleUserTs | kTerminal, 0x07,
     "Windows Server 2016", "Standard Server Edition", " (Build 17762)"},
    {"Server2019Datacenter", 10, 0, 17763, "", VER_NT_SERVER, kSingleUserTs | kTerminal, 0x08, "Windows Server 2019",
     "Datacenter Server Edition", " (Build 17763)"},
    {"ServerSemiAnnualBetween2019And2022", 10, 0, 19042, "", VER_NT_SERVER, kSingleUserTs | kTerminal, 0x0D,
     "Windows Server 2019", "Standard Server Core Edition", " (Build 19042)"},
    {"Server2022StandardCore", 10, 0, 20348, "", VER_NT_SERVER, kSingleUserTs | kTerminal, 0x0D, "Windows Server 2022",
     "Standard Server Core Edition", " (Build 20348)"},
    {"Server2025DomainController", 10, 0, 26100, "", VER_NT_DOMAIN_CONTROLLER, kSingleUserTs | kTerminal, 0x08,
     "Windows Server 2025", "Datacenter Server Edition", " (Build 26100)"},
    {"UnlicensedProductIsUnknownEdition", 10, 0, 19045, "", VER_NT_WORKSTATION, kSingleUserTs, 0xABCDABCD, "Windows 10",
     "unknown Edition", " (Build 19045)"},
    {"UndefinedProductIsUnknownEdition", 10, 0, 19045, "", VER_NT_WORKSTATION, kSingleUserTs, 0, "Windows 10",
     "unknown Edition", " (Build 19045)"},
    {"ServicePackTextLosesItsControlCharacters", 6, 3, 9600, "Service\tPack\r\n1\x7F", VER_NT_WORKSTATION,
     kSingleUserTs, 0x30, "Windows 8.1", "Pro Edition", "ServicePack1 (Build 9600)"},
    {"NewerThanTheRulesKeepsTheGenericName", 11, 0, 30000, "", VER_NT_WORKSTATION, kSingleUserTs, 0x30, "Windows",
     "Pro Edition", " (Build 30000)"},
};

// Needs a fixture of its own because a parameterized fixture is bound to one row type, and
// ProductCase differs from OsCase.
class ProductInfoCases : public testing::TestWithParam<ProductCase> { };

TEST_P(ProductInfoCases, NamesTheSystemAndItsEdition)
{
    const ProductCase& c = GetParam();
    CFakeSystemInformation fake;
    Nt(fake, c.major, c.minor, c.build, c.csd, c.productType, c.suiteMask);
    // Fixed for the whole table, which is why the bitness and the platform are compared with
    // constants and have no field in the row.
    fake.m_wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
    // Makes the faked GetProductInfo answer at all; if it is left out, the edition stays unknown
    // whatever number is set.
    fake.m_bProductInfo = true;
    // Despite the similar name this member takes productInfo; the product type of the version
    // record went into Nt above.
    fake.m_dwProductType = c.productInfo;
    SystemInfo info(fake);
    EXPECT_EQ(info.GetWindowsName(), c.windows);
    EXPECT_EQ(info.GetEditionName(), c.edition);
    EXPECT_EQ(info.GetPlatformName(), "NT");
    EXPECT_EQ(info.GetMajorVersionText(), std::to_string(c.major));
    EXPECT_EQ(info.GetMinorVersionText(), std::to_string(c.minor));
    // Matches the signed output of SystemInfo only while the builds in the table stay below 2^31;
    // a larger one would print as negative there.
    EXPECT_EQ(info.GetBuildNumberText(), std::to_string(c.build));
    EXPECT_EQ(info.GetServicePackText(), c.servicePack);
    EXPECT_EQ(info.GetBitnessText(), "64-bit");
}

INSTANTIATE_TEST_SUITE_P(Windows8On, ProductInfoCases, testing::ValuesIn(kProductCases),
                         [](const testing::TestParamInfo<ProductCase>& i) { return std::string(i.param.name); });

// The systems the old rules named keep their answers byte for byte, even where the system now
// has an edition to give (Wine answers GetProductInfo for its Windows 7).
TEST(SystemInfo, Windows7KeepsItsAnswerWhenProductInfoIsThere)
{
    CFakeSystemInformation fake;
    Nt(fake, 6, 1, 7601, "Service Pack 1", VER_NT_WORKSTATION, kSingleUserTs);
    fake.m_bProductInfo = true;
    // An answer is on offer but must not be used for version 6.1: the edition stays unknown and
    // the service pack text keeps its line feed.
    fake.m_dwProductType = 0x01;
    SystemInfo info(fake);
    EXPECT_EQ(info.GetWindowsName(), "Windows 7");
    EXPECT_EQ(info.GetEditionName(), "unknown Edition");
    EXPECT_EQ(info.GetServicePackText(), "Service Pack 1 (Build 7601)\n");
}

// Without the extended record there is no product type to ask GetProductInfo about: the
// registry's rules decide, and the text is the new one.
TEST(SystemInfo, Windows10BasicRecordAsksNoProductInfo)
{
    CFakeSystemInformation fake;
    // The helper always sets build 3790, which is why that number turns up beside version 10.0.
    // The registry rules have no row for a "WinNT" of this version, so the name stays plain
    // "Windows".
    BasicOnly(fake, 10, 0, "WinNT");
    fake.m_bProductInfo = true;
    // In the product table 0x30 stands for "Pro Edition", so an unknown edition here proves that
    // the answer was not used.
    fake.m_dwProductType = 0x30;
    SystemInfo info(fake);
    EXPECT_EQ(info.GetWindowsName(), "Windows");
    EXPECT_EQ(info.GetEditionName(), "unknown Edition");
    // The line feed is missing although the record is only the basic one: the version number
    // decides the ending, not the way the version was obtained.
    EXPECT_EQ(info.GetServicePackText(), "Service Pack 2 (Build 3790)");
}
}  // namespace
