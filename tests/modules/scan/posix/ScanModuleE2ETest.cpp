#include "modules/scan/ZavoModuleScan.h"

#include "modules/scan/ImageEncoding.h"
#include "twain/TestPicture.h"

#include "gateway/ModuleRegistry.h"
#include "http/Base64.h"
#include "platform/ui/HeadlessBackend.h"
#include "platform/ui/UiBackend.h"
#include "tests/support/endpoint/InProcessEndpoint.h"
#include "tests/modules/scan/ScanAnswerReader.h"
#include "tests/modules/scan/TwainTestFolder.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/JsonValidator.h"
#include "tests/support/TestTls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <jpeglib.h>
#include <openssl/ssl.h>

// The scan module served by the real endpoint on 127.0.0.1:60342 over TLS, with the gateway's
// screening and dispatch, a real scan dialog thread and a private copy of the TWAIN manager
// whose virtual sources each test declares. Run against zavo.exe under Wine
// (scripts/windows/test.sh), the program scans through the machine's manager from our data
// source, whose zavo-twain.ini each test writes instead, and its wait is its zavo.ini's.
namespace {

constexpr unsigned short kPort = 60342;
constexpr DWORD kBoundMs = 30000;

std::string WaitProfile(DWORD dwWaitMs)
{
    return "[Scan]\nWaitSeconds=" + std::to_string(dwWaitMs / 1000) + "\n";
}

// Registered once under "scan"; each test puts the scan module of its own configuration behind it.
class CScanModuleSwitch : public CZavoModule {
public:
    void Use(std::unique_ptr<CZavoModuleScan> pModule)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_pModule = std::move(pModule);
    }
    std::string GetModuleName() override { return "ZavoModuleScan"; }
    std::string GetModuleVersion() override { return "1.0"; }
    std::string GetModuleNamespace() override { return "scan"; }
    std::string GetCommandList() override { return Module().GetCommandList(); }
    std::string ExecuteCommand(std::string c, std::string a) override { return Module().ExecuteCommand(c, a); }
    std::string ExecuteCommandFor(std::string c, std::string a, CClientPresence& client) override
    {
        return Module().ExecuteCommandFor(c, a, client);
    }
    bool IsModuleReady() override { return true; }
    bool HasCommand(std::string c) override { return Module().HasCommand(c); }

private:
    CZavoModuleScan& Module()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return *m_pModule;
    }
    std::mutex m_lock;
    std::unique_ptr<CZavoModuleScan> m_pModule;
};

// The endpoint with the switch registered under "scan".
CScanModuleSwitch* g_pSwitch = nullptr;

InProcessEndpoint& Endpoint()
{
    static InProcessEndpoint& endpoint = []() -> InProcessEndpoint& {
        InProcessEndpoint::Options options;
        options.registerModules = [](CZavoModuleRegistry& registry) {
            auto p = std::make_unique<CScanModuleSwitch>();
            g_pSwitch = p.get();
            registry.Register(std::move(p));
        };
        options.strProfile = WaitProfile(kBoundMs);
        return InProcessEndpoint::Start(options);
    }();
    return endpoint;
}

CScanModuleSwitch& Switch()
{
    Endpoint();
    return *g_pSwitch;
}

std::string ApiRequest(const std::string& command, const std::string& arguments)
{
    return Endpoint().ApiRequest("scan", command, arguments);
}

struct Answer {
    std::string statusLine;
    std::string body;
};

Answer Call(const std::string& command, const std::string& arguments = "")
{
    std::string raw;
    if (!testtls::Exchange(kPort, ApiRequest(command, arguments), raw, kBoundMs)) {
        return Answer{"", "<exchange failed: " + raw.substr(0, 200) + ">"};
    }
    std::size_t lineEnd = raw.find("\r\n");
    std::size_t headEnd = raw.find("\r\n\r\n");
    if (lineEnd == std::string::npos || headEnd == std::string::npos) {
        return Answer{"", "<no answer>"};
    }
    return Answer{raw.substr(0, lineEnd), raw.substr(headEnd + 4)};
}

std::string DecodeToBytes(const std::string& text)
{
    std::string bytes;
    DecodeBase64(text, bytes);
    return bytes;
}

struct DecodedJpeg {
    bool bOk = false;
    int nWidth = 0;
    int nHeight = 0;
    std::vector<unsigned char> pixels;  // RGB, top-down
};

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

DecodedJpeg DecodeJpegAnswer(const std::string& text)
{
    const std::string bytes = DecodeToBytes(text);
    DecodedJpeg result;
    jpeg_decompress_struct cinfo{};
    JpegError error{};
    cinfo.err = jpeg_std_error(&error.mgr);
    error.mgr.error_exit = [](j_common_ptr p) { std::longjmp(reinterpret_cast<JpegError*>(p->err)->jump, 1); };
    if (bytes.empty() || setjmp(error.jump) != 0) {
        jpeg_destroy_decompress(&cinfo);
        return DecodedJpeg();
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    result.nWidth = static_cast<int>(cinfo.output_width);
    result.nHeight = static_cast<int>(cinfo.output_height);
    result.pixels.resize(static_cast<std::size_t>(result.nWidth) * result.nHeight * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        unsigned char* row = result.pixels.data() + static_cast<std::size_t>(cinfo.output_scanline) * result.nWidth * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    result.bOk = true;
    return result;
}

// What "scan" answers for a virtual scanner's first page of that size, depth and resolution:
// the test picture through the same encoder.
std::string TestPictureScanAnswer(int nWidth, int nHeight, int nBitsPerPixel, int nDotsPerInch)
{
    CDIB dib;
    const std::vector<std::uint8_t> page = DrawTestPicture(nWidth, nHeight, nBitsPerPixel, 0, nDotsPerInch);
    HGLOBAL hPage = GlobalAlloc(GMEM_MOVEABLE, page.size());
    std::memcpy(GlobalLock(hPage), page.data(), page.size());
    GlobalUnlock(hPage);
    const bool bLoaded = dib.LoadFromGlobal(hPage);
    GlobalFree(hPage);
    // The session keeps every page in true colour, as it does here.
    CDIB trueColour;
    if (!bLoaded || (nBitsPerPixel != 24 && !ExpandToTrueColor(dib, trueColour))) {
        return "<the test picture did not load>";
    }
    std::unique_ptr<unsigned char[]> file;
    DWORD dwLength = 0;
    (nBitsPerPixel == 24 ? dib : trueColour).BuildFileImage(file, dwLength);
    return EncodeImageForResponse(file.get(), dwLength);
}

class ScanModuleE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Endpoint().Serving()) << "the endpoint did not start";
        SetUiBackend(std::make_unique<CHeadlessBackend>());
        m_pBackend = dynamic_cast<CHeadlessBackend*>(&GetUiBackend());
    }
    void TearDown() override
    {
        if (!Endpoint().External()) {
            Switch().Use(nullptr);
        }
    }

    // The scan module of this test: its own manager copy and sources, and a time limit.
    void UseSources(const std::string& ini, DWORD dwWaitMs = kBoundMs, bool bManagerMissing = false)
    {
        if (Endpoint().External()) {
            // The program's sources are our data source's. Wine's manager lists its sources once
            // per process and the program reads its wait once: each test starts it anew.
            ASSERT_FALSE(bManagerMissing) << "the program always has the machine's manager";
            const std::string folder = ProgramEndpoint::TwainFolder();
            ASSERT_FALSE(folder.empty()) << "ZAVO_E2E_TWAIN is not set";
            ASSERT_TRUE(static_cast<bool>(std::ofstream(folder + "/zavo-twain.ini", std::ios::binary) << ini));
            ASSERT_TRUE(Endpoint().RestartProgram(WaitProfile(dwWaitMs)));
            return;
        }
        m_pFolder = std::make_unique<twaintest::TwainFolder>(ini);
        ScanModuleSettings settings;
        settings.strManagerPath = bManagerMissing ? m_pFolder->MissingPath() : m_pFolder->ManagerPath();
        settings.dwWaitMilliseconds = dwWaitMs;
        Switch().Use(std::make_unique<CZavoModuleScan>(settings));
    }

    // Acquisitions our manager started. The machine's manager has no such count: there the
    // answer alone is checked.
    void ExpectAcquisitions(unsigned nExpected)
    {
        if (!Endpoint().External()) {
            EXPECT_EQ(m_pFolder->Acquisitions(), nExpected);
        }
    }

    // Pages our manager's sources delivered; the machine's manager has no such count (9999).
    unsigned Transfers() const { return Endpoint().External() ? 9999 : m_pFolder->Transfers(); }

    CHeadlessBackend* m_pBackend = nullptr;
    std::unique_ptr<twaintest::TwainFolder> m_pFolder;
};

// The log's entries after byte nOffset, each without its timestamp.
std::vector<std::string> LogEntriesSince(std::size_t nOffset)
{
    const std::string text = ReadWholeFile(Endpoint().LogPath());
    std::vector<std::string> entries;
    for (std::size_t pos = std::min(nOffset, text.size()); pos < text.size();) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        entries.push_back(line.size() >= 21 ? line.substr(21) : line);  // "YYYY-mm-dd-HH:MM:SS: "
        pos = end + 1;
    }
    return entries;
}

std::size_t CountContaining(const std::vector<std::string>& entries, const std::string& part)
{
    return static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), [&](const std::string& entry) {
        return entry.find(part) != std::string::npos;
    }));
}

// Waits, within the bound, for done() to hold.
template <class Done> bool WaitFor(Done done, DWORD dwBoundMs = kBoundMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(dwBoundMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

TEST_F(ScanModuleE2E, ListsTwoSourcesInTheManagersOrder)
{
    UseSources("[Virtual:Office Flatbed]\nWidth=100\n[Virtual:Desk Feeder]\nPages=3\n");
    Answer a = Call("listAvailableDevices");
    EXPECT_EQ(a.statusLine, "HTTP/1.0 200 OK");
    EXPECT_EQ(a.body, "{\"deviceNames\":[\"Office Flatbed\", \"Desk Feeder\"]}");
}

// Product names are the sources' own: whatever bytes they hold, the page receives valid JSON
// that gives the names back.
TEST_F(ScanModuleE2E, DeviceNamesWithQuoteBackslashAndControlCharacterAreValidJson)
{
    UseSources("[Virtual:Say \"cheese\"]\nWidth=100\n[Virtual:C:\\scans\x01\tA4]\nWidth=100\n");
    Answer a = Call("listAvailableDevices");
    EXPECT_EQ(a.statusLine, "HTTP/1.0 200 OK");
    EXPECT_EQ(a.body, "{\"deviceNames\":[\"Say \\\"cheese\\\"\", \"C:\\\\scans\\u0001\\tA4\"]}");
    const char* why = nullptr;
    EXPECT_TRUE(IsValidJson(a.body, &why)) << a.body << ": " << why;
}

TEST_F(ScanModuleE2E, WithoutTheManagerTheListIsEmptyAndTheBoxWasShown)
{
    UseSources("[Virtual:Unreachable]\nWidth=100\n", kBoundMs, true);
    Answer a = Call("listAvailableDevices");
    EXPECT_EQ(a.statusLine, "HTTP/1.0 200 OK");
    EXPECT_EQ(a.body, "{\"deviceNames\":[]}");
    std::vector<CHeadlessBackend::ShownBox> boxes = m_pBackend->GetShownBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].strText, "Unable to load Twain Driver.");
}

TEST_F(ScanModuleE2E, ScanAnswersBase64OfAJpegOfTheReducedPage)
{
    UseSources("[Virtual:Letter Landscape]\nWidth=3300\nHeight=2550\n");
    Answer a = Call("scan");
    EXPECT_EQ(a.statusLine, "HTTP/1.0 200 OK");
    std::string bytes = DecodeToBytes(a.body);
    ASSERT_GE(bytes.size(), 2u) << a.body.substr(0, 200);
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0xD8);
    DecodedJpeg jpeg = DecodeJpegAnswer(a.body);
    ASSERT_TRUE(jpeg.bOk);
    EXPECT_EQ(jpeg.nWidth, 900);
    EXPECT_EQ(jpeg.nHeight, 695);
}

struct NoImageCase {
    const char* name;
    const char* fail;
    bool bEndsAtTheLimit;  // nothing reports the end: the time limit does
};

class ScanModuleNoImageE2E : public ScanModuleE2E, public ::testing::WithParamInterface<NoImageCase> { };

TEST_P(ScanModuleNoImageE2E, EndsWithTheEmptyTextWithinTheLimit)
{
    constexpr DWORD kLimitMs = 2000;
    UseSources(std::string("[Virtual:Trouble]\nWidth=200\nHeight=100\nFail=") + GetParam().fail + "\n", kLimitMs);
    const auto start = std::chrono::steady_clock::now();
    Answer a = Call("scan");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(a.statusLine, "HTTP/1.0 200 OK");
    EXPECT_EQ(a.body, "");
    EXPECT_LT(took, std::chrono::milliseconds(kLimitMs + 3000));
    if (GetParam().bEndsAtTheLimit) {
        EXPECT_GE(took, std::chrono::milliseconds(kLimitMs - 100));
    } else {
        EXPECT_LT(took, std::chrono::milliseconds(kLimitMs)) << "the session reported the end";
    }
}

INSTANTIATE_TEST_SUITE_P(Fail, ScanModuleNoImageE2E,
                         ::testing::Values(NoImageCase{"open", "open", false},
                                           NoImageCase{"transfer", "transfer", false},
                                           NoImageCase{"cancel", "cancel", false}, NoImageCase{"close", "close", false},
                                           NoImageCase{"noimage", "noimage", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The page marker sits at the bottom-right corner: red on a feeder's first page, green on the
// second, blue on the third. 600 x 400 stays unscaled, so the marker is at (551, 351).
void ExpectFirstPage(const Answer& a, const char* what)
{
    DecodedJpeg jpeg = DecodeJpegAnswer(a.body);
    ASSERT_TRUE(jpeg.bOk) << what;
    ASSERT_EQ(jpeg.nWidth, 600) << what;
    const std::size_t at = (static_cast<std::size_t>(351) * jpeg.nWidth + 551) * 3;
    EXPECT_GT(jpeg.pixels[at + 0], 200) << what << ": red";
    EXPECT_LT(jpeg.pixels[at + 1], 60) << what << ": not green";
    EXPECT_LT(jpeg.pixels[at + 2], 60) << what << ": not blue";
}

TEST_F(ScanModuleE2E, AFeedersFurtherPagesDoNotAnswerTheNextScan)
{
    UseSources("[Virtual:Desk Feeder]\nWidth=600\nHeight=400\nPages=3\n");
    ExpectFirstPage(Call("scan"), "first scan");
    ExpectFirstPage(Call("scan"), "second scan");
    EXPECT_EQ(Call("listAvailableDevices").body, "{\"deviceNames\":[\"Desk Feeder\"]}");
}

struct OnePageCase {
    const char* name;
    const char* ini;
};

class ScanOnePageE2E : public ScanModuleE2E, public ::testing::WithParamInterface<OnePageCase> { };

// scan answers one page and ends, however many the source says it has; the next command is
// answered at once.
TEST_P(ScanOnePageE2E, TakesOnePageAndEnds)
{
    UseSources(GetParam().ini);
    ExpectFirstPage(Call("scan"), "the scan");
    if (!Endpoint().External()) {
        EXPECT_EQ(Transfers(), 1u) << "no further page was scanned";
    }
    ExpectAcquisitions(1);
    EXPECT_EQ(Call("listAvailableDevices").body, "{\"deviceNames\":[\"Desk\"]}");
    ExpectFirstPage(Call("scan"), "the next scan");
}

// Endless: a source that ignores the count and reports an unknown number of pages pending
// after each one, as Wine's SANE source does on a flatbed.
INSTANTIATE_TEST_SUITE_P(Sources, ScanOnePageE2E,
                         ::testing::Values(OnePageCase{"Feeder", "[Virtual:Desk]\nWidth=600\nHeight=400\nPages=3\n"},
                                           OnePageCase{"Endless",
                                                       "[Virtual:Desk]\nWidth=600\nHeight=400\nEndless=1\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScanModuleE2E, TwoConcurrentScansAreBothAnswered)
{
    UseSources("[Virtual:Shared Flatbed]\nWidth=600\nHeight=400\n");
    auto first = std::async(std::launch::async, [] { return Call("scan"); });
    auto second = std::async(std::launch::async, [] { return Call("scan"); });
    ASSERT_EQ(first.wait_for(std::chrono::milliseconds(2 * kBoundMs)), std::future_status::ready);
    ASSERT_EQ(second.wait_for(std::chrono::milliseconds(2 * kBoundMs)), std::future_status::ready);
    Answer a = first.get(), b = second.get();
    ExpectFirstPage(a, "first request");
    ExpectFirstPage(b, "second request");
}

// A feeder that reads both sides of five letter pages (8.5 x 11 inches at 100 dpi), with the
// resolutions and modes it offers.
constexpr const char* kDeskFeeder =
    "[Virtual:Desk Feeder]\nWidth=850\nHeight=1100\nResolution=100\nResolutions=100,150,200,1200\n"
    "Modes=color,gray,bw\nFeeder=5\nDuplex=1\n";

// A letter flatbed at 100 dpi in colour that reports neither its resolution nor its pixel type,
// and refuses to have them set, as some drivers do.
constexpr const char* kReportsLittle =
    "[Virtual:Little]\nWidth=850\nHeight=1100\nResolution=100\nUnreported=resolution,mode\n";

struct CapabilitiesCase {
    const char* name;
    const char* ini;
    const char* arguments;
    const char* answer;
};

class ScanCapabilitiesE2E : public ScanModuleE2E, public ::testing::WithParamInterface<CapabilitiesCase> { };

TEST_P(ScanCapabilitiesE2E, AnswersTheDevicesOfferExactly)
{
    UseSources(GetParam().ini);
    Answer a = Call("getDeviceCapabilities", GetParam().arguments);
    EXPECT_EQ(a.statusLine, "HTTP/1.0 200 OK");
    EXPECT_EQ(a.body, GetParam().answer);
    const char* why = nullptr;
    EXPECT_TRUE(IsValidJson(a.body, &why)) << a.body << ": " << why;
}

INSTANTIATE_TEST_SUITE_P(
    Devices, ScanCapabilitiesE2E,
    ::testing::Values(
        CapabilitiesCase{
            "Feeder", kDeskFeeder, "device=Desk+Feeder",
            "{\"device\":\"Desk Feeder\", \"resolutions\":[100, 150, 200, 1200], \"colorModes\":[\"color\", "
            "\"gray\", \"bw\"], \"sources\":[\"flatbed\", \"feeder\"], \"duplex\":true, "
            "\"maxPageSize\":{\"width\":215.9, \"height\":279.4}, \"paperSizes\":[\"a5\", \"letter\"], "
            "\"fullName\":\"Desk Feeder\"}"},
        // Without the key: the default device, a plain A4 colour flatbed.
        CapabilitiesCase{"DefaultFlatbed", "[Virtual:A4 Colour]\nWidth=2480\nHeight=3508\n[Virtual:Other]\nWidth=9\n",
                         "",
                         "{\"device\":\"A4 Colour\", \"resolutions\":[300], \"colorModes\":[\"color\"], "
                         "\"sources\":[\"flatbed\"], \"duplex\":false, \"maxPageSize\":{\"width\":210.0, "
                         "\"height\":297.0}, \"paperSizes\":[\"a4\", \"a5\"], \"fullName\":\"A4 Colour\"}"},
        CapabilitiesCase{"UnknownDevice", kDeskFeeder, "device=Say+%22cheese%22",
                         "{\"error\":\"ZAVO_SCAN_DEVICE_NOT_FOUND\", \"key\":\"device\", \"message\":\"there is no "
                         "device Say \\\"cheese\\\"\"}"},
        // What the source does not report is unknown (null), not an error.
        CapabilitiesCase{"ReportsLittle", kReportsLittle, "",
                         "{\"device\":\"Little\", \"resolutions\":null, \"colorModes\":null, "
                         "\"sources\":[\"flatbed\"], \"duplex\":false, \"maxPageSize\":{\"width\":215.9, "
                         "\"height\":279.4}, \"paperSizes\":[\"a5\", \"letter\"], \"fullName\":\"Little\"}"},
        // A name that is markup comes back as no markup: the answer holds no tag a browser could run.
        CapabilitiesCase{"UnknownDeviceNamedAsAScript", kDeskFeeder, "device=%3Cscript%3Ealert(1)%3C%2Fscript%3E",
                         "{\"error\":\"ZAVO_SCAN_DEVICE_NOT_FOUND\", \"key\":\"device\", \"message\":\"there is no "
                         "device \\u003cscript\\u003ealert(1)\\u003c/script\\u003e\"}"}),
    [](const auto& info) { return std::string(info.param.name); });

struct PageCase {
    const char* name;
    const char* arguments;
    const char* format;
    int nWidth;
    int nHeight;
    int nComponents;
};

class ScanPageE2E : public ScanModuleE2E, public ::testing::WithParamInterface<PageCase> { };

TEST_P(ScanPageE2E, DecodesToTheSizeAndModeAskedFor)
{
    const PageCase& c = GetParam();
    UseSources(kDeskFeeder);
    Answer a = Call("scanWithSettings", c.arguments);
    ASSERT_EQ(scananswer::Member(a.body, "format"), c.format) << a.body.substr(0, 200);
    const std::string bytes = scananswer::Data(a.body);
    scananswer::Picture picture =
        std::string(c.format) == "png" ? scananswer::ReadPng(bytes) : scananswer::ReadJpeg(bytes);
    ASSERT_TRUE(picture.bOk) << a.body.substr(0, 200);
    EXPECT_EQ(picture.nWidth, c.nWidth);
    EXPECT_EQ(picture.nHeight, c.nHeight);
    EXPECT_EQ(picture.nComponents, c.nComponents);
    EXPECT_EQ(scananswer::Member(a.body, "width"), std::to_string(c.nWidth));
    EXPECT_EQ(scananswer::Member(a.body, "height"), std::to_string(c.nHeight));
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ScanPageE2E,
    ::testing::Values(PageCase{"Grey150Dpi", "resolution=150&colorMode=gray", "jpeg", 1275, 1650, 1},
                      PageCase{"ColourFitted", "colorMode=color&maxWidth=400&quality=70", "jpeg", 400, 517, 3},
                      PageCase{"BlackAndWhitePngFromTheFeeder", "colorMode=bw&format=png&source=feeder", "png", 850,
                               1100, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScanModuleE2E, AFiveSheetDuplexFeederGivesOnePdfOfTenPagesEmbeddingTheirJpegs)
{
    UseSources(kDeskFeeder);
    Answer a = Call("scanDocument", "duplex=true&resolution=150&colorMode=gray");
    EXPECT_EQ(scananswer::Member(a.body, "format"), "pdf");
    EXPECT_EQ(scananswer::Member(a.body, "pages"), "10");
    EXPECT_EQ(scananswer::Member(a.body, "stopped"), "<none>");
    const std::string pdf = scananswer::Data(a.body);
    EXPECT_EQ(scananswer::PdfInfo(pdf, "Pages"), "10");
    // 1275 x 1650 pixels at 150 dpi: 8.5 x 11 inches.
    EXPECT_EQ(scananswer::PdfInfo(pdf, "Page size"), "612 x 792 pts (letter)");
    std::string tenJpegs;
    for (int i = 0; i < 10; ++i) tenJpegs += "jpeg\n";
    EXPECT_EQ(scananswer::ImageEncodings(pdf), tenJpegs);
}

TEST_F(ScanModuleE2E, AJamAfterPageThreeAnswersTheThreePagesAndWhy)
{
    UseSources("[Virtual:Jamming Feeder]\nWidth=425\nHeight=550\nResolution=50\nFeeder=5\nJamAfter=3\n");
    Answer a = Call("scanDocument", "source=feeder");
    EXPECT_EQ(scananswer::Member(a.body, "pages"), "3");
    EXPECT_EQ(scananswer::Member(a.body, "stopped"), "paperJam");
    EXPECT_EQ(scananswer::Member(a.body, "message"), "the feeder jammed after page 3");
    EXPECT_EQ(scananswer::PdfInfo(scananswer::Data(a.body), "Pages"), "3");
    ExpectAcquisitions(1);
}

struct RefusalCase {
    const char* name;
    const char* command;
    const char* arguments;
    const char* code;
    const char* key;
};

class ScanRefusalE2E : public ScanModuleE2E, public ::testing::WithParamInterface<RefusalCase> { };

TEST_P(ScanRefusalE2E, IsAnErrorObjectNamingTheKeyAndTheScannerDidNotMove)
{
    const RefusalCase& c = GetParam();
    UseSources(std::string(kDeskFeeder) + "[Virtual:Flatbed]\nWidth=100\nHeight=100\n");
    const std::size_t nLogStart = ReadWholeFile(Endpoint().LogPath()).size();
    Answer a = Call(c.command, c.arguments);
    EXPECT_EQ(scananswer::Member(a.body, "error"), c.code) << a.body;
    // One entry names the command's device and why it failed.
    const std::vector<std::string> entries = LogEntriesSince(nLogStart);
    const std::string device = std::string(c.arguments).find("device=") == 0
                                   ? std::string(c.arguments).substr(7, std::string(c.arguments).find('&') - 7)
                                   : "the default device";
    EXPECT_EQ(CountContaining(entries, std::string(c.code) + " (" + c.key + ") on " + device + ": "), 1u)
        << ::testing::PrintToString(entries);
    EXPECT_EQ(scananswer::Member(a.body, "key"), c.key) << a.body;
    const char* why = nullptr;
    EXPECT_TRUE(IsValidJson(a.body, &why)) << a.body << ": " << why;
    ExpectAcquisitions(0);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ScanRefusalE2E,
    ::testing::Values(
        RefusalCase{"ResolutionNotOffered", "scanWithSettings", "resolution=300", "ZAVO_SCAN_BAD_SETTING",
                    "resolution"},
        RefusalCase{"ResolutionNotANumber", "scanDocument", "resolution=150dpi", "ZAVO_SCAN_BAD_SETTING", "resolution"},
        // Offered, but a letter page in colour at 1200 dpi passes the page bound.
        RefusalCase{"PageTooLarge", "scanDocument", "resolution=1200", "ZAVO_SCAN_BAD_SETTING", "resolution"},
        RefusalCase{"UnknownMode", "scanWithSettings", "colorMode=sepia", "ZAVO_SCAN_BAD_SETTING", "colorMode"},
        RefusalCase{"ModeNotOffered", "scanWithSettings", "device=Flatbed&colorMode=gray", "ZAVO_SCAN_BAD_SETTING",
                    "colorMode"},
        RefusalCase{"NoFeeder", "scanDocument", "device=Flatbed&source=feeder", "ZAVO_SCAN_BAD_SETTING", "source"},
        RefusalCase{"DuplexOnTheFlatbed", "scanWithSettings", "source=flatbed&duplex=true", "ZAVO_SCAN_BAD_SETTING",
                    "duplex"},
        RefusalCase{"QualityOutOfRange", "scanWithSettings", "quality=0", "ZAVO_SCAN_BAD_SETTING", "quality"},
        RefusalCase{"DocumentAsPng", "scanDocument", "format=png", "ZAVO_SCAN_BAD_SETTING", "format"},
        // A document is one PDF: jpeg would answer something other than what was asked for.
        RefusalCase{"DocumentAsJpeg", "scanDocument", "format=jpeg", "ZAVO_SCAN_BAD_SETTING", "format"},
        RefusalCase{"UnknownPaperSize", "scanWithSettings", "paperSize=b5", "ZAVO_SCAN_BAD_SETTING", "paperSize"},
        // The default device is a letter flatbed and feeder: 215.9 x 279.4 mm.
        RefusalCase{"PaperSizePastThePage", "scanDocument", "paperSize=a4", "ZAVO_SCAN_BAD_SETTING", "paperSize"},
        RefusalCase{"AreaOfThreeNumbers", "scanWithSettings", "area=1,2,3", "ZAVO_SCAN_BAD_SETTING", "area"},
        RefusalCase{"AreaWithoutWidth", "scanWithSettings", "area=10,10,0,20", "ZAVO_SCAN_BAD_SETTING", "area"},
        RefusalCase{"AreaPastThePage", "scanWithSettings", "area=100,0,120,50", "ZAVO_SCAN_BAD_SETTING", "area"},
        RefusalCase{"AreaAndPaperSize", "scanWithSettings", "area=0,0,50,50&paperSize=a5", "ZAVO_SCAN_BAD_SETTING",
                    "area"},
        RefusalCase{"TooManyPages", "scanDocument", "pages=101", "ZAVO_SCAN_BAD_SETTING", "pages"},
        RefusalCase{"UnknownDevice", "scanDocument", "device=Nowhere", "ZAVO_SCAN_DEVICE_NOT_FOUND", "device"}),
    [](const auto& info) { return std::string(info.param.name); });

// Settings belong to the request that asked for them: "scan" answers the same bytes before and
// after a scan at other settings, and those of the encoding of its own test page.
TEST_F(ScanModuleE2E, ScanAnswersTheSameBytesAroundAScanWithOtherSettings)
{
    UseSources(kDeskFeeder);
    const std::string before = Call("scan").body;
    EXPECT_EQ(scananswer::Member(Call("scanWithSettings", "resolution=200&colorMode=bw").body, "width"), "1700");
    EXPECT_EQ(Call("scan").body, before);
    EXPECT_EQ(before, TestPictureScanAnswer(850, 1100, 24, 100));
}

// A command and its arguments, named.
struct CommandCase {
    const char* name;
    const char* command;
    const char* arguments;
};

class ScanLeftToTheSourceE2E : public ScanModuleE2E, public ::testing::WithParamInterface<CommandCase> { };

// Settings the source does not report are left to it: the page comes at its own (colour,
// 100 dpi: 850 x 1100), and the answer says so by its size.
TEST_P(ScanLeftToTheSourceE2E, ScansAtTheSourcesOwnSettings)
{
    const CommandCase& c = GetParam();
    UseSources(kReportsLittle);
    Answer a = Call(c.command, c.arguments);
    if (std::string(c.command) == "scanDocument") {
        EXPECT_EQ(scananswer::Member(a.body, "format"), "pdf") << a.body.substr(0, 200);
        EXPECT_EQ(scananswer::Member(a.body, "pages"), "1") << a.body.substr(0, 200);
        return;
    }
    ASSERT_EQ(scananswer::Member(a.body, "format"), "jpeg") << a.body.substr(0, 200);
    scananswer::Picture picture = scananswer::ReadJpeg(scananswer::Data(a.body));
    ASSERT_TRUE(picture.bOk);
    EXPECT_EQ(picture.nWidth, 850);
    EXPECT_EQ(picture.nHeight, 1100);
    EXPECT_EQ(picture.nComponents, 3);
    EXPECT_EQ(scananswer::Member(a.body, "width"), "850");
}

INSTANTIATE_TEST_SUITE_P(Settings, ScanLeftToTheSourceE2E,
                         ::testing::Values(CommandCase{"Nothing", "scanWithSettings", "maxWidth=900&maxHeight=1100"},
                                           CommandCase{"Resolution", "scanWithSettings",
                                                       "resolution=200&maxWidth=900&maxHeight=1100"},
                                           CommandCase{"Grey", "scanWithSettings", "colorMode=gray&maxWidth=900"},
                                           CommandCase{"Document", "scanDocument", "resolution=150&pages=1"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A device that fails answers an error object, within the time limit when nothing reports the end.
class ScanFailureE2E : public ScanModuleE2E, public ::testing::WithParamInterface<NoImageCase> { };

TEST_P(ScanFailureE2E, AnswersTheFailedObjectWithinTheLimit)
{
    constexpr DWORD kLimitMs = 2000;
    UseSources(std::string("[Virtual:Trouble]\nWidth=200\nHeight=100\nFeeder=2\nFail=") + GetParam().fail + "\n",
               kLimitMs);
    for (const char* command : {"scanWithSettings", "scanDocument"}) {
        const auto start = std::chrono::steady_clock::now();
        Answer a = Call(command, "resolution=300");
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kLimitMs + 3000)) << command;
        EXPECT_EQ(scananswer::Member(a.body, "error"), "ZAVO_SCAN_FAILED") << command << ": " << a.body;
        const char* why = nullptr;
        EXPECT_TRUE(IsValidJson(a.body, &why)) << a.body << ": " << why;
    }
}

INSTANTIATE_TEST_SUITE_P(Fail, ScanFailureE2E,
                         ::testing::Values(NoImageCase{"open", "open", false},
                                           NoImageCase{"transfer", "transfer", false},
                                           NoImageCase{"noimage", "noimage", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// An A4 page at 600 dpi is the pixel bound of a page, in every mode: a line-art page does not
// pass it by being small in bytes.
constexpr const char* kA4At600 = "[Virtual:A4 Fine]\nWidth=4960\nHeight=7016\nResolution=600\n"
                                 "Resolutions=150,600,2400\nModes=color,gray,bw\n";

struct PixelBoundCase {
    const char* name;
    const char* ini;
    const char* arguments;
    const char* message;  // of the refusal; null: the page is scanned
};

class ScanPixelBoundE2E : public ScanModuleE2E, public ::testing::WithParamInterface<PixelBoundCase> { };

TEST_P(ScanPixelBoundE2E, RefusesPagesPastTheBoundBeforeTheScannerMoves)
{
    const PixelBoundCase& c = GetParam();
    UseSources(c.ini);
    Answer a = Call("scanWithSettings", c.arguments);
    if (c.message == nullptr) {
        EXPECT_EQ(scananswer::Member(a.body, "width"), "100") << a.body.substr(0, 200);
        ExpectAcquisitions(1);
        return;
    }
    EXPECT_EQ(scananswer::Member(a.body, "error"), "ZAVO_SCAN_BAD_SETTING") << a.body;
    EXPECT_EQ(scananswer::Member(a.body, "key"), "resolution") << a.body;
    EXPECT_EQ(scananswer::Member(a.body, "message"), c.message) << a.body;
    ExpectAcquisitions(0);
}

INSTANTIATE_TEST_SUITE_P(
    Pixels, ScanPixelBoundE2E,
    ::testing::Values(
        PixelBoundCase{"LineArtAt2400Dpi", kA4At600, "resolution=2400&colorMode=bw&maxWidth=100",
                       "resolution 2400 in bw makes a page of 557 million pixels, more than an A4 page at 600 dpi "
                       "(35 million)"},
        PixelBoundCase{"ColourA4At600Dpi", kA4At600, "resolution=600&colorMode=color&maxWidth=100", nullptr},
        // 3 % wider than A4: 4.5 MB of line art, past the bound all the same.
        PixelBoundCase{"LineArtJustPastA4", "[Virtual:Wide]\nWidth=5110\nHeight=7016\nResolution=600\nModes=bw\n",
                       "colorMode=bw&maxWidth=100",
                       "resolution 600 in bw makes a page of 36 million pixels, more than an A4 page at 600 dpi "
                       "(35 million)"}),
    [](const auto& info) { return std::string(info.param.name); });

// The page's size and frame on a flatbed of 216 x 297 mm (5102 x 7016 pixels at 600 dpi): its
// whole platen in colour at 600 dpi passes the pixel bound, A4 on it does not; an area is scanned
// to the pixel at the resolution.
constexpr const char* kPlaten600 =
    "[Virtual:Platen]\nWidth=5102\nHeight=7016\nResolution=600\nResolutions=300,600\nModes=color,gray\n";

struct AreaCase {
    const char* name;
    const char* arguments;
    int nWidth;
    int nHeight;
};

class ScanAreaE2E : public ScanModuleE2E, public ::testing::WithParamInterface<AreaCase> { };

TEST_P(ScanAreaE2E, ScansTheFrameAskedForToThePixel)
{
    const AreaCase& c = GetParam();
    UseSources(kPlaten600);
    Answer a = Call("scanWithSettings", c.arguments);
    EXPECT_EQ(scananswer::Member(a.body, "width"), std::to_string(c.nWidth)) << a.body.substr(0, 200);
    EXPECT_EQ(scananswer::Member(a.body, "height"), std::to_string(c.nHeight));
    const scananswer::Picture picture = scananswer::ReadJpeg(scananswer::Data(a.body));
    EXPECT_EQ(picture.nWidth, c.nWidth);
    EXPECT_EQ(picture.nHeight, c.nHeight);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, ScanAreaE2E,
    ::testing::Values(AreaCase{"A4InColourAt600Dpi", "resolution=600&colorMode=color&paperSize=a4", 4961, 7016},
                      AreaCase{"A5At300Dpi", "resolution=300&colorMode=gray&paperSize=a5", 1748, 2480},
                      AreaCase{"TheWholePlatenAt300Dpi", "resolution=300&paperSize=max", 2551, 3508},
                      AreaCase{"AnAreaAt300Dpi", "resolution=300&colorMode=gray&area=10,20,50,30", 591, 354},
                      AreaCase{"AnAreaInTenthsOfMillimetres", "resolution=300&colorMode=gray&area=0.5,0,25.4,12.7", 300,
                               150}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScanModuleE2E, ThePlatenInColourAt600DpiIsRefusedAndItsCapabilitiesListThePaperSizesThatFit)
{
    UseSources(kPlaten600);
    Answer a = Call("scanWithSettings", "resolution=600&colorMode=color");
    EXPECT_EQ(scananswer::Member(a.body, "key"), "resolution") << a.body;
    a = Call("scanWithSettings", "paperSize=legal");
    EXPECT_EQ(scananswer::Member(a.body, "key"), "paperSize") << a.body;
    EXPECT_EQ(scananswer::Member(a.body, "message"),
              "paperSize legal is larger than the largest page of Platen (216 x 297 mm)");
    ExpectAcquisitions(0);
    a = Call("getDeviceCapabilities", "");
    EXPECT_NE(a.body.find("\"paperSizes\":[\"a4\", \"a5\", \"letter\"]"), std::string::npos) << a.body;
}

// Two scans of one device at once: the second waits its turn, and each answers its own settings.
TEST_F(ScanModuleE2E, TwoConcurrentScansOfOneDeviceAnswerInTurn)
{
    UseSources("[Virtual:Slow Flatbed]\nWidth=850\nHeight=1100\nResolution=100\nModes=color,gray\nPageDelay=300\n");
    auto colour =
        std::async(std::launch::async, [] { return Call("scanWithSettings", "colorMode=color&maxWidth=200"); });
    auto grey = std::async(std::launch::async, [] { return Call("scanWithSettings", "colorMode=gray&maxWidth=100"); });
    ASSERT_EQ(colour.wait_for(std::chrono::milliseconds(2 * kBoundMs)), std::future_status::ready);
    ASSERT_EQ(grey.wait_for(std::chrono::milliseconds(2 * kBoundMs)), std::future_status::ready);
    for (const auto& [answer, nWidth, nComponents] :
         {std::tuple{colour.get(), 200, 3}, std::tuple{grey.get(), 100, 1}}) {
        const scananswer::Picture picture = scananswer::ReadJpeg(scananswer::Data(answer.body));
        ASSERT_TRUE(picture.bOk) << answer.body.substr(0, 200);
        EXPECT_EQ(picture.nWidth, nWidth);
        EXPECT_EQ(picture.nComponents, nComponents);
    }
    ExpectAcquisitions(2);
}

class ScanQueuedE2E : public ScanModuleE2E, public ::testing::WithParamInterface<CommandCase> { };

// A command queued behind a scan whose driver does not return answers within its own limit,
// counted from its arrival: it does not wait for the hung one's limit first.
TEST_P(ScanQueuedE2E, BehindAHungScanAnswersWithinItsOwnLimit)
{
    if (Endpoint().External()) {
        GTEST_SKIP() << "the machine's manager has no count of acquisitions to see the scan start by";
    }
    constexpr DWORD kLimitMs = 3000;
    UseSources("[Virtual:Stuck]\nWidth=8\nHeight=8\nPageDelay=10000\n", kLimitMs);
    auto hung = std::async(std::launch::async, [] { return Call("scan"); });
    ASSERT_TRUE(WaitFor([&] { return m_pFolder->Acquisitions() >= 1; })) << "the scan did not start";
    const auto asked = std::chrono::steady_clock::now();
    Answer a = Call(GetParam().command, GetParam().arguments);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(kLimitMs + 1500));
    EXPECT_EQ(a.statusLine, "HTTP/1.0 200 OK");
    const char* why = nullptr;
    EXPECT_TRUE(a.body.empty() || IsValidJson(a.body, &why)) << a.body << ": " << why;
    EXPECT_EQ(hung.get().body, "");
}

INSTANTIATE_TEST_SUITE_P(Commands, ScanQueuedE2E,
                         ::testing::Values(CommandCase{"Listing", "listAvailableDevices", ""},
                                           CommandCase{"Scan", "scan", ""},
                                           CommandCase{"Settings", "scanWithSettings", "resolution=300"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct LeavingCase {
    const char* name;
    bool bCloseNotify;  // the client ends its TLS session first; its alert stays unread
};

class ScanClientGoneE2E : public ScanModuleE2E, public ::testing::WithParamInterface<LeavingCase> { };

TEST_P(ScanClientGoneE2E, CancelsTheScanLogsItOnceAndTheNextScanWorks)
{
    // Twenty sheets of a fifth of a second each: four seconds if nothing stopped them.
    UseSources("[Virtual:Slow Feeder]\nWidth=425\nHeight=550\nResolution=50\nFeeder=20\nPageDelay=200\n");
    const std::size_t nLogStart = ReadWholeFile(Endpoint().LogPath()).size();
    {
        testtls::CTlsClient client;
        ASSERT_TRUE(client.Connect(kPort));
        ASSERT_TRUE(client.Send(ApiRequest("scanDocument", "source=feeder")));
        ASSERT_TRUE(WaitFor([&] { return Transfers() >= 1; })) << "the scan did not start";
        if (GetParam().bCloseNotify) {
            SSL_shutdown(client.GetSSL());
        }
        client.Close();
    }
    constexpr const char* kCancelled = "The scan was cancelled: the client closed its connection";
    ASSERT_TRUE(WaitFor([&] { return CountContaining(LogEntriesSince(nLogStart), kCancelled) > 0; }));

    Answer next = Call("scanWithSettings", "source=feeder&maxWidth=100");
    EXPECT_EQ(scananswer::Member(next.body, "width"), "100") << next.body.substr(0, 200);
    ExpectAcquisitions(2);
    if (!Endpoint().External()) {
        // The cancelled document's feeder stopped within a page or two of the close.
        EXPECT_LT(Transfers(), 10u);
    }
    const std::vector<std::string> entries = LogEntriesSince(nLogStart);
    EXPECT_EQ(CountContaining(entries, kCancelled), 1u);
    // The access line of the document says nothing was sent; the next scan's says what was.
    EXPECT_EQ(CountContaining(entries, "\" 499 0"), 1u);
    EXPECT_EQ(CountContaining(entries, "\" 200 "), 1u);
}

INSTANTIATE_TEST_SUITE_P(Leaving, ScanClientGoneE2E,
                         ::testing::Values(LeavingCase{"ClosesTheSocket", false},
                                           LeavingCase{"EndsTlsThenCloses", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// zavo.exe under Wine with both of the machine's managers: our virtual source in the prefix's
// twain_64 for the 64-bit one, its i686 build in twain_32 for the 32-bit one through
// zavo-scan32.exe (ZAVO_E2E_TWAIN32 names that folder; scripts/windows/suites.sh runs these
// cases alone with it). The two sides' sources differ in size and depth, so a page from the wrong
// side shows; "Zavo Shared" is on both and is the 64-bit one's.
constexpr const char* kSide64 = "[Sources]\nDefault=Zavo Wide\n"
                                "[Virtual:Zavo Wide]\nWidth=600\nHeight=400\nResolution=50\n"
                                "[Virtual:Zavo Shared]\nWidth=300\nHeight=200\nResolution=50\n";
constexpr const char* kSide32 = "[Sources]\nDefault=Zavo Tall\n"
                                "[Virtual:Zavo Tall]\nWidth=200\nHeight=500\nResolution=50\nBitsPerPixel=8\n"
                                "[Virtual:Zavo Shared]\nWidth=100\nHeight=100\nResolution=50\n";

class ScanBothManagersE2E : public ScanModuleE2E {
protected:
    void SetUp() override
    {
        if (!Endpoint().External() || ProgramEndpoint::Twain32Folder().empty()) {
            GTEST_SKIP() << "needs zavo.exe with the 32-bit manager's folder (ZAVO_E2E_TWAIN32)";
        }
        ScanModuleE2E::SetUp();
    }

    // The 32-bit side's sources, then the 64-bit side's, which starts zavo.exe anew.
    void UseBothSides(const std::string& ini64, const std::string& ini32)
    {
        const std::string folder = ProgramEndpoint::Twain32Folder();
        ASSERT_TRUE(static_cast<bool>(std::ofstream(folder + "/zavo-twain.ini", std::ios::binary) << ini32));
        UseSources(ini64);
    }
};

TEST_F(ScanBothManagersE2E, ListsTheSourcesOfBothManagersEachOnce)
{
    UseBothSides(kSide64, kSide32);
    EXPECT_EQ(Call("listAvailableDevices").body, "{\"deviceNames\":[\"Zavo Wide\", \"Zavo Shared\", \"Zavo Tall\"]}");
    const Answer shared = Call("scanWithSettings", "device=Zavo+Shared");
    EXPECT_EQ(scananswer::Member(shared.body, "width"), "300") << shared.body.substr(0, 200);
    EXPECT_EQ(scananswer::Member(shared.body, "height"), "200");
}

// scan takes the 64-bit manager's default source, and the 32-bit one's when the 64-bit manager
// has none: each answers its own picture byte for byte.
TEST_F(ScanBothManagersE2E, ScanTakesThe64BitDefaultElseThe32BitOne)
{
    UseBothSides(kSide64, kSide32);
    EXPECT_EQ(Call("scan").body, TestPictureScanAnswer(600, 400, 24, 50));
    UseBothSides("", kSide32);
    EXPECT_EQ(Call("listAvailableDevices").body, "{\"deviceNames\":[\"Zavo Tall\", \"Zavo Shared\"]}");
    EXPECT_EQ(Call("scan").body, TestPictureScanAnswer(200, 500, 8, 50));
}

struct SideCase {
    const char* name;
    const char* device;  // form-encoded
    const char* colorMode;
    int nWidth;
    int nHeight;
    int nComponents;
    const char* pageSize;  // pdfinfo's, at 72 points an inch
};

class ScanBothManagersSideE2E : public ScanBothManagersE2E, public ::testing::WithParamInterface<SideCase> { };

// scanWithSettings and scanDocument on a source of either side, with both installed.
TEST_P(ScanBothManagersSideE2E, SettingsAndDocumentsComeFromThatSidesSource)
{
    const SideCase& c = GetParam();
    UseBothSides(kSide64, kSide32);
    const std::string settings = std::string("device=") + c.device + "&resolution=50&colorMode=" + c.colorMode;
    const Answer page = Call("scanWithSettings", settings);
    const scananswer::Picture picture = scananswer::ReadJpeg(scananswer::Data(page.body));
    ASSERT_TRUE(picture.bOk) << page.body.substr(0, 300);
    EXPECT_EQ(picture.nWidth, c.nWidth);
    EXPECT_EQ(picture.nHeight, c.nHeight);
    EXPECT_EQ(picture.nComponents, c.nComponents);

    const Answer document = Call("scanDocument", settings);
    EXPECT_EQ(scananswer::Member(document.body, "pages"), "1") << document.body.substr(0, 300);
    const std::string pdf = scananswer::Data(document.body);
    EXPECT_EQ(scananswer::PdfInfo(pdf, "Page size").rfind(c.pageSize, 0), 0u) << scananswer::PdfInfo(pdf, "Page size");
}

INSTANTIATE_TEST_SUITE_P(Sides, ScanBothManagersSideE2E,
                         ::testing::Values(SideCase{"Side64", "Zavo+Wide", "color", 600, 400, 3, "864 x 576 pts"},
                                           SideCase{"Side32", "Zavo+Tall", "gray", 200, 500, 1, "288 x 720 pts"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
