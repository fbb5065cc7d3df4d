#include "modules/info/ZavoModuleMeta.h"

#include "gateway/ModuleRegistry.h"
#include "tests/support/TestTls.h"
#include "tests/support/endpoint/InProcessEndpoint.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <vector>

// The meta module served by the real endpoint on 127.0.0.1:60342: TLS, the gateway's screening
// and dispatch, and the module over the host's system information (this machine, plus registry
// values made for the test). Run against zavo.exe under Wine (scripts/windows/test.sh), the same
// calls get Windows' answers: the prefix's Windows 7 SP1 and the values imported into its registry.
namespace {
constexpr unsigned short kPort = 60342;
constexpr DWORD kBoundMs = 10000;

// The scan module's place in the registry: only its name and version are read here.
class CScanStandIn : public CZavoModule {
public:
    std::string GetModuleName() override { return "ZavoModuleScan"; }
    std::string GetModuleVersion() override { return "1.0"; }
    std::string GetModuleNamespace() override { return "scan"; }
    std::string GetCommandList() override { return "{scan,listAvailableDevices}"; }
    std::string ExecuteCommand(std::string, std::string) override { return "ZAVO_MODULE_RESPONSE_UNKNOWN_COMMAND"; }
    bool IsModuleReady() override { return true; }
    bool HasCommand(std::string) override { return false; }
};

// The endpoint with the meta module first, as the application registers it, and a .NET 4.0 full
// with servicing 1 beside 3.5 SP1 in a registry file, as Linux can be given it.
InProcessEndpoint& Endpoint()
{
    static InProcessEndpoint& endpoint = []() -> InProcessEndpoint& {
        InProcessEndpoint::Options options;
        options.strRegistry = "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full]\n"
                              "Install=dword:00000001\nVersion=4.0.30319\nServicing=dword:00000001\n"
                              "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\NET Framework Setup\\NDP\\v3.5]\n"
                              "Install=dword:00000001\nVersion=3.5.30729.01\nSP=dword:00000001\n";
        options.registerModules = [](CZavoModuleRegistry& registry) {
            registry.Register(std::make_unique<CZavoModuleMeta>(registry));
            registry.Register(std::make_unique<CScanStandIn>());
        };
        return InProcessEndpoint::Start(options);
    }();
    return endpoint;
}

std::string ApiRequest(const std::string& command)
{
    return Endpoint().ApiRequest("zavo", command);
}

using Answer = HttpAnswer;

Answer Split(const std::string& raw)
{
    Answer a = SplitAnswer(raw);
    if (!a.bComplete) {
        a.body = "<no answer: " + raw + ">";
    }
    return a;
}

Answer Call(const std::string& command)
{
    std::string raw;
    if (!testtls::Exchange(kPort, ApiRequest(command), raw, kBoundMs)) {
        Answer failed;
        failed.body = "<exchange failed: " + raw + ">";
        return failed;
    }
    return Split(raw);
}

bool HasHeader(const Answer& a, const std::string& line)
{
    return a.headers.find(line + "\r\n") != std::string::npos;
}

#if defined(__x86_64__)
const char kBitness[] = "64-bit";
#else
const char kBitness[] = "32-bit";
#endif

// What the shell says of this machine, read independently of the product's own readers.
std::string ShellOutput(const char* pszCommand)
{
    std::string strOut;
    if (FILE* p = ::popen(pszCommand, "r")) {
        char buffer[256];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) strOut.append(buffer, n);
        ::pclose(p);
    }
    while (!strOut.empty() && strOut.back() == '\n') strOut.pop_back();
    return strOut;
}

// What a Linux machine answers: its own names, the kernel release's numbers, the native
// bitness, and the .NET values of the registry file.
std::string LinuxOSInformation()
{
    const std::string strName = ShellOutput("sh -c '. /etc/os-release 2>/dev/null || . /usr/lib/os-release; "
                                            "printf %s \"$PRETTY_NAME\"'");
    std::smatch m;
    const std::string strRelease = ShellOutput("uname -r");
    std::regex_search(strRelease, m, std::regex("^([0-9]+)\\.([0-9]+)(\\.([0-9]+))?"));
    return "{ \"osVersion\":\"Linux\", \"osEdition\":\"" + strName + "\", \"osPlatformType\":\"Linux\", " +
           "\"osMajorVersion\":\"" + m.str(1) + "\", \"osMinorVersion\":\"" + m.str(2) + "\", \"osBuildNumber\":\"" +
           (m[4].matched ? m.str(4) : "0") + "\", \"osServicePack\":\"\", \"osBitPlatform\":\"" + kBitness +
           "\", \"netVersion\":\"4.0 full\", \"netServicePack\":\"1\" }";
}
// What Wine's fresh prefix answers through zavo.exe: Windows 7 SP1 on x86-64 by the Windows rules
// (which give Windows 7 no edition name; the service pack text ends in a line feed, escaped), and
// the .NET values imported into its registry.
const std::string kWineOSInformation =
    "{ \"osVersion\":\"Windows 7\", \"osEdition\":\"unknown Edition\", \"osPlatformType\":\"NT\", "
    "\"osMajorVersion\":\"6\", \"osMinorVersion\":\"1\", \"osBuildNumber\":\"7601\", "
    "\"osServicePack\":\"Service Pack 1 (Build 7601)\\n\", \"osBitPlatform\":\"64-bit\", "
    "\"netVersion\":\"4.0 full\", \"netServicePack\":\"1\" }";

// The answer of the endpoint under test: this machine's, or Windows' from the program under Wine.
const std::string& OSInformation()
{
    static const std::string answer = Endpoint().External() ? kWineOSInformation : LinuxOSInformation();
    return answer;
}

// The Windows build serves the information module alone (its scanning comes with its TWAIN side).
std::string ZavoInformation()
{
    const std::string meta = "{\"moduleName\":\"ZavoModuleMeta\", \"version\":\"1.0\"}";
    const std::string scan = ",{\"moduleName\":\"ZavoModuleScan\", \"version\":\"1.0\"}";
    return "{\"zavoVersion\":\"1.0\", \"installedModules\":[" + meta + scan + "]}";
}

class MetaModuleE2E : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Endpoint().Serving()) << "the endpoint did not start"; }
};

TEST_F(MetaModuleE2E, PingAnswersTheSuccessObject)
{
    Answer a = Call("ping");
    EXPECT_EQ(a.statusLine, "HTTP/1.0 200 OK");
    EXPECT_TRUE(HasHeader(a, "Content-Length: 24")) << a.headers;
    EXPECT_EQ(a.body, "{ \"response\":\"success\" }");
}

TEST_F(MetaModuleE2E, ZavoInformationListsTheModulesInRegistrationOrder)
{
    const std::string expected = ZavoInformation();
    Answer a = Call("getZavoInformation");
    EXPECT_EQ(a.statusLine, "HTTP/1.0 200 OK");
    EXPECT_TRUE(HasHeader(a, "Content-Length: " + std::to_string(expected.size()))) << a.headers;
    EXPECT_EQ(a.body, expected);
}

TEST_F(MetaModuleE2E, ClientOSInformationHasTheTenMembersInOrder)
{
    Answer a = Call("getClientOSInformation");
    EXPECT_EQ(a.statusLine, "HTTP/1.0 200 OK");
    EXPECT_TRUE(HasHeader(a, "Content-Length: " + std::to_string(OSInformation().size()))) << a.headers;
    EXPECT_EQ(a.body, OSInformation());
}

TEST_F(MetaModuleE2E, CommandInOtherLetterCaseIsNotFound)
{
    for (const char* command : {"PING", "Ping", "getzavoinformation", "GetClientOSInformation"}) {
        Answer a = Call(command);
        EXPECT_EQ(a.statusLine, "HTTP/1.0 200 OK") << command;
        EXPECT_EQ(a.body, "ZAVO_MODULE_COMMAND_NOT_FOUND") << command;
    }
}

// Both connections are open and their requests sent before either answer is read, so two
// workers run the command at the same time.
TEST_F(MetaModuleE2E, TwoSimultaneousClientOSInformationRequestsAreBothComplete)
{
    const std::string request = ApiRequest("getClientOSInformation");
    testtls::CTlsClient first;
    testtls::CTlsClient second;
    ASSERT_TRUE(first.Connect(kPort, kBoundMs));
    ASSERT_TRUE(second.Connect(kPort, kBoundMs));
    ASSERT_TRUE(first.Send(request, kBoundMs));
    ASSERT_TRUE(second.Send(request, kBoundMs));
    std::string rawFirst;
    std::string rawSecond;
    EXPECT_TRUE(second.ReadUntilClose(rawSecond, kBoundMs));
    EXPECT_TRUE(first.ReadUntilClose(rawFirst, kBoundMs));
    EXPECT_EQ(Split(rawFirst).body, OSInformation());
    EXPECT_EQ(Split(rawSecond).body, OSInformation());
}
}  // namespace
