#pragma once
// The running machine as the information module sees it. On Windows (platform/win32/) all of it is
// the system's: the version record, architecture, metrics and the registry (the file is not read).
// On Linux there is no Windows version data, so the version query always fails; the architecture
// comes from uname; the system metrics are zero; registry values come only from the optional
// registry file (platform/RegistryFile.h), read once when the object is made.
#include "platform/SystemInformation.h"
#include "platform/SystemInformationRegistry.h"
#include "platform/RegistryFile.h"

#include <string>

class CHostSystemInformation : public CSystemInformation {
public:
    // Reads the registry file at GetRegistryFilePath().
    CHostSystemInformation();
    explicit CHostSystemInformation(const std::string& strRegistryFile);

    bool GetVersionEx(OSVERSIONINFOEXA& osvi) override;
    void GetNativeSystemInfo(SYSTEM_INFO& si) override;
    int GetSystemMetrics(int nIndex) override;
    bool GetProductInfo(DWORD dwMajor, DWORD dwMinor, DWORD dwServicePackMajor, DWORD dwServicePackMinor,
                        DWORD& dwProductType) override;
    bool RegKeyExists(const std::string& strKey) override;
    LONG RegQueryValue(const std::string& strKey, const std::string& strName, DWORD& dwType, unsigned char* pData,
                       DWORD& cbData) override;

    // How reading the registry file went, for the caller to report.
    const std::string& GetRegistryFile() const { return m_strRegistryFile; }
    RegistryFileResult GetRegistryFileResult() const { return m_registryResult; }
    int GetRegistryFileBadLine() const { return m_nBadLine; }

    // The Windows architecture code for a uname machine name ("x86_64" -> AMD64).
    static std::uint16_t ArchitectureFromMachine(const std::string& strMachine);

private:
    std::string m_strRegistryFile;
    CRegistryStore m_registry;
    RegistryFileResult m_registryResult = RegistryFileResult::Missing;
    int m_nBadLine = 0;
};
