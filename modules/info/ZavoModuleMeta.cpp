/*
 * Answers a fixed set of commands with JSON text put together by hand. The constructors fill the
 * command table and store where to look: an optional system description and an optional module
 * registry. ExecuteCommand passes the name to the table, whose entries point at the Build methods.
 * Those keep their working data in local variables and change no member, which is what lets
 * commands run side by side.
 */
#include "modules/info/ZavoModuleMeta.h"

#include "gateway/JsonEscape.h"
#include "modules/info/NetFrameworkDetector.h"
#include "modules/info/OSDescription.h"
#include "platform/ActionLog.h"
#include "platform/AppVersionInfo.h"
#include "platform/SystemInformationHost.h"

#include <memory>

namespace {
const char kModuleName[] = "ZavoModuleMeta";
const char kModuleVersion[] = "1.0";
const char kModuleNamespace[] = "zavo";

// Sent exactly as written, without escaping, so the literal itself has to stay valid JSON.
const char kPingResponse[] = "{ \"response\":\"success\" }";

// Logs a bad line only; any other result passes silently, and the caller goes on to build its
// answer either way.
void ReportRegistryFile(const CHostSystemInformation& host)
{
    if (host.GetRegistryFileResult() == RegistryFileResult::BadLine) {
        LogError("CZavoModuleMeta::BuildClientOSInformation, Failed to read registry file " + host.GetRegistryFile() +
                 ", line " + std::to_string(host.GetRegistryFileBadLine()));
    }
}
}  // namespace

CZavoModuleMeta::CZavoModuleMeta() : CZavoModuleMeta(nullptr) { }

// A new command needs a Build method and an entry here: listing, lookup and execution all work
// from this table.
CZavoModuleMeta::CZavoModuleMeta(CSystemInformation* pSystem)
    : m_strName(kModuleName), m_strVersion(kModuleVersion), m_strNamespace(kModuleNamespace),
      // In sorted order, as the sorted map that held them first listed them.
      m_mapCommands({
          {"getClientOSInformation", &CZavoModuleMeta::BuildClientOSInformation},
          {"getZavoInformation", &CZavoModuleMeta::BuildZavoInformation},
          {"ping", &CZavoModuleMeta::BuildPingResponse},
      }),
      m_pSystem(pSystem)
{ }

CZavoModuleMeta::CZavoModuleMeta(const CZavoInstalledModules& installed, CSystemInformation* pSystem)
    : CZavoModuleMeta(pSystem)
{
    // Set in the body because a delegating constructor cannot initialise members itself. Only the
    // address is kept; the modules are first enumerated when getZavoInformation runs.
    m_pInstalled = &installed;
}

std::string CZavoModuleMeta::GetModuleName()
{
    return m_strName;
}

std::string CZavoModuleMeta::GetModuleVersion()
{
    return m_strVersion;
}

std::string CZavoModuleMeta::GetModuleNamespace()
{
    return m_strNamespace;
}

std::string CZavoModuleMeta::GetCommandList()
{
    return m_mapCommands.List();
}

std::string CZavoModuleMeta::ExecuteCommand(std::string strCommand, std::string strArguments)
{
    (void)strArguments;  // reserved: no command of this module takes arguments
    return m_mapCommands.Execute(*this, strCommand);
}

bool CZavoModuleMeta::IsModuleReady()
{
    return true;
}

bool CZavoModuleMeta::HasCommand(std::string strCommand)
{
    return m_mapCommands.Has(strCommand);
}

std::string CZavoModuleMeta::BuildPingResponse()
{
    return kPingResponse;
}

std::string CZavoModuleMeta::BuildClientOSInformation()
{
    // Each call reads the machine through its own objects: nothing is shared between workers.
    std::unique_ptr<CHostSystemInformation> pHost;
    // Without a system from the constructor, pHost owns a fresh one until the method returns, so
    // pSystem stays valid for both the description and the detector.
    CSystemInformation* pSystem = m_pSystem;
    if (pSystem == nullptr) {
        pHost = std::make_unique<CHostSystemInformation>();
        ReportRegistryFile(*pHost);
        pSystem = pHost.get();
    }
    // A described machine goes through the Windows rules; the running one describes itself.
    const COSDescription os = m_pSystem != nullptr ? DescribeWindowsSystem(*pSystem) : DescribeHostSystem(*pSystem);
    CNetFrameworkDetector detector(*pSystem);

    // The Windows service pack text ends in a line feed: every value is escaped so the answer stays JSON.
    std::string strAnswer = "{";
    strAnswer += " \"osVersion\":\"" + EscapeJsonString(os.strVersion) + "\"";
    strAnswer += ", \"osEdition\":\"" + EscapeJsonString(os.strEdition) + "\"";
    strAnswer += ", \"osPlatformType\":\"" + EscapeJsonString(os.strPlatform) + "\"";
    strAnswer += ", \"osMajorVersion\":\"" + EscapeJsonString(os.strMajor) + "\"";
    strAnswer += ", \"osMinorVersion\":\"" + EscapeJsonString(os.strMinor) + "\"";
    strAnswer += ", \"osBuildNumber\":\"" + EscapeJsonString(os.strBuild) + "\"";
    strAnswer += ", \"osServicePack\":\"" + EscapeJsonString(os.strServicePack) + "\"";
    strAnswer += ", \"osBitPlatform\":\"" + EscapeJsonString(os.strBitness) + "\"";
    // This text goes in unescaped, so it has to consist of complete JSON members without braces
    // around them.
    strAnswer += ", " + detector.GetNetFrameworkJson();
    strAnswer += " }";
    return strAnswer;
}

std::string CZavoModuleMeta::BuildZavoInformation()
{
    // Entries are joined by commas, with none before the first. Without a registry the list stays
    // empty and the answer still carries "installedModules":[].
    std::string strList;
    if (m_pInstalled != nullptr) {
        for (CZavoModule* pModule : m_pInstalled->Enumerate()) {
            if (!strList.empty()) {
                strList += ",";
            }
            strList += "{\"moduleName\":\"" + EscapeJsonString(pModule->GetModuleName()) + "\"";
            strList += ", \"version\":\"" + EscapeJsonString(pModule->GetModuleVersion()) + "\"";
            strList += "}";
        }
    }
    std::string strModules = "\"installedModules\":[" + strList + "]";
    std::string strVersion = CAppVersionInfo().GetProductVersion();
    return "{\"zavoVersion\":\"" + EscapeJsonString(strVersion) + "\", " + strModules + "}";
}
