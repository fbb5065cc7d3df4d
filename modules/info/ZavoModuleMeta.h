#pragma once
// The "zavo" module: whether the client is alive, which version and modules are installed, and
// what operating system and .NET Framework the machine runs. Read-only after construction, so
// worker threads run its commands at the same time without a lock.
#include "gateway/InstalledModules.h"
#include "gateway/ZavoCommandTable.h"
#include "gateway/ZavoModule.h"
#include "platform/SystemInformation.h"

#include <string>

class CZavoModuleMeta : public CZavoModule {
public:
    // Every command asks the running machine afresh; getZavoInformation lists no module.
    CZavoModuleMeta();
    // Asks pSystem instead (tests describe a machine with the fake); it must outlive the module
    // and stay unchanged while commands run.
    explicit CZavoModuleMeta(CSystemInformation* pSystem);
    // getZavoInformation lists the modules of installed (the registry that owns this module);
    // installed must outlive the module and stay unchanged while commands run.
    explicit CZavoModuleMeta(const CZavoInstalledModules& installed, CSystemInformation* pSystem = nullptr);

    std::string GetModuleName() override;
    std::string GetModuleVersion() override;
    std::string GetModuleNamespace() override;
    std::string GetCommandList() override;
    std::string ExecuteCommand(std::string strCommand, std::string strArguments) override;
    bool IsModuleReady() override;
    bool HasCommand(std::string strCommand) override;

    std::string BuildPingResponse();
    std::string BuildClientOSInformation();
    std::string BuildZavoInformation();

private:
    std::string m_strName;
    std::string m_strVersion;
    std::string m_strNamespace;
    // The commands served, in the order GetCommandList names them.
    const CZavoCommandTable<CZavoModuleMeta> m_mapCommands;
    CSystemInformation* m_pSystem = nullptr;
    const CZavoInstalledModules* m_pInstalled = nullptr;
};
