/*
 * Runs INI texts through ParseIniText and whole files through LoadVirtualCatalog, with one table
 * of cases for each. The first test collects what the parser reports through its callback; the
 * second writes the case's text to a temporary file, loads it and compares the names, the
 * default's index and the number of errors. The fixture remembers the file's path from Write to
 * TearDown, which deletes it.
 */
#include "twain/VirtualCatalog.h"

#include "twain/IniReader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Our own INI reader (the Windows data source's, without inih) and the virtual scanners it reads.
namespace {

struct IniCase {
    const char* pszName;
    const char* pszText;
    // In the order the parser reports them; a key above the first header has an empty section and
    // so reads "|k|v".
    std::vector<std::string> values;  // "section|key|value"
    // 0 when no line is faulty. In the last text "nothing here" has no separator and "[T" no
    // closing bracket; k=v below them still belongs to S.
    int nResult;
};

class IniReaderTest : public ::testing::TestWithParam<IniCase> { };

TEST_P(IniReaderTest, ReportsEveryKeyWithItsSection)
{
    std::vector<std::string> seen;
    const int nResult =
        ParseIniText(GetParam().pszText, [&](const std::string& s, const std::string& k, const std::string& v) {
            seen.push_back(s + "|" + k + "|" + v);
        });
    EXPECT_EQ(seen, GetParam().values);
    EXPECT_EQ(nResult, GetParam().nResult);
}

// A semicolon after a space starts a comment: "k=v ; inline" gives v, while "u=a;b" keeps a;b.
INSTANTIATE_TEST_SUITE_P(
    Texts, IniReaderTest,
    ::testing::Values(IniCase{"Plain", "[A]\nx=1\ny = two words \n", {"A|x|1", "A|y|two words"}, 0},
                      IniCase{"CrLfAndByteOrderMark",
                              "\xEF\xBB\xBF[Virtual:A4 Colour]\r\nWidth=10\r\n",
                              {"Virtual:A4 Colour|Width|10"},
                              0},
                      IniCase{"Comments", "; whole\n# whole\n[S]\nk=v ; inline\nu=a;b\n", {"S|k|v", "S|u|a;b"}, 0},
                      IniCase{"ColonSplitsToo", "[S]\nk: v\n", {"S|k|v"}, 0},
                      IniCase{"SectionNameAsItStands", "[ S ]\nk=v\n", {" S |k|v"}, 0},
                      IniCase{"KeysBeforeAnySection", "k=v\n[S]\n", {"|k|v"}, 0},
                      IniCase{"FaultyLinesAreNamedAndTheRestRead", "[S]\nnothing here\n[T\nk=v\n", {"S|k|v"}, 2}),
    [](const auto& info) { return std::string(info.param.pszName); });

struct CatalogCase {
    const char* pszName;
    const char* pszIni;
    std::vector<std::string> names;
    // Index into the sources as read: with B before A, Default=A gives 1. It is 0 as well for an
    // unknown default and for an empty list.
    std::size_t nDefault;
    std::size_t nErrors;
};

class VirtualCatalogTest : public ::testing::TestWithParam<CatalogCase> {
protected:
    std::string Write(const std::string& strText)
    {
        // Numbers the files of one process; the case's name in the path separates processes that
        // run different cases at the same time, since each of them starts at 0.
        static std::atomic<int> s_nNext{0};
        m_path = std::filesystem::temp_directory_path() /
                 ("zavo-virtual-catalog-" + std::to_string(s_nNext++) + "-" + GetParam().pszName + ".ini");
        // The unnamed stream is closed at the end of this statement, so the text has reached the
        // file before the path is returned.
        std::ofstream(m_path, std::ios::binary) << strText;
        return m_path.string();
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove(m_path, ec);
    }
    std::filesystem::path m_path;
};

TEST_P(VirtualCatalogTest, ReadsTheVirtualScannersAndTheDefault)
{
    const SourceCatalog catalog = LoadVirtualCatalog(Write(GetParam().pszIni));
    std::vector<std::string> names;
    for (const auto& p : catalog.sources) {
        names.push_back(p->GetProductName());
    }
    EXPECT_EQ(names, GetParam().names);
    EXPECT_EQ(catalog.nDefault, GetParam().nDefault);
    EXPECT_EQ(catalog.errors.size(), GetParam().nErrors);
}

INSTANTIATE_TEST_SUITE_P(
    Files, VirtualCatalogTest,
    ::testing::Values(
        CatalogCase{"InTheOrderOfTheFile",
                    "[Sources]\nSane=off\n[Sane:x]\nsource=ADF\n[Virtual:B]\nWidth=8\n[Virtual:A]\nHeight=8\n",
                    {"B", "A"},
                    0,
                    0},
        CatalogCase{
            "NamedDefault", "[Sources]\nDefault=A\n[Virtual:B]\nWidth=8\n[Virtual:A]\nHeight=8\n", {"B", "A"}, 1, 0},
        CatalogCase{"UnknownDefault", "[Sources]\nDefault=Z\n[Virtual:B]\nWidth=8\n", {"B"}, 0, 1},
        CatalogCase{"BadValueLeavesTheSourceOut",
                    "[Virtual:B]\nWidth=0\n[Virtual:A]\nFail=sometimes\n[Virtual:C]\nPages=2\n",
                    {"C"},
                    0,
                    2},
        CatalogCase{"FeederSettings", "[Virtual:F]\nFeeder=5\nDuplex=1\nJamAfter=3\nFlatbed=0\n", {"F"}, 0, 0},
        CatalogCase{"DuplexNeedsAFeeder", "[Virtual:F]\nDuplex=1\n", {}, 0, 1}, CatalogCase{"NoFile", "", {}, 0, 0}),
    [](const auto& info) { return std::string(info.param.pszName); });

}  // namespace
