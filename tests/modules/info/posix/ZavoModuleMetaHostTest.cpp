// The module over Linux's host: its registry file is read through the host (Windows reads the
// real registry instead; its suite has its own tests of that).
#include "modules/info/ZavoModuleMeta.h"

#include "platform/ActionLog.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {
// On the host, a registry file with a line it cannot read still gives an answer from the
// lines it could, and the log names the file and the line.
TEST(ZavoModuleMeta, HostRegistryFileWithABadLineIsLoggedAndTheRestUsed)
{
    TempDir dir;
    setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
    ASSERT_TRUE(OpenActionLog());
    const std::string registry = dir.Path() + "/zavo-registry.ini";
    std::ofstream(registry) << "[Software\\Microsoft\\NET Framework Setup\\NDP\\v2.0.50727]\n"
                               "Install=dword:1\nSP=dword:zz\n";
    setenv("ZAVO_REGISTRY_FILE", registry.c_str(), 1);
    const std::string answer = CZavoModuleMeta().ExecuteCommand("getClientOSInformation", "");
    unsetenv("ZAVO_REGISTRY_FILE");
    EXPECT_NE(answer.find("\"netVersion\":\"2.0\", \"netServicePack\":\"-1\" }"), std::string::npos) << answer;
    const std::string log = ReadWholeFile(dir.Path() + "/Zavo-Log.txt");
    EXPECT_NE(log.find("***Error: CZavoModuleMeta::BuildClientOSInformation, Failed to read registry file " + registry +
                       ", line 3\n"),
              std::string::npos)
        << log;
}
}  // namespace
