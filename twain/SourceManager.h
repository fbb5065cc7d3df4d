#pragma once
// Zavo's TWAIN data source manager: the applications that opened it (state 3), the sources each
// one sees and the sources it has opened. The sources are read from the configuration file (and
// SANE's device list) when the application opens the manager, and again whenever it starts a
// listing or asks for the default source, so a scanner plugged in or configured later is found
// and one that has gone is dropped; a source the application has open stays as it is. Every call
// of the entry point goes through Entry, under one lock; the manager never calls back into the
// application except through the functions of its TW_HOSTBINDING.
#include "twain/OpenSource.h"
#include "twain/SourceCatalog.h"

#include <map>
#include <vector>
#include <memory>
#include <mutex>
#include <string>

class CSourceManager {
public:
    explicit CSourceManager(std::string strConfigPath);
    ~CSourceManager();
    CSourceManager(const CSourceManager&) = delete;
    CSourceManager& operator=(const CSourceManager&) = delete;

    TW_UINT16 Entry(TW_IDENTITY* pOrigin, TW_IDENTITY* pDest, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                    TW_MEMREF pData);

    // Applications that opened the manager and have not closed it.
    std::size_t GetOpenApplicationCount() const;
    // Acquisitions started (MSG_ENABLEDS that succeeded) since the manager was loaded.
    std::size_t GetAcquisitionCount() const;
    // Pages delivered (native transfers that ended with TWRC_XFERDONE) since then.
    std::size_t GetTransferCount() const;
    const std::string& GetConfigPath() const { return m_strConfigPath; }

private:
    struct OpenedSource {
        std::shared_ptr<IDataSource> pSource;  // kept alive while open, whatever the catalog does
        std::unique_ptr<COpenSource> pOpen;
    };
    struct Application {
        TW_IDENTITY identity{};
        TW_HOSTBINDING host{};
        SourceCatalog catalog;
        std::vector<std::string> reportedErrors;  // the catalog's notes as last written out
        std::size_t nNextListed = static_cast<std::size_t>(-1);  // MSG_GETNEXT position; -1: not listing
        TW_UINT16 nCondition = TWCC_SUCCESS;
        std::vector<OpenedSource> open;
    };

    TW_UINT16 Fail(Application* pApp, TW_UINT16 twCondition);
    TW_UINT16 OpenManager(TW_IDENTITY* pOrigin, TW_HOSTBINDING* pHost);
    TW_UINT16 CloseManager(Application& app);
    TW_UINT16 OnIdentity(Application& app, TW_UINT16 MSG, TW_IDENTITY* pIdentity);
    TW_UINT16 OpenSource(Application& app, TW_IDENTITY* pIdentity);
    TW_UINT16 CloseSource(Application& app, TW_IDENTITY* pIdentity);
    void DescribeSource(Application& app, std::size_t nIndex, TW_IDENTITY& identity);
    // Reads the sources again; the ones the application has open keep their objects.
    void RefreshCatalog(Application& app);
    // The catalog index of the source with that product name, or the catalog's size.
    std::size_t FindSource(const Application& app, const TW_STR32& name) const;
    OpenedSource* FindOpened(Application& app, const IDataSource* pSource);
    COpenSource* FindOpen(Application& app, TW_UINT32 nId);
    Application* FindApplication(const TW_IDENTITY* pOrigin);

    mutable std::mutex m_lock;
    std::string m_strConfigPath;
    std::map<TW_UINT32, std::unique_ptr<Application>> m_apps;
    TW_UINT32 m_nNextId = 1;
    std::size_t m_nAcquisitions = 0;
    std::size_t m_nTransfers = 0;
    TW_UINT16 m_nCondition = TWCC_SUCCESS;  // for calls of no known application
};
