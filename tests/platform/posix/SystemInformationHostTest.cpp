/*
 * Checks what CHostSystemInformation answers where there is no Windows to ask. Version and metrics
 * calls report nothing, the processor architecture is derived from the machine name, and registry
 * queries are served from a registry file. That file is either passed to the constructor or named
 * by the environment.
 */
#include "platform/SystemInformationHost.h"

#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {
TEST(HostSystemInformation, HasNoWindowsVersionData)
{
    TempDir dir;
    // The directory is new, so the file cannot exist and the result below must be Missing.
    CHostSystemInformation host(dir.Path() + "/absent.ini");
    for (DWORD size : {kOsVersionInfoExSize, kOsVersionInfoSize}) {
        OSVERSIONINFOEXA osvi;
        // The caller states which form of the structure it passes before the call; both sizes must
        // fail and leave the major version zero.
        osvi.dwOSVersionInfoSize = size;
        EXPECT_FALSE(host.GetVersionEx(osvi));
        EXPECT_EQ(osvi.dwMajorVersion, 0u);
    }
    for (int metric : {SM_SERVERR2, SM_TABLETPC, SM_MEDIACENTER}) {
        EXPECT_EQ(host.GetSystemMetrics(metric), 0);
    }
    EXPECT_EQ(host.GetRegistryFileResult(), RegistryFileResult::Missing);
    EXPECT_FALSE(host.RegKeyExists("SOFTWARE\\Microsoft"));
}

TEST(HostSystemInformation, ArchitectureFromTheMachineName)
{
    // Names outside the known families, the empty one included, map to unknown rather than to a
    // guess.
    const std::pair<const char*, std::uint16_t> rows[] = {
        {"x86_64", PROCESSOR_ARCHITECTURE_AMD64},  {"i686", PROCESSOR_ARCHITECTURE_INTEL},
        {"aarch64", PROCESSOR_ARCHITECTURE_ARM64}, {"armv7l", PROCESSOR_ARCHITECTURE_ARM},
        {"ia64", PROCESSOR_ARCHITECTURE_IA64},     {"riscv64", PROCESSOR_ARCHITECTURE_UNKNOWN},
        {"", PROCESSOR_ARCHITECTURE_UNKNOWN},
    };
    for (const auto& [machine, architecture] : rows) {
        EXPECT_EQ(CHostSystemInformation::ArchitectureFromMachine(machine), architecture) << machine;
    }
#if defined(__x86_64__)
    // Only in an x86-64 build is the expected answer known in advance.
    CHostSystemInformation host("/nonexistent/zavo-registry.ini");
    SYSTEM_INFO si;
    host.GetNativeSystemInfo(si);
    EXPECT_EQ(si.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
#endif
}

TEST(HostSystemInformation, RegistryValuesComeFromTheFileNamedByTheEnvironment)
{
    TempDir dir;
    const std::string path = dir.Path() + "/registry.ini";
    std::ofstream(path) << "[Software\\Microsoft\\NET Framework Setup\\NDP\\v2.0.50727]\nInstall=dword:1\n";
    setenv("ZAVO_REGISTRY_FILE", path.c_str(), 1);
    CHostSystemInformation host;
    // The variable is needed only while the object is constructed: GetRegistryFile still returns
    // the path after this.
    unsetenv("ZAVO_REGISTRY_FILE");
    EXPECT_EQ(host.GetRegistryFile(), path);
    EXPECT_EQ(host.GetRegistryFileResult(), RegistryFileResult::Loaded);
    unsigned char bytes[4] = {};
    DWORD dwType = 0;
    DWORD cb = sizeof bytes;
    ASSERT_EQ(
        host.RegQueryValue("Software\\Microsoft\\NET Framework Setup\\NDP\\v2.0.50727", "Install", dwType, bytes, cb),
        ERROR_SUCCESS);
    EXPECT_EQ(dwType, REG_DWORD);
    // The low byte comes first, so dword:1 is stored as 1, 0, 0, 0.
    EXPECT_EQ(bytes[0], 1);
}
}  // namespace
