// zavo.exe and the tools as Windows sees their files: their subsystem; each carries the tray icon's image, the version
// that --version prints and a manifest. Read from the built files beside this suite with the
// system's own resource and version calls, and a small reader of the image header.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr DWORD kProgramMs = 60000;

std::wstring BinFolder()
{
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

std::string ReadFile(const std::wstring& path)
{
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

template <typename T> T At(const std::string& bytes, std::size_t offset)
{
    T value{};
    if (offset + sizeof value <= bytes.size()) {
        std::memcpy(&value, bytes.data() + offset, sizeof value);
    }
    return value;
}

// The optional header's Subsystem field: 2 a windowed program, 3 a console one; 0 when the file
// is no image.
unsigned Subsystem(const std::wstring& path)
{
    const std::string image = ReadFile(path);
    const auto peOffset = At<std::uint32_t>(image, 0x3C);
    if (image.compare(0, 2, "MZ") != 0 || image.compare(peOffset, 4, std::string("PE\0\0", 4)) != 0) {
        return 0;
    }
    // Signature, then the 20-byte file header; Subsystem lies 68 bytes into the optional header.
    return At<std::uint16_t>(image, peOffset + 4 + 20 + 68);
}

std::wstring VersionString(const std::wstring& path, const wchar_t* pszName)
{
    DWORD dwIgnored = 0;
    const DWORD cb = ::GetFileVersionInfoSizeW(path.c_str(), &dwIgnored);
    std::vector<char> block(cb);
    if (cb == 0 || !::GetFileVersionInfoW(path.c_str(), 0, cb, block.data())) {
        return L"";
    }
    void* pValue = nullptr;
    UINT cch = 0;
    const std::wstring sub = std::wstring(L"\\StringFileInfo\\080004B0\\") + pszName;
    if (!::VerQueryValueW(block.data(), sub.c_str(), &pValue, &cch) || cch == 0) {
        return L"";
    }
    return std::wstring(static_cast<const wchar_t*>(pValue));
}

// What the program writes to its standard output, through a pipe, with its exit status.
bool RunProgram(const std::wstring& commandLine, std::string& output, DWORD& dwStatus)
{
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE hRead = nullptr;
    HANDLE hWrite = nullptr;
    if (!::CreatePipe(&hRead, &hWrite, &sa, 0)) {
        return false;
    }
    ::SetHandleInformation(hRead, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = hWrite;
    si.hStdError = hWrite;
    PROCESS_INFORMATION pi{};
    std::wstring line = commandLine;
    const bool bStarted =
        ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi) != FALSE;
    ::CloseHandle(hWrite);
    if (bStarted) {
        char buffer[512];
        DWORD cb = 0;
        while (::ReadFile(hRead, buffer, sizeof buffer, &cb, nullptr) && cb > 0) {
            output.append(buffer, cb);
        }
        if (::WaitForSingleObject(pi.hProcess, kProgramMs) != WAIT_OBJECT_0) {
            ::TerminateProcess(pi.hProcess, 1);
        }
        ::GetExitCodeProcess(pi.hProcess, &dwStatus);
        ::CloseHandle(pi.hThread);
        ::CloseHandle(pi.hProcess);
    }
    ::CloseHandle(hRead);
    return bStarted;
}

struct Program {
    const char* name;
    const wchar_t* file;
    unsigned subsystem;
    const wchar_t* description;
};

const Program kPrograms[] = {
    // A console program until the Windows suites can end a windowed one (app/CMakeLists.txt).
    {"Zavo", L"zavo.exe", IMAGE_SUBSYSTEM_WINDOWS_CUI, L"Ledgro Desktop Client"},
    {"ZavoCert", L"zavo-cert.exe", IMAGE_SUBSYSTEM_WINDOWS_CUI, L"Zavo certificate tool"},
    {"ZavoToken", L"zavo-token.exe", IMAGE_SUBSYSTEM_WINDOWS_CUI, L"Zavo client token tool"},
};

class ProgramImage : public testing::TestWithParam<Program> { };

TEST_P(ProgramImage, HasItsSubsystemAndVersion)
{
    const Program& p = GetParam();
    const std::wstring path = BinFolder() + p.file;
    EXPECT_EQ(Subsystem(path), p.subsystem);
    EXPECT_EQ(VersionString(path, L"FileDescription"), p.description);
    EXPECT_EQ(VersionString(path, L"OriginalFilename"), p.file);
    EXPECT_EQ(VersionString(path, L"CompanyName"), L"Ledgro");
    EXPECT_EQ(VersionString(path, L"ProductVersion"), VersionString(BinFolder() + L"zavo.exe", L"ProductVersion"));
}

// Explorer's icon is the first icon group: the tray icon's images, the same sizes and depths.
TEST_P(ProgramImage, CarriesTheTrayIconAndTheManifest)
{
    const Program& p = GetParam();
    HMODULE h = ::LoadLibraryExW((BinFolder() + p.file).c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(h, nullptr);
    HRSRC hGroup = ::FindResourceW(h, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14));
    ASSERT_NE(hGroup, nullptr);
    const std::string group(static_cast<const char*>(::LockResource(::LoadResource(h, hGroup))),
                            ::SizeofResource(h, hGroup));
    const std::string ico = ReadFile(ZAVO_TEST_TRAY_ICON);
    const auto count = At<std::uint16_t>(ico, 4);
    ASSERT_GT(count, 0);
    ASSERT_EQ(At<std::uint16_t>(group, 4), count);
    for (std::size_t i = 0; i < count; ++i) {
        // An entry: width, height, colours, reserved, planes, bit count, size (the same in both
        // forms), then the file's offset where the group has the image's identifier.
        EXPECT_EQ(group.substr(6 + i * 14, 12), ico.substr(6 + i * 16, 12)) << "image " << i;
    }
    HRSRC hManifest = ::FindResourceW(h, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(hManifest, nullptr);
    const std::string manifest(static_cast<const char*>(::LockResource(::LoadResource(h, hManifest))),
                               ::SizeofResource(h, hManifest));
    EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
    EXPECT_NE(manifest.find("PerMonitorV2"), std::string::npos);
    EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls"), std::string::npos);
    EXPECT_NE(manifest.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"), std::string::npos);  // 10 and 11
    ::FreeLibrary(h);
}

INSTANTIATE_TEST_SUITE_P(Windows, ProgramImage, testing::ValuesIn(kPrograms),
                         [](const testing::TestParamInfo<Program>& i) { return std::string(i.param.name); });

// One version: what the file's version resource says is what the program prints.
TEST(ProgramVersion, VersionTextIsTheResourcesProductVersion)
{
    const std::wstring zavo = BinFolder() + L"zavo.exe";
    const std::wstring version = VersionString(zavo, L"ProductVersion");
    ASSERT_FALSE(version.empty());
    std::string output;
    DWORD dwStatus = 1;
    ASSERT_TRUE(RunProgram(L"\"" + zavo + L"\" --version", output, dwStatus));
    EXPECT_EQ(dwStatus, 0u);
    output.erase(std::remove(output.begin(), output.end(), '\r'), output.end());  // the runtime's text mode
    EXPECT_EQ(output, "zavo " + std::string(version.begin(), version.end()) + "\n");
}
}  // namespace
