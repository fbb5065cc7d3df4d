/*
 * Routes TWAIN calls from several applications to the manager itself or to the sources they have
 * opened. Entry holds one lock for the whole call and finds the application by the Id that
 * OpenManager gave it; with a destination the call goes on to that open source, without one the
 * manager answers. Each application has its own catalog, open sources and pending condition code.
 * An application opens the manager before anything else, and CloseManager refuses while it still
 * has a source open.
 */
#include "twain/posix/SourceManager.h"

#include "twain/posix/ManagerNote.h"

#include <cstring>

CSourceManager::CSourceManager(std::string strConfigPath) : m_strConfigPath(std::move(strConfigPath)) { }

CSourceManager::~CSourceManager() = default;

// Takes the same lock as Entry, so the count waits until a running call has finished.
std::size_t CSourceManager::GetOpenApplicationCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_apps.size();
}

// Keeps the condition for a later DAT_STATUS call, which is how the application learns the reason.
// Without a known application it goes to m_nCondition, shared by callers that have not opened the
// manager.
TW_UINT16 CSourceManager::Fail(Application* pApp, TW_UINT16 twCondition)
{
    (pApp != nullptr ? pApp->nCondition : m_nCondition) = twCondition;
    return TWRC_FAILURE;
}

std::size_t CSourceManager::GetAcquisitionCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_nAcquisitions;
}

std::size_t CSourceManager::GetTransferCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_nTransfers;
}

// Id 0 stands for an application that has not opened the manager. The pointer stays good until
// CloseManager erases the entry.
CSourceManager::Application* CSourceManager::FindApplication(const TW_IDENTITY* pOrigin)
{
    if (pOrigin == nullptr || pOrigin->Id == 0) {
        return nullptr;
    }
    auto it = m_apps.find(pOrigin->Id);
    return it == m_apps.end() ? nullptr : it->second.get();
}

COpenSource* CSourceManager::FindOpen(Application& app, TW_UINT32 nId)
{
    for (OpenedSource& opened : app.open) {
        if (opened.pOpen->GetIdentity().Id == nId) {
            return opened.pOpen.get();
        }
    }
    return nullptr;
}

// Compares objects, not names, which works because RefreshCatalog puts the already open object
// back into each new catalog.
CSourceManager::OpenedSource* CSourceManager::FindOpened(Application& app, const IDataSource* pSource)
{
    for (OpenedSource& opened : app.open) {
        if (opened.pSource.get() == pSource) {
            return &opened;
        }
    }
    return nullptr;
}

// Gives the number of sources when no name matches, so callers compare the result with the size of
// the current catalog.
std::size_t CSourceManager::FindSource(const Application& app, const TW_STR32& name) const
{
    const std::size_t nSources = app.catalog.sources.size();
    for (std::size_t i = 0; i < nSources; ++i) {
        TW_IDENTITY candidate{};
        app.catalog.sources[i]->Describe(candidate);
        // Bounded by the field, so a name that fills it without a terminator is not read past its
        // end.
        if (std::strncmp(candidate.ProductName, name, sizeof(candidate.ProductName)) == 0) {
            return i;
        }
    }
    return nSources;
}

// Builds the new catalog beside the old one and swaps it in last, since the old one is still
// needed to find devices that are opening.
void CSourceManager::RefreshCatalog(Application& app)
{
    SourceCatalog catalog = LoadSourceCatalog(m_strConfigPath);
    for (std::shared_ptr<IDataSource>& pSource : catalog.sources) {
        for (const OpenedSource& opened : app.open) {
            if (opened.pSource->GetProductName() == pSource->GetProductName()) {
                // A new object of the same name would not match in FindOpened, and the source
                // could then be opened a second time.
                pSource = opened.pSource;
            }
        }
        pSource->SetNoteSink(app.host.Log);
        // A device still opening for a command the application asks again for.
        for (const std::shared_ptr<IDataSource>& pOld : app.catalog.sources) {
            if (pOld->IsOpening() && pOld->GetProductName() == pSource->GetProductName()) {
                pSource = pOld;
            }
        }
    }
    // Each note is written when it first appears, not at every listing.
    if (catalog.errors != app.reportedErrors) {
        for (const std::string& strError : catalog.errors) {
            WriteManagerNote(app.host.Log, strError);
        }
        app.reportedErrors = catalog.errors;
    }
    app.catalog = std::move(catalog);
}

TW_UINT16 CSourceManager::Entry(TW_IDENTITY* pOrigin, TW_IDENTITY* pDest, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                                TW_MEMREF pData)
{
    // One thread cannot lock a std::mutex twice, so code that runs under this lock must not call
    // Entry or the count methods on the same thread.
    std::lock_guard<std::mutex> guard(m_lock);
    Application* pApp = FindApplication(pOrigin);

    if (pDest != nullptr) {
        if (pApp == nullptr) {
            return Fail(nullptr, TWCC_SEQERROR);
        }
        COpenSource* pSource = FindOpen(*pApp, pDest->Id);
        if (pSource == nullptr) {
            // Kept with the application, so it is read by a status call that names no destination.
            return Fail(pApp, TWCC_BADDEST);
        }
        if (DG == DG_CONTROL && DAT == DAT_STATUS) {
            if (MSG != MSG_GET || pData == nullptr) {
                return Fail(pApp, TWCC_BADVALUE);
            }
            auto* pStatus = static_cast<TW_STATUS*>(pData);
            pStatus->ConditionCode = pSource->TakeCondition();
            pStatus->Reserved = 0;
            return TWRC_SUCCESS;
        }
        const TW_UINT16 rc = pSource->Handle(DG, DAT, MSG, pData);
        // Counted after the source has answered, so a refused enable is left out.
        if (DG == DG_CONTROL && DAT == DAT_USERINTERFACE && MSG == MSG_ENABLEDS && rc == TWRC_SUCCESS) {
            ++m_nAcquisitions;
        }
        if (DG == DG_IMAGE && DAT == DAT_IMAGENATIVEXFER && rc == TWRC_XFERDONE) {
            ++m_nTransfers;
        }
        return rc;
    }

    if (DG != DG_CONTROL) {
        return Fail(pApp, TWCC_BADPROTOCOL);
    }
    switch (DAT) {
    case DAT_STATUS: {
        if (MSG != MSG_GET || pData == nullptr) {
            return Fail(pApp, TWCC_BADVALUE);
        }
        // A reference, because reading the condition also resets it: a second status call gives
        // TWCC_SUCCESS.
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

// A missing Log is accepted, as WriteManagerNote can do without it; a missing window, post or
// memory function is refused before an Id is used up.
TW_UINT16 CSourceManager::OpenManager(TW_IDENTITY* pOrigin, TW_HOSTBINDING* pHost)
{
    if (pOrigin == nullptr || pHost == nullptr || pHost->hWnd == 0 || pHost->PostMessage == nullptr ||
        pHost->MemAllocate == nullptr || pHost->MemFree == nullptr || pHost->MemLock == nullptr ||
        pHost->MemUnlock == nullptr) {
        return Fail(nullptr, TWCC_BADVALUE);
    }
    auto pApp = std::make_unique<Application>();
    // The Id is set before the identity is copied, because CloseManager erases by the copy's Id.
    // Applications and sources draw their Ids from the same counter.
    pOrigin->Id = m_nNextId++;
    pApp->identity = *pOrigin;
    pApp->host = *pHost;
    // Needs the host stored above, since notes found while loading go to its Log.
    RefreshCatalog(*pApp);
    m_apps[pOrigin->Id] = std::move(pApp);
    return TWRC_SUCCESS;
}

TW_UINT16 CSourceManager::CloseManager(Application& app)
{
    if (!app.open.empty()) {
        return Fail(&app, TWCC_SEQERROR);  // sources must be closed first
    }
    // Destroys app, so nothing may use the reference after this line.
    m_apps.erase(app.identity.Id);
    return TWRC_SUCCESS;
}

void CSourceManager::DescribeSource(Application& app, std::size_t nIndex, TW_IDENTITY& identity)
{
    app.catalog.sources[nIndex]->Describe(identity);
    const OpenedSource* pOpened = FindOpened(app, app.catalog.sources[nIndex].get());
    identity.Id = pOpened != nullptr ? pOpened->pOpen->GetIdentity().Id : 0;
}

TW_UINT16 CSourceManager::OnIdentity(Application& app, TW_UINT16 MSG, TW_IDENTITY* pIdentity)
{
    if (pIdentity == nullptr) {
        return Fail(&app, TWCC_BADVALUE);
    }
    if (MSG == MSG_GETFIRST || MSG == MSG_GETDEFAULT || MSG == MSG_USERSELECT) {
        RefreshCatalog(app);  // scanners come and go while the application runs
    }
    const std::size_t nSources = app.catalog.sources.size();
    switch (MSG) {
    case MSG_GETFIRST:
        if (nSources == 0) {
            // The largest value makes a following MSG_GETNEXT end the list again, until
            // MSG_GETFIRST restarts it.
            app.nNextListed = static_cast<std::size_t>(-1);
            return TWRC_ENDOFLIST;
        }
        DescribeSource(app, 0, *pIdentity);
        app.nNextListed = 1;
        return TWRC_SUCCESS;
    case MSG_GETNEXT:
        // With two sources, MSG_GETFIRST describes index 0 and leaves 1, the next call describes
        // index 1 and leaves 2, and the call after that ends the list.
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
    // By product name; an empty name means the default source.
    std::size_t nIndex = app.catalog.nDefault;
    if (pIdentity->ProductName[0] == '\0') {
        if (app.catalog.sources.empty()) {
            return Fail(&app, TWCC_NODS);
        }
    } else {
        nIndex = FindSource(app, pIdentity->ProductName);
        if (nIndex == app.catalog.sources.size()) {
            // Perhaps plugged in since the list was read.
            RefreshCatalog(app);
            nIndex = FindSource(app, pIdentity->ProductName);
        }
        if (nIndex == app.catalog.sources.size()) {
            return Fail(&app, TWCC_NODS);
        }
    }
    std::shared_ptr<IDataSource> pSource = app.catalog.sources[nIndex];
    if (FindOpened(app, pSource.get()) != nullptr) {
        return Fail(&app, TWCC_SEQERROR);
    }
    TW_UINT16 nCondition = TWCC_SUCCESS;
    const bool bOpened =
        (app.host.Options & TWHB_DEFEROPEN) != 0 ? pSource->OpenOrDefer(nCondition) : pSource->Open(nCondition);
    if (!bOpened) {
        // A source that fails without naming a condition still leaves the application an error to
        // read.
        return Fail(&app, nCondition != TWCC_SUCCESS ? nCondition : TWCC_BUMMER);
    }
    TW_IDENTITY identity{};
    pSource->Describe(identity);
    identity.Id = m_nNextId++;
    // Built before pSource is moved from. The entry then shares ownership of the source, which
    // keeps it alive when a refresh replaces the catalog.
    auto pOpen = std::make_unique<COpenSource>(*pSource, identity, app.host);
    app.open.push_back(OpenedSource{std::move(pSource), std::move(pOpen)});
    *pIdentity = identity;
    return TWRC_SUCCESS;
}

TW_UINT16 CSourceManager::CloseSource(Application& app, TW_IDENTITY* pIdentity)
{
    for (auto it = app.open.begin(); it != app.open.end(); ++it) {
        if (it->pOpen->GetIdentity().Id == pIdentity->Id) {
            // State 4 is TWAIN's state for a source that is open but not enabled.
            if (it->pOpen->GetState() != 4) {
                return Fail(&app, TWCC_SEQERROR);  // still enabled: disable first
            }
            app.open.erase(it);
            return TWRC_SUCCESS;
        }
    }
    return Fail(&app, TWCC_NODS);
}
