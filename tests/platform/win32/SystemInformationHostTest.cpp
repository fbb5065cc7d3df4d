/*
 * Reads the version, the architecture and registry values through the host object, and compares
 * them with what Wine's fresh prefix reports or with what the fixture has just written. For the
 * version, the caller sets the record's size first, and that size selects the basic or the
 * extended form. For a registry value, cbData carries the buffer's room in and the value's size
 * out.
 */
#include "platform/SystemInformationHost.h"

#include "tests/platform/win32/MachineKeyFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Wine's fresh prefix is Windows 7 SP1 on x86-64; the test step makes one for every run.
TEST(WindowsHost, TheExtendedVersionRecordIsWindows7ServicePack1Workstation)
{
    CHostSystemInformation host;
    OSVERSIONINFOEXA osvi;
    osvi.dwOSVersionInfoSize = kOsVersionInfoExSize;
    ASSERT_TRUE(host.GetVersionEx(osvi));
    EXPECT_EQ(osvi.dwOSVersionInfoSize, kOsVersionInfoExSize);
    EXPECT_EQ(osvi.dwPlatformId, VER_PLATFORM_WIN32_NT);
    EXPECT_EQ(osvi.dwMajorVersion, 6u);
    EXPECT_EQ(osvi.dwMinorVersion, 1u);
    EXPECT_EQ(osvi.dwBuildNumber, 7601u);
    EXPECT_STREQ(osvi.szCSDVersion, "Service Pack 1");
    EXPECT_EQ(osvi.wServicePackMajor, 1);
    EXPECT_EQ(osvi.wServicePackMinor, 0);
    EXPECT_EQ(osvi.wProductType, VER_NT_WORKSTATION);
}

TEST(WindowsHost, TheBasicRecordLeavesTheExtendedPartAndOtherSizesAreRefused)
{
    CHostSystemInformation host;
    OSVERSIONINFOEXA osvi;
    osvi.dwOSVersionInfoSize = kOsVersionInfoSize;
    // A marker: the 0 expected below shows that the call resets this field and does not keep what
    // the caller had there.
    osvi.wServicePackMajor = 77;
    ASSERT_TRUE(host.GetVersionEx(osvi));
    EXPECT_EQ(osvi.dwBuildNumber, 7601u);
    EXPECT_STREQ(osvi.szCSDVersion, "Service Pack 1");
    EXPECT_EQ(osvi.wServicePackMajor, 0);  // not part of the basic record
    // The basic record has 5 * 4 + 128 = 148 bytes, the extended one 8 more, 156. 147 and 157 miss
    // these by one; 276 is the basic record with UTF-16 text, 20 + 256.
    for (DWORD dwSize : {0ul, 147ul, 157ul, 276ul}) {
        OSVERSIONINFOEXA other;
        other.dwOSVersionInfoSize = dwSize;
        EXPECT_FALSE(host.GetVersionEx(other)) << dwSize;
    }
}

TEST(WindowsHost, TheNativeArchitectureIsAmd64)
{
    CHostSystemInformation host;
    SYSTEM_INFO si;
    host.GetNativeSystemInfo(si);
    EXPECT_EQ(si.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
}

// Values written with the system's calls, read back through the host as the module reads them.
class WindowsHostRegistry : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test's body from running, so no test goes on without
        // its key.
        ASSERT_FALSE(key.Path().empty());
        ASSERT_TRUE(key.SetDword("Install", 1));
        ASSERT_TRUE(key.SetText("Version", "4.0.30319"));
        ASSERT_TRUE(key.SetText("Name", "Gr\xC3\xBC\xC3\x9F"
                                        "e"));  // "Grüße": UTF-16 in the registry
        // The length is given because the zero in the middle would end a C string after one byte.
        ASSERT_TRUE(key.SetBinary("Blob", std::string("\x01\x00\xFF", 3)));
    }
    // A member, so each test has a fresh key that is deleted when the test ends.
    TestMachineKey key;
    CHostSystemInformation host;
};

struct ValueCase {
    const char* pszName;
    DWORD dwType;
    // A std::string, so that zeros inside the value and at its end are compared too.
    std::string bytes;
};

TEST_F(WindowsHostRegistry, ValuesComeBackWithTheirTypesAndBytes)
{
    // Text is expected as UTF-8 with its terminator: "Grüße" takes 7 bytes and a zero, 8 in all,
    // where the registry holds 6 UTF-16 units, 12 bytes.
    const ValueCase cases[] = {
        {"Install", REG_DWORD, std::string("\x01\x00\x00\x00", 4)},
        {"Version", REG_SZ, std::string("4.0.30319\0", 10)},
        {"name", REG_SZ,
         std::string("Gr\xC3\xBC\xC3\x9F"
                     "e\0",
                     8)},  // names ignore case
        {"Blob", REG_BINARY, std::string("\x01\x00\xFF", 3)},
    };
    for (const ValueCase& c : cases) {
        unsigned char data[64] = {};
        DWORD dwType = 0;
        // Set anew for each case, because the call overwrites it with the value's size.
        DWORD cbData = sizeof data;
        ASSERT_EQ(host.RegQueryValue("HKEY_LOCAL_MACHINE\\" + key.Path(), c.pszName, dwType, data, cbData),
                  ERROR_SUCCESS)
            << c.pszName;
        EXPECT_EQ(dwType, c.dwType) << c.pszName;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), cbData), c.bytes) << c.pszName;
    }
}

TEST_F(WindowsHostRegistry, TooLittleRoomTellsTheSizeAndMissingOnesAreNotFound)
{
    unsigned char data[4] = {};
    DWORD dwType = 0;
    DWORD cbData = sizeof data;
    // 4 bytes cannot hold "4.0.30319" and its zero, so the call reports the 10 it needs, counted
    // in UTF-8.
    EXPECT_EQ(host.RegQueryValue(key.Path(), "Version", dwType, data, cbData), ERROR_MORE_DATA);
    EXPECT_EQ(cbData, 10u);
    // Back to 4: the call above left 10 here, more than data can hold.
    cbData = sizeof data;
    EXPECT_EQ(host.RegQueryValue(key.Path(), "NoSuchValue", dwType, data, cbData), ERROR_FILE_NOT_FOUND);
    cbData = sizeof data;
    EXPECT_EQ(host.RegQueryValue(key.Path() + "\\NoSuchKey", "Install", dwType, data, cbData), ERROR_FILE_NOT_FOUND);

    EXPECT_TRUE(host.RegKeyExists(key.Path()));
    // The root may be given as HKLM, in full as in the test above, or left out, and a backslash at
    // the end does no harm.
    EXPECT_TRUE(host.RegKeyExists("HKLM\\" + key.Path() + "\\"));
    EXPECT_FALSE(host.RegKeyExists(key.Path() + "\\NoSuchKey"));
}

}  // namespace
