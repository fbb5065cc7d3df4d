/*
 * Receives every call at Entry and sends it to an open source when a destination is given, else
 * handles it for the manager itself. An application is known by the Id it gets on opening the
 * manager, and a source by the Id it gets on being opened; both come from one counter, so no two
 * share a number and 0 means not open. Failure conditions are kept by the source, the application
 * or, for callers not known, the manager, and a status call reads the one it is addressed to.
 */
#include "twain/SourceManager.h"

#include <cstdio>
#include <cstring>

CSourceManager::CSourceManager(std::string strConfigPath) : m_strConfigPath(std::move(strConfigPath)) { }

// Applications still registered are dropped here, and with them their open sources, whose
// destructors disable and close the devices.
CSourceManager::~CSourceManager() = default;

std::size_t CSourceManager::GetOpenApplicationCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_apps.size();
}

TW_UINT16 CSourceManager::Fail(Application* pApp, TW_UINT16 twCondition)
{
    (pApp != nullptr ? pApp->nCondition : m_nCondition) = twCondition;
    return TWRC_FAILURE;
}

// Only the Id counts, not the names in the identity. A null, zero or unknown Id gives null, which
// Entry treats as an application that has not opened the manager.
CSourceManager::Application* CSourceManager::FindApplication(const TW_IDENTITY* pOrigin)
{
    if (pOrigin == nullptr || pOrigin->Id == 0) {
        return nullptr;
    }
    auto it = m_apps.find(pOrigin->Id);
    return it == m_apps.end() ? nullptr : it->second.get();
}

// Searches this application's sources alone, so the Id of a source opened by another application
// is not found.
COpenSource* CSourceManager::FindOpen(Application& app, TW_UINT32 nId)
{
    for (auto& [nIndex, pSource] : app.open) {
        if (pSource->GetIdentity().Id == nId) {
            return pSource.get();
        }
    }
    return nullptr;
}

TW_UINT16 CSourceManager::Entry(TW_IDENTITY* pOrigin, TW_IDENTITY* pDest, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                                TW_MEMREF pData)
{
    // Held for the whole call, including the source's work and the host functions it uses. The
    // mutex is not recursive, so a host function must not call Entry again on the same thread.
    std::lock_guard<std::mutex> guard(m_lock);
    Application* pApp = FindApplication(pOrigin);

    if (pDest != nullptr) {
        if (pApp == nullptr) {
            return Fail(nullptr, TWCC_SEQERROR);
        }
        COpenSource* pSource = FindOpen(*pApp, pDest->Id);
        if (pSource == nullptr) {
            // No source is there to keep this condition, so it goes to the application, which
            // reads it with a status call that has no destination.
            return Fail(pApp, TWCC_BADDEST);
        }
        if (DG == DG_CONTROL && DAT == DAT_STATUS) {
            if (MSG != MSG_GET || pData == nullptr) {
                // Recorded with the application, so a malformed status call does not overwrite the
                // source's condition it was meant to fetch.
                return Fail(pApp, TWCC_BADVALUE);
            }
            auto* pStatus = static_cast<TW_STATUS*>(pData);
            pStatus->ConditionCode = pSource->TakeCondition();
            pStatus->Reserved = 0;
            return TWRC_SUCCESS;
        }
        return pSource->Handle(DG, DAT, MSG, pData);
    }

    if (DG != DG_CONTROL) {
        return Fail(pApp, TWCC_BADPROTOCOL);
    }
    switch (DAT) {
    case DAT_STATUS: {
        if (MSG != MSG_GET || pData == nullptr) {
            return Fail(pApp, TWCC_BADVALUE);
        }
        // A reference, so that the reset to TWCC_SUCCESS below clears the stored condition and not
        // a copy.
        TW_UINT16& nCondition = pApp != nullptr ? pApp->nCondition : m_nCondition;
        auto* pStatus = static_cast<TW_STATUS*>(pData);
        pStatus->ConditionCode = nCondition;
        pStatus->Reserved = 0;
        nCondition = TWCC_SUCCESS;
        return TWRC_SUCCESS;
    }
    case DAT_PARENT:
        if (MSG == MSG_OPENDSM) {
            if (pApp != nullptr) {
                return Fail(pApp, TWCC_SEQERROR);  // already open
            }
            return OpenManager(pOrigin, static_cast<TW_HOSTBINDING*>(pData));
        }
        if (MSG == MSG_CLOSEDSM) {
            if (pApp == nullptr) {
                return Fail(nullptr, TWCC_SEQERROR);
            }
            return CloseManager(*pApp);
        }
        return Fail(pApp, TWCC_BADPROTOCOL);
    case DAT_IDENTITY:
        if (pApp == nullptr) {
            return Fail(nullptr, TWCC_SEQERROR);
        }
        return OnIdentity(*pApp, MSG, static_cast<TW_IDENTITY*>(pData));
    default: return Fail(pApp, TWCC_BADPROTOCOL);
    }
}

TW_UINT16 CSourceManager::OpenManager(TW_IDENTITY* pOrigin, TW_HOSTBINDING* pHost)
{
    // Every host function is checked once here; the open sources later call them without testing
    // for null.
    if (pOrigin == nullptr || pHost == nullptr || pHost->hWnd == 0 || pHost->PostMessage == nullptr ||
        pHost->MemAllocate == nullptr || pHost->MemFree == nullptr || pHost->MemLock == nullptr ||
        pHost->MemUnlock == nullptr) {
        return Fail(nullptr, TWCC_BADVALUE);
    }
    auto pApp = std::make_unique<Application>();
    // Written into the caller's own identity, which must be passed with each later call, and
    // before the copy below so that both carry the Id.
    pOrigin->Id = m_nNextId++;
    pApp->identity = *pOrigin;
    pApp->host = *pHost;
    // Read at every opening, so a changed file takes effect with the next session.
    pApp->catalog = LoadSourceCatalog(m_strConfigPath);
    for (const std::string& strError : pApp->catalog.errors) {
        // The manager has no log of its own and TWAIN no channel for such notes.
        std::fprintf(stderr, "zavo-twain: %s\n", strError.c_str());
    }
    m_apps[pOrigin->Id] = std::move(pApp);
    return TWRC_SUCCESS;
}

TW_UINT16 CSourceManager::CloseManager(Application& app)
{
    if (!app.open.empty()) {
        return Fail(&app, TWCC_SEQERROR);  // sources must be closed first
    }
    // Destroys the object app refers to, so nothing may touch app after this.
    m_apps.erase(app.identity.Id);
    return TWRC_SUCCESS;
}

void CSourceManager::DescribeSource(Application& app, std::size_t nIndex, TW_IDENTITY& identity)
{
    app.catalog.sources[nIndex]->Describe(identity);
    auto it = app.open.find(nIndex);
    // The source's own description knows no Id. One that is not open is listed with 0, an open one
    // with the Id it can be addressed by.
    identity.Id = it != app.open.end() ? it->second->GetIdentity().Id : 0;
}

TW_UINT16 CSourceManager::OnIdentity(Application& app, TW_UINT16 MSG, TW_IDENTITY* pIdentity)
{
    if (pIdentity == nullptr) {
        return Fail(&app, TWCC_BADVALUE);
    }
    const std::size_t nSources = app.catalog.sources.size();
    switch (MSG) {
    case MSG_GETFIRST:
        if (nSources == 0) {
            app.nNextListed = static_cast<std::size_t>(-1);
            return TWRC_ENDOFLIST;
        }
        DescribeSource(app, 0, *pIdentity);
        app.nNextListed = 1;
        return TWRC_SUCCESS;
    case MSG_GETNEXT:
        // The idle position -1 is the largest std::size_t, so MSG_GETNEXT without a MSG_GETFIRST
        // ends at once. With two sources, MSG_GETFIRST gives index 0, the next call gives 1, and
        // the one after finds 2 >= 2 and ends the list.
        if (app.nNextListed >= nSources) {
            app.nNextListed = static_cast<std::size_t>(-1);
            return TWRC_ENDOFLIST;
        }
        DescribeSource(app, app.nNextListed++, *pIdentity);
        return TWRC_SUCCESS;
    case MSG_GETDEFAULT:
    case MSG_USERSELECT:  // no selection dialog here: the choice is the default source
        if (nSources == 0) {
            return Fail(&app, TWCC_NODS);
        }
        DescribeSource(app, app.catalog.nDefault, *pIdentity);
        return TWRC_SUCCESS;
    case MSG_OPENDS: return OpenSource(app, pIdentity);
    case MSG_CLOSEDS: return CloseSource(app, pIdentity);
    default: return Fail(&app, TWCC_BADPROTOCOL);
    }
}

TW_UINT16 CSourceManager::OpenSource(Application& app, TW_IDENTITY* pIdentity)
{
    const std::size_t nSources = app.catalog.sources.size();
    if (nSources == 0) {
        return Fail(&app, TWCC_NODS);
    }
    // By product name; an empty name means the default source.
    std::size_t nIndex = app.catalog.nDefault;
    if (pIdentity->ProductName[0] != '\0') {
        nIndex = nSources;
        for (std::size_t i = 0; i < nSources; ++i) {
            TW_IDENTITY candidate{};
            app.catalog.sources[i]->Describe(candidate);
            // Compared over the whole field and with case; if two sources share a name, the first
            // in catalog order is taken.
            if (std::strncmp(candidate.ProductName, pIdentity->ProductName, sizeof(candidate.ProductName)) == 0) {
                nIndex = i;
                break;
            }
        }
        if (nIndex == nSources) {
            return Fail(&app, TWCC_NODS);
        }
    }
    // An application can have each source open once; a second attempt is a sequence error.
    if (app.open.count(nIndex) != 0) {
        return Fail(&app, TWCC_SEQERROR);
    }
    IDataSource& source = *app.catalog.sources[nIndex];
    TW_UINT16 nCondition = TWCC_SUCCESS;
    // The device is opened before the COpenSource exists, because that object closes it on
    // destruction. After a failed opening there is no such object and so no Close.
    if (!source.Open(nCondition)) {
        return Fail(&app, nCondition != TWCC_SUCCESS ? nCondition : TWCC_BUMMER);
    }
    TW_IDENTITY identity{};
    source.Describe(identity);
    identity.Id = m_nNextId++;
    app.open[nIndex] = std::make_unique<COpenSource>(source, identity, app.host);
    *pIdentity = identity;
    return TWRC_SUCCESS;
}

TW_UINT16 CSourceManager::CloseSource(Application& app, TW_IDENTITY* pIdentity)
{
    for (auto it = app.open.begin(); it != app.open.end(); ++it) {
        if (it->second->GetIdentity().Id == pIdentity->Id) {
            // Only a source in state 4 may go. Erasing it runs its destructor, which closes the
            // device, and the loop is left at once because the iterator is no longer valid.
            if (it->second->GetState() != 4) {
                return Fail(&app, TWCC_SEQERROR);  // still enabled: disable first
            }
            app.open.erase(it);
            return TWRC_SUCCESS;
        }
    }
    return Fail(&app, TWCC_NODS);
}
