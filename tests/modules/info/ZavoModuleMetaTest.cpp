/*
 * Checks the module's answers as whole strings, so member order, spacing and escaping are pinned
 * along with the values. For system information the module gets a pointer to a fake and reads it
 * again on each query, which lets a test change the fake between two calls or share one module
 * among threads. For the module list it gets a CZavoModuleRegistry instead, filled in a chosen
 * order with the module itself, with stubs, or with nothing.
 */
#include "modules/info/ZavoModuleMeta.h"

#include "gateway/ModuleRegistry.h"
#include "platform/ActionLog.h"
#include "platform/SystemInformationFake.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/JsonValidator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {
// A second module, standing in for the scan module in the registry.
class CStubModule : public CZavoModule {
public:
    CStubModule(std::string name, std::string ns) : m_name(std::move(name)), m_ns(std::move(ns)) { }
    std::string GetModuleName() override { return m_name; }
    std::string GetModuleVersion() override { return "1.0"; }
    std::string GetModuleNamespace() override { return m_ns; }
    std::string GetCommandList() override { return "{}"; }
    std::string ExecuteCommand(std::string, std::string) override { return ""; }
    bool IsModuleReady() override { return true; }
    bool HasCommand(std::string) override { return false; }

private:
    std::string m_name;
    std::string m_ns;
};

// The inputs behind kWindows7Answer; change the two together. Version 6.1 with the workstation
// product type gives "Windows 7", AMD64 gives "64-bit", and the v4\Full key gives "4.0 full".
void DescribeWindows7Sp1x64With40Full(CFakeSystemInformation& fake)
{
    fake.SetVersion(VER_PLATFORM_WIN32_NT, 6, 1, 7601, "Service Pack 1", VER_NT_WORKSTATION);
    fake.m_wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
    const std::string key = "Software\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full";
    fake.m_registry.SetDword(key, "Install", 1);
    fake.m_registry.SetString(key, "Version", "4.0.30319");
    // This value, not the operating system's "Service Pack 1" text, is the source of
    // netServicePack "1".
    fake.m_registry.SetDword(key, "Servicing", 1);
}

// The doubled backslash puts a backslash and an n into the expected text, the JSON escape. A raw
// line feed inside a JSON string would make the answer invalid.
const char kWindows7Answer[] =
    "{ \"osVersion\":\"Windows 7\", \"osEdition\":\"unknown Edition\", \"osPlatformType\":\"NT\", "
    "\"osMajorVersion\":\"6\", \"osMinorVersion\":\"1\", \"osBuildNumber\":\"7601\", "
    "\"osServicePack\":\"Service Pack 1 (Build 7601)\\n\", \"osBitPlatform\":\"64-bit\", "
    "\"netVersion\":\"4.0 full\", \"netServicePack\":\"1\" }";

TEST(ZavoModuleMeta, Identity)
{
    CZavoModuleMeta meta;
    EXPECT_EQ(meta.GetModuleName(), "ZavoModuleMeta");
    EXPECT_EQ(meta.GetModuleVersion(), "1.0");
    EXPECT_EQ(meta.GetModuleNamespace(), "zavo");
    EXPECT_TRUE(meta.IsModuleReady());
    // The map enumerates its keys in sorted order.
    EXPECT_EQ(meta.GetCommandList(), "{getClientOSInformation,getZavoInformation,ping}");
}

TEST(ZavoModuleMeta, HasCommandIsExactAndCaseSensitive)
{
    CZavoModuleMeta meta;
    // The refused rows are near misses: one letter in the other case, a trailing space that must
    // not be trimmed, and the empty name.
    const std::vector<std::pair<const char*, bool>> rows = {
        {"ping", true},
        {"getClientOSInformation", true},
        {"getZavoInformation", true},
        {"PING", false},
        {"getzavoinformation", false},
        {"getClientOSinformation", false},
        {"ping ", false},
        {"", false},
    };
    for (const auto& [command, served] : rows) {
        // The quotes in the message make the trailing space and the empty name visible when a row
        // fails.
        EXPECT_EQ(meta.HasCommand(command), served) << '"' << command << '"';
    }
}

TEST(ZavoModuleMeta, PingAndUnknownCommand)
{
    CZavoModuleMeta meta;
    EXPECT_EQ(meta.ExecuteCommand("ping", ""), "{ \"response\":\"success\" }");
    EXPECT_EQ(meta.ExecuteCommand("ping", "ignored argument"), "{ \"response\":\"success\" }");
    // An unknown command is answered with a bare code, not a JSON object.
    EXPECT_EQ(meta.ExecuteCommand("Ping", ""), "ZAVO_MODULE_RESPONSE_UNKNOWN_COMMAND");
    EXPECT_EQ(meta.ExecuteCommand("", ""), "ZAVO_MODULE_RESPONSE_UNKNOWN_COMMAND");
}

TEST(ZavoModuleMeta, ClientOSInformationHasTenMembersInOrderWithTheLineFeedEscaped)
{
    CFakeSystemInformation fake;
    DescribeWindows7Sp1x64With40Full(fake);
    CZavoModuleMeta meta(&fake);
    const std::string answer = meta.ExecuteCommand("getClientOSInformation", "");
    EXPECT_EQ(answer, kWindows7Answer);
    const char* why = nullptr;
    // Parsed as well as compared, because the comparison alone would still pass if the expected
    // text were itself malformed.
    EXPECT_TRUE(IsValidJson(answer, &why)) << why;
}

TEST(ZavoModuleMeta, ClientOSInformationQueriesTheSystemEveryTime)
{
    CFakeSystemInformation fake;
    DescribeWindows7Sp1x64With40Full(fake);
    CZavoModuleMeta meta(&fake);
    // Asserted, since the second answer shows a fresh query only if the first one held the full
    // values.
    ASSERT_EQ(meta.ExecuteCommand("getClientOSInformation", ""), kWindows7Answer);
    // With both version queries refused, the numbers fall to 0 and platform 0 reads as "Win32s".
    // Bitness stays "64-bit" because the processor field is left alone, and clearing the registry
    // empties both .NET members.
    fake.m_bAcceptExtended = false;
    fake.m_bAcceptBasic = false;
    fake.m_registry.Clear();
    EXPECT_EQ(meta.ExecuteCommand("getClientOSInformation", ""),
              "{ \"osVersion\":\"Windows\", \"osEdition\":\"unknown Edition\", \"osPlatformType\":\"Win32s\", "
              "\"osMajorVersion\":\"0\", \"osMinorVersion\":\"0\", \"osBuildNumber\":\"0\", "
              "\"osServicePack\":\"\", \"osBitPlatform\":\"64-bit\", "
              "\"netVersion\":\"\", \"netServicePack\":\"\" }");
}

TEST(ZavoModuleMeta, ConcurrentClientOSInformationAnswersAreComplete)
{
    CFakeSystemInformation fake;
    DescribeWindows7Sp1x64With40Full(fake);
    CZavoModuleMeta meta(&fake);
    constexpr int kThreads = 8;
    // One slot for each thread, sized before any thread starts, so no element moves and no two
    // threads write the same string. That is why no lock is needed.
    std::vector<std::string> answers(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value because the loop goes on changing it; the references stay
        // valid because the threads are joined before the locals go away.
        threads.emplace_back([&, i] {
            for (int n = 0; n < 50; ++n) {
                std::string answer = meta.ExecuteCommand("getClientOSInformation", "");
                if (answer != kWindows7Answer) {
                    // Keeps the first wrong answer and stops, so that the check on the main thread
                    // can show it.
                    answers[i] = answer;
                    return;
                }
            }
            answers[i] = kWindows7Answer;
        });
    }
    // Joining first makes the slots safe to read below.
    for (auto& t : threads) {
        t.join();
    }
    for (const std::string& answer : answers) {
        EXPECT_EQ(answer, kWindows7Answer);
    }
}

TEST(ZavoModuleMeta, ZavoInformationListsModulesInRegistrationOrder)
{
    CZavoModuleRegistry registry;
    ASSERT_TRUE(registry.Register(std::make_unique<CZavoModuleMeta>(registry)));
    ASSERT_TRUE(registry.Register(std::make_unique<CStubModule>("ZavoModuleScan", "scan")));
    // Found by namespace, not by module name. The cast holds because the meta module is the one
    // registered under "zavo"; the registry keeps ownership.
    CZavoModuleMeta* meta = static_cast<CZavoModuleMeta*>(registry.Find("zavo"));
    EXPECT_EQ(meta->ExecuteCommand("getZavoInformation", ""),
              "{\"zavoVersion\":\"1.0\", \"installedModules\":[{\"moduleName\":\"ZavoModuleMeta\", "
              "\"version\":\"1.0\"},{\"moduleName\":\"ZavoModuleScan\", \"version\":\"1.0\"}]}");
}

TEST(ZavoModuleMeta, ZavoInformationOrderIsRegistrationNotAlphabetical)
{
    CZavoModuleRegistry registry;
    ASSERT_TRUE(registry.Register(std::make_unique<CStubModule>("Zeta", "z")));
    ASSERT_TRUE(registry.Register(std::make_unique<CStubModule>("Alpha", "a")));
    // This module is not registered itself, so it is absent from its own list, unlike in the test
    // above.
    CZavoModuleMeta meta(registry);
    EXPECT_EQ(meta.BuildZavoInformation(),
              "{\"zavoVersion\":\"1.0\", \"installedModules\":[{\"moduleName\":\"Zeta\", \"version\":\"1.0\"},"
              "{\"moduleName\":\"Alpha\", \"version\":\"1.0\"}]}");
}

TEST(ZavoModuleMeta, ZavoInformationWithoutOrWithEmptyRegistry)
{
    const char kEmpty[] = "{\"zavoVersion\":\"1.0\", \"installedModules\":[]}";
    // No registry and an empty one must give the same answer: the version and an empty array.
    EXPECT_EQ(CZavoModuleMeta().ExecuteCommand("getZavoInformation", ""), kEmpty);
    CZavoModuleRegistry registry;
    EXPECT_EQ(CZavoModuleMeta(registry).ExecuteCommand("getZavoInformation", ""), kEmpty);
}
}  // namespace
