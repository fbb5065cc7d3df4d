/*
 * Drives CNetFrameworkDetector against a fake system whose registry and metrics are filled by
 * hand, so the answers do not depend on what the test machine has installed. Each table row
 * carries a function that writes values into a fresh fake; one parameterized test then calls
 * Detect and compares the version and service pack texts. Within a row the order of writes
 * matters, because a later write to the same key and value replaces the earlier one. The plain
 * tests at the end cover the JSON fragment and the two static parsing functions.
 */
#include "modules/info/NetFrameworkDetector.h"

#include "platform/SystemInformationFake.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {
// The trailing backslash lets a version key be appended directly. This definition has to stay
// above the constants built from it, since objects at namespace scope in one file are initialised
// in the order they appear.
const std::string kNdp = "Software\\Microsoft\\NET Framework Setup\\NDP\\";
const std::string k10 = "Software\\Microsoft\\.NETFramework\\Policy\\v1.0";
const std::string k11 = kNdp + "v1.1.4322";
const std::string k20 = kNdp + "v2.0.50727";
const std::string k30 = kNdp + "v3.0";
// Generation 3.0 is spread over two keys: InstallSuccess and Version sit here, the service pack in
// the parent key.
const std::string k30Setup = kNdp + "v3.0\\Setup";
const std::string k35 = kNdp + "v3.5";
const std::string k40Client = kNdp + "v4\\Client";
const std::string k40Full = kNdp + "v4\\Full";
const std::string kActiveSetup =
    "Software\\Microsoft\\Active Setup\\Installed Components\\{78705f0d-e8db-4b2d-8193-982bdda15ecd}";
// Replaces kActiveSetup as the source of the 1.0 service pack when SM_TABLETPC or SM_MEDIACENTER
// is nonzero.
const std::string kActiveSetupTablet =
    "Software\\Microsoft\\Active Setup\\Installed Components\\{FDC11A6F-17D1-48f9-9EA3-9051954BAA24}";

// Writes no Version, because an Install of 1 is enough for 2.0 to be reported.
void Add20(CFakeSystemInformation& f, DWORD sp)
{
    f.m_registry.SetDword(k20, "Install", 1);
    f.m_registry.SetDword(k20, "SP", sp);
}

void Add30(CFakeSystemInformation& f, const char* version, DWORD sp)
{
    f.m_registry.SetDword(k30Setup, "InstallSuccess", 1);
    f.m_registry.SetString(k30Setup, "Version", version);
    f.m_registry.SetDword(k30, "SP", sp);
}

// However good these values are, 3.5 is passed over when 2.0 is absent or 3.0 fails its own
// version test.
void Add35(CFakeSystemInformation& f, const char* version, DWORD sp)
{
    f.m_registry.SetDword(k35, "Install", 1);
    f.m_registry.SetString(k35, "Version", version);
    f.m_registry.SetDword(k35, "SP", sp);
}

// Full and Client use the same value names, so the caller picks the key. The servicing number
// comes back as the service pack text.
void Add40(CFakeSystemInformation& f, const std::string& key, const char* version, DWORD servicing)
{
    f.m_registry.SetDword(key, "Install", 1);
    f.m_registry.SetString(key, "Version", version);
    f.m_registry.SetDword(key, "Servicing", servicing);
}

// Two empty texts mean that no generation was found, while "-1" means that one was found but its
// service pack could not be read.
struct NetCase {
    // Becomes part of the test's name, so it must be unique within its table and made of letters,
    // digits or underscores.
    const char* name;
    std::function<void(CFakeSystemInformation&)> describe;
    const char* version;
    const char* servicePack;
};

const std::vector<NetCase> kCases = {
    {"NothingInstalled", [](auto&) {}, "", ""},
    {"Full40Servicing1Beside35Sp1",
     [](auto& f) {
         Add20(f, 2);
         Add30(f, "3.0.4506.2152", 2);
         Add35(f, "3.5.30729.01", 1);
         Add40(f, k40Full, "4.0.30319", 1);
     },
     "4.0 full", "1"},
    {"Full40BelowMinimumIsNotCounted",
     [](auto& f) {
         // The third part, 30318, is below the required 30319, so the 9999 behind it cannot help.
         // The client key passes the same test and supplies the 5.
         Add40(f, k40Full, "4.0.30318.9999", 1);
         Add40(f, k40Client, "4.0.30319.1", 5);
     },
     "4.0 client", "5"},
    {"Full40BelowMinimumAloneMeansNothing", [](auto& f) { Add40(f, k40Full, "4.0.30318.9999", 1); }, "", ""},
    {"Full40InstallOtherThanOne",
     [](auto& f) {
         Add40(f, k40Full, "4.0.30319", 1);
         // Replaces the 1 that Add40 wrote: a 2 is nonzero and still does not count as installed.
         f.m_registry.SetDword(k40Full, "Install", 2);
     },
     "", ""},
    {"Full40WithoutVersion", [](auto& f) { f.m_registry.SetDword(k40Full, "Install", 1); }, "", ""},
    {"Full40VersionTooLongToRead",
     [](auto& f) {
         Add40(f, k40Full, "4.0.30319", 1);
         // The text is 270 characters long and starts with a sufficient version, so the empty
         // answer shows that an overlong value is treated as unreadable and not cut to fit.
         f.m_registry.SetString(k40Full, "Version", "4.0.30319." + std::string(260, '1'));
     },
     "", ""},
    {"Net35Without20FallsThrough",
     [](auto& f) {
         // Without 2.0 neither 3.5 nor 3.0 may answer, although both meet their minimum versions,
         // and the search goes down to 1.1.
         Add30(f, "3.0.4506.26", 1);
         Add35(f, "3.5.21022.8", 1);
         f.m_registry.SetDword(k11, "Install", 1);
         f.m_registry.SetDword(k11, "SP", 1);
     },
     "1.1", "1"},
    {"Net35WithFailed30TestFallsTo20",
     [](auto& f) {
         Add20(f, 2);
         // The last part is one short of the 26 that 3.0 needs. That rules out 3.5 as well, whose
         // own version is sufficient.
         Add30(f, "3.0.4506.25", 1);
         Add35(f, "3.5.21022.8", 1);
     },
     "2.0", "2"},
    {"Net35BelowMinimumFallsTo30",
     [](auto& f) {
         Add20(f, 2);
         Add30(f, "3.0.4506.26", 1);
         // One below the minimum of 3.5.21022.8, so 3.5 drops out while 3.0 stays valid.
         Add35(f, "3.5.21022.7", 1);
     },
     "3.0", "1"},
    {"Net30ServicePackComesFromItsMainKey",
     [](auto& f) {
         Add20(f, 2);
         Add30(f, "3.0.4506.30", 2);
         // A decoy: reading SP from the Setup key would give 9 in place of the 2 in the main key.
         f.m_registry.SetDword(k30Setup, "SP", 9);
     },
     "3.0", "2"},
    {"MissingServicePackIsMinusOne", [](auto& f) { f.m_registry.SetDword(k20, "Install", 1); }, "2.0", "-1"},
    {"ServicePackOfAnotherSizeIsMinusOne",
     [](auto& f) {
         f.m_registry.SetDword(k20, "Install", 1);
         // Two bytes cannot be a DWORD, so the service pack counts as missing. The length is
         // passed explicitly because the data contains a zero byte.
         f.m_registry.SetValue(k20, "SP", REG_BINARY, std::string("\x01\x00", 2));
     },
     "2.0", "-1"},
    {"InstallOfAnotherSizeIsAbsent",
     [](auto& f) {
         Add20(f, 1);
         // The first four bytes would read as 1, but the value is eight bytes long and is
         // therefore rejected. Without a valid Install the SP of 1 is irrelevant.
         f.m_registry.SetValue(k20, "Install", REG_BINARY, std::string("\x01\x00\x00\x00\x00\x00\x00\x00", 8));
     },
     "", ""},
    {"Net10ServicePackFromActiveSetup",
     [](auto& f) {
         // The presence of the value named 3705 marks 1.0, whatever it holds: other rows store an
         // empty text or a DWORD there.
         f.m_registry.SetString(k10, "3705", "3321-3705");
         f.m_registry.SetString(kActiveSetup, "Version", "1,0,3705,3");
     },
     "1.0", "3"},
    {"Net10ActiveSetupWithoutComma",
     [](auto& f) {
         f.m_registry.SetString(k10, "3705", "");
         f.m_registry.SetString(kActiveSetup, "Version", "1.0.3705.3");
     },
     "1.0", "-1"},
    {"Net10WithoutActiveSetup", [](auto& f) { f.m_registry.SetDword(k10, "3705", 7); }, "1.0", "-1"},
    {"Net10OnTabletPcReadsItsOwnComponent",
     [](auto& f) {
         f.m_registry.SetString(k10, "3705", "x");
         // The ordinary component says 3 and the tablet one 2, so the expected "2" proves which of
         // them was read.
         f.m_registry.SetString(kActiveSetup, "Version", "1,0,3705,3");
         f.m_registry.SetString(kActiveSetupTablet, "Version", "1,0,3705,2");
         f.m_metrics[SM_TABLETPC] = 1;
     },
     "1.0", "2"},
    {"Net10OnMediaCenterReadsItsOwnComponent",
     [](auto& f) {
         f.m_registry.SetString(k10, "3705", "x");
         f.m_registry.SetString(kActiveSetupTablet, "Version", "1,0,3705,1");
         f.m_metrics[SM_MEDIACENTER] = 1;
     },
     "1.0", "1"},
    {"KeysIgnoreLetterCase",
     [](auto& f) {
         // The two writes spell one key differently, and the detector's own spelling differs
         // again; the three must meet in the same place.
         f.m_registry.SetDword("SOFTWARE\\MICROSOFT\\NET FRAMEWORK SETUP\\NDP\\V2.0.50727", "install", 1);
         f.m_registry.SetDword("software\\microsoft\\net framework setup\\ndp\\v2.0.50727", "sp", 2);
     },
     "2.0", "2"},
};

// 4.5 to 4.8.1 as their installers leave the full key: version, release number, servicing.
void AddFull(CFakeSystemInformation& f, const char* version, DWORD release)
{
    Add40(f, k40Full, version, 0);
    f.m_registry.SetDword(k40Full, "Release", release);
}

// The names follow Release and not Version: 4.5.51209 is 4.5.2 although 4.5.51641 is only 4.5.1.
// Release numbers act as lower bounds, so 378388, one below 4.5, stays "4.0 full", and 600000 is
// still 4.8.1.
const std::vector<NetCase> kReleaseCases = {
    {"Net45", [](auto& f) { AddFull(f, "4.5.50709", 378389); }, "4.5", "0"},
    {"Net451OnWindows81", [](auto& f) { AddFull(f, "4.5.51641", 378675); }, "4.5.1", "0"},
    {"Net451", [](auto& f) { AddFull(f, "4.5.51650", 378758); }, "4.5.1", "0"},
    {"Net452", [](auto& f) { AddFull(f, "4.5.51209", 379893); }, "4.5.2", "0"},
    {"Net46OnWindows10", [](auto& f) { AddFull(f, "4.6.00081", 393295); }, "4.6", "0"},
    {"Net461", [](auto& f) { AddFull(f, "4.6.01055", 394271); }, "4.6.1", "0"},
    {"Net462", [](auto& f) { AddFull(f, "4.6.01590", 394802); }, "4.6.2", "0"},
    {"Net47", [](auto& f) { AddFull(f, "4.7.02053", 460805); }, "4.7", "0"},
    {"Net471", [](auto& f) { AddFull(f, "4.7.02558", 461310); }, "4.7.1", "0"},
    {"Net472", [](auto& f) { AddFull(f, "4.7.03062", 461814); }, "4.7.2", "0"},
    {"Net48", [](auto& f) { AddFull(f, "4.8.03761", 528049); }, "4.8", "0"},
    {"Net48OnWindows11", [](auto& f) { AddFull(f, "4.8.04084", 528449); }, "4.8", "0"},
    {"Net481", [](auto& f) { AddFull(f, "4.8.09037", 533325); }, "4.8.1", "0"},
    {"NewerThan481IsStill481", [](auto& f) { AddFull(f, "4.8.09999", 600000); }, "4.8.1", "0"},
    {"ReleaseBelow45IsStill40", [](auto& f) { AddFull(f, "4.0.30319", 378388); }, "4.0 full", "0"},
    {"ReleaseOfAnotherSizeIsIgnored",
     [](auto& f) {
         AddFull(f, "4.8.03761", 528049);
         // The first four bytes hold 528041 in little-endian order, but the fifth makes the size
         // wrong. Release then counts as missing and Install and Version decide alone.
         f.m_registry.SetValue(k40Full, "Release", REG_BINARY, std::string("\xA9\x0E\x08\x00\x00", 5));
     },
     "4.0 full", "0"},
    {"ReleaseWithoutInstallMeansNothing",
     [](auto& f) {
         AddFull(f, "4.8.03761", 528049);
         f.m_registry.SetDword(k40Full, "Install", 0);
     },
     "", ""},
    {"ReleaseWithoutInstallFallsToClient",
     [](auto& f) {
         AddFull(f, "4.8.03761", 528049);
         f.m_registry.SetDword(k40Full, "Install", 0);
         // The client key is reported as "4.0 client" even with a 4.8 version in it.
         Add40(f, k40Client, "4.8.03761", 0);
     },
     "4.0 client", "0"},
    {"ServicingStillFollows",
     [](auto& f) {
         // AddFull always writes a servicing of 0, so this row calls Add40 itself to get a 3
         // through.
         Add40(f, k40Full, "4.7.03062", 3);
         f.m_registry.SetDword(k40Full, "Release", 461808);
     },
     "4.7.2", "3"},
};

class NetFrameworkCases : public testing::TestWithParam<NetCase> { };

TEST_P(NetFrameworkCases, AnswersTheNewestPresentGeneration)
{
    const NetCase& c = GetParam();
    CFakeSystemInformation fake;
    c.describe(fake);
    // Both texts start with a wrong value, so a row expecting empty texts fails if Detect leaves
    // its outputs untouched.
    std::string strVersion = "stale";
    std::string strServicePack = "stale";
    CNetFrameworkDetector(fake).Detect(strVersion, strServicePack);
    EXPECT_EQ(strVersion, c.version);
    EXPECT_EQ(strServicePack, c.servicePack);
}

// The prefixes Release and Registry keep the two tables apart, since both feed the same test body.
INSTANTIATE_TEST_SUITE_P(Release, NetFrameworkCases, testing::ValuesIn(kReleaseCases),
                         [](const testing::TestParamInfo<NetCase>& i) { return std::string(i.param.name); });
INSTANTIATE_TEST_SUITE_P(Registry, NetFrameworkCases, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<NetCase>& i) { return std::string(i.param.name); });

TEST(NetFrameworkDetector, JsonFragment)
{
    CFakeSystemInformation fake;
    // The fragment has no braces of its own, and both members are present even when nothing is
    // installed.
    EXPECT_EQ(CNetFrameworkDetector(fake).GetNetFrameworkJson(), "\"netVersion\":\"\", \"netServicePack\":\"\"");
    Add40(fake, k40Full, "4.0.30319", 1);
    EXPECT_EQ(CNetFrameworkDetector(fake).GetNetFrameworkJson(),
              "\"netVersion\":\"4.0 full\", \"netServicePack\":\"1\"");
}

TEST(NetFrameworkDetector, VersionComparison)
{
    struct Row {
        const char* version;
        int a, b, c, d;
        bool atLeast;
    };
    // The first differing part decides, so 4.5 beats 4.0.30319 because 5 exceeds 0. Absent parts
    // count as zero, a fifth part is ignored, and a text that is empty or starts with a letter
    // fails. The oversized 99999999999 must still compare as large and not wrap around.
    const Row rows[] = {
        {"4.0.30319", 4, 0, 30319, 0, true},   {"4.0.30318.9999", 4, 0, 30319, 0, false},
        {"4.5", 4, 0, 30319, 0, true},         {"5", 4, 0, 30319, 0, true},
        {"3.5.21022.8", 3, 5, 21022, 8, true}, {"3.5.21022.7", 3, 5, 21022, 8, false},
        {"3.5.21023", 3, 5, 21022, 8, true},   {"4.0.30319.0.99", 4, 0, 30319, 0, true},
        {"", 4, 0, 30319, 0, false},           {"0.0.0.0", 0, 0, 0, 0, true},
        {"v4.0.30319", 4, 0, 30319, 0, false}, {"99999999999.0", 4, 0, 30319, 0, true},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(CNetFrameworkDetector::IsVersionAtLeast(r.version, r.a, r.b, r.c, r.d), r.atLeast) << r.version;
    }
}

TEST(NetFrameworkDetector, ActiveSetupServicePack)
{
    EXPECT_EQ(CNetFrameworkDetector::ServicePackFromActiveSetup("1,0,3705,3"), 3);
    // The number after the last comma is taken whatever field it is, so three fields give 3705. A
    // trailing comma gives 0, whereas a text without a comma gives -1.
    EXPECT_EQ(CNetFrameworkDetector::ServicePackFromActiveSetup("1,0,3705"), 3705);
    EXPECT_EQ(CNetFrameworkDetector::ServicePackFromActiveSetup("1.0.3705.3"), -1);
    EXPECT_EQ(CNetFrameworkDetector::ServicePackFromActiveSetup(""), -1);
    EXPECT_EQ(CNetFrameworkDetector::ServicePackFromActiveSetup("1,0,3705,"), 0);
}
}  // namespace
