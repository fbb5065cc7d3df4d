#pragma once
// Zavo's TWAIN data source manager: the applications that opened it (state 3), the sources each
// one sees (read from the configuration file when it opens the manager) and the sources it has
// opened. Every call of the entry point goes through Entry, under one lock; the manager never
// calls back into the application except through the functions of its TW_HOSTBINDING.
#include "twain/OpenSource.h"
#include "twain/SourceCatalog.h"

#include <map>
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
    const std::string& GetConfigPath() const { return m_strConfigPath; }

private:
    struct Application {
        TW_IDENTITY identity{};
        TW_HOSTBINDING host{};
        SourceCatalog catalog;
        std::size_t nNextListed = static_cast<std::size_t>(-1);  // MSG_GETNEXT position; -1: not listing
        TW_UINT16 nCondition = TWCC_SUCCESS;
        std::map<std::size_t, std::unique_ptr<COpenSource>> open;  // by catalog index
    };

    TW_UINT16 Fail(Application* pApp, TW_UINT16 twCondition);
    TW_UINT16 OpenManager(TW_IDENTITY* pOrigin, TW_HOSTBINDING* pHost);
    TW_UINT16 CloseManager(Application& app);
    TW_UINT16 OnIdentity(Application& app, TW_UINT16 MSG, TW_IDENTITY* pIdentity);
    TW_UINT16 OpenSource(Application& app, TW_IDENTITY* pIdentity);
    TW_UINT16 CloseSource(Application& app, TW_IDENTITY* pIdentity);
    void DescribeSource(Application& app, std::size_t nIndex, TW_IDENTITY& identity);
    COpenSource* FindOpen(Application& app, TW_UINT32 nId);
    Application* FindApplication(const TW_IDENTITY* pOrigin);

    mutable std::mutex m_lock;
    std::string m_strConfigPath;
    std::map<TW_UINT32, std::unique_ptr<Application>> m_apps;
    TW_UINT32 m_nNextId = 1;
    TW_UINT16 m_nCondition = TWCC_SUCCESS;  // for calls of no known application
};
