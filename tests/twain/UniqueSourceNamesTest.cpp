/*
 * Feeds lists of scanner names, each with a tail that tells devices apart, to
 * MakeUniqueSourceNames and compares the whole result with a written-out list. The table kCases
 * drives one parameterised test, which also checks length and uniqueness apart from the expected
 * text. A second test calls the function twice to show that a device added at the end leaves the
 * earlier names alone.
 */
#include "twain/UniqueSourceNames.h"

#include <gtest/gtest.h>

#include <set>

namespace {

struct NamesCase {
    // Becomes part of the test's name in GoogleTest, so it has to be letters and digits and differ
    // from the other cases.
    const char* pszName;
    std::vector<SourceNameParts> sources;
    std::vector<std::string> expected;
};

// 22 bytes long: in a name of 33 bytes that leaves 11, which " [..test:0]" fills exactly.
const std::string kTester = "Noname frontend-tester";
// The expected cut is at 32 bytes, because 33 would keep half of the seventeenth character.
const std::string kUmlauts = "\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84"
                             "\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84";  // 17 characters, 34 bytes

// Must stay below the two strings: they are copied in while this array is initialised, and these
// objects are initialised in the order they stand.
const NamesCase kCases[] = {
    {"NamesSharedByNoneStay", {{"Canon LiDE 400", "a:1"}, {"Epson V39", "b:1"}}, {"Canon LiDE 400", "Epson V39"}},
    {"ShortTailsFollowInBrackets",
     {{kTester, "test:0"}, {kTester, "test:1"}},
     {kTester + " [test:0]", kTester + " [test:1]"}},
    {"NetworkNamesKeepTheirDistinguishingEnd",
     {{kTester, "net:127.0.0.1:test:0"}, {kTester, "net:127.0.0.1:test:1"}},
     {kTester + " [..test:0]", kTester + " [..test:1]"}},
    {"ALongModelIsShortenedForTheTail",
     {{"Hewlett-Packard HP LaserJet MFP M426fdn", "hpaio:/net/HP_LaserJet_MFP_M426fdn?ip=10.0.0.7"},
      {"Hewlett-Packard HP LaserJet MFP M426fdn", "hpaio:/net/HP_LaserJet_MFP_M426fdn?ip=10.0.0.8"}},
     {"Hewlett-Packar [..dn?ip=10.0.0.7]", "Hewlett-Packar [..dn?ip=10.0.0.8]"}},
    {"AUniqueLongNameIsCutAtACharactersStart", {{kUmlauts, ""}}, {kUmlauts.substr(0, 32)}},
    {"NamesAlikeOnlyOnceCutAreNumbered",
     {{"Hewlett-Packard ScanJet Enterprise Flow 7500", ""}, {"Hewlett-Packard ScanJet Enterprise Flow 7000", ""}},
     {"Hewlett-Packard ScanJet Enterpris", "Hewlett-Packard ScanJet Enterp #2"}},
    {"WithoutTailsTheLaterOnesAreNumberedInOrder",
     {{"Canon X", ""}, {"Canon X", ""}, {"Canon X", ""}},
     {"Canon X", "Canon X #2", "Canon X #3"}},
    {"ATailThatIsTheNameItselfTellsNothing", {{"test:0", "test:0"}, {"test:0", "test:0"}}, {"test:0", "test:0 #2"}},
    {"ANumberAnotherSourceHasIsSkipped", {{"Scan", ""}, {"Scan", ""}, {"Scan #2", ""}}, {"Scan", "Scan #3", "Scan #2"}},
    {"TailsAlikeInTheirEndAreNumbered",
     {{kTester, "net:first-scanner-host.example:test:0"}, {kTester, "net:second-scanner-host.example:test:0"}},
     {kTester + " [..test:0]", "Noname frontend-tester [..test #2"}},
};

class UniqueSourceNames : public ::testing::TestWithParam<NamesCase> { };

TEST_P(UniqueSourceNames, EveryNameFitsTheIdentityAndNoneIsShared)
{
    const std::vector<std::string> names = MakeUniqueSourceNames(GetParam().sources);
    EXPECT_EQ(names, GetParam().expected);
    // A set drops duplicates, so a smaller set means that two sources share a name.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    for (const std::string& strName : names) {
        EXPECT_LE(strName.size(), kTwainNameLength) << strName;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, UniqueSourceNames, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST(UniqueSourceNamesStable, ADeviceKeepsItsNameWhenAnotherOfItsModelComesAfterIt)
{
    const std::vector<std::string> before =
        MakeUniqueSourceNames({{kTester, "net:127.0.0.1:test:0"}, {kTester, "net:127.0.0.1:test:1"}});
    const std::vector<std::string> after = MakeUniqueSourceNames(
        {{kTester, "net:127.0.0.1:test:0"}, {kTester, "net:127.0.0.1:test:1"}, {kTester, "net:127.0.0.1:test:2"}});
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[1]);
}

}  // namespace
