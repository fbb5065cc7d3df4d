// Our virtual scanners as a Windows TWAIN data source (zavo-virtual.ds) for the machine's own
// manager: the same sources, capabilities and transfers as our Linux manager offers, with the
// system's movable memory for every handle and the application's window (TW_USERINTERFACE.hParent)
// for the events, which a 1.x application hands back with DAT_EVENT/MSG_PROCESSEVENT. The
// scanners come from zavo-twain.ini beside this file. One file serves all of them: each
// DAT_IDENTITY/MSG_GET the manager probes with names the next one, round and round, so a manager
// that probes until a name comes again lists them all; MSG_OPENDS opens the one it names.
#include "platform/DynamicLibrary.h"
#include "platform/GlobalMemory.h"
#include "platform/SystemMessages.h"
#include "twain/OpenSource.h"
#include "twain/VirtualCatalog.h"

#include <cstring>
#include <memory>
#include <mutex>

#define ZAVO_DS_EXPORT extern "C" __attribute__((dllexport))

ZAVO_DS_EXPORT TW_UINT16 ZAVO_TWAIN_CALL DS_Entry(TW_IDENTITY* pOrigin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                                                  TW_MEMREF pData);

// The system's MSG begins as TW_HOSTMESSAGE does, so the events come back in the form
// COpenSource reads (checked in tests/twain/win32/).

namespace {

TW_BOOL PostToWindow(TW_UINTPTR hWnd, TW_UINT32 message, TW_UINTPTR wParam, TW_UINTPTR lParam)
{
    return PostSystemMessage(hWnd, message, wParam, static_cast<LPARAM>(lParam)) ? 1 : 0;
}
TW_HANDLE Allocate(TW_UINT32 nBytes)
{
    return GlobalAlloc(GHND, nBytes);
}
void Free(TW_HANDLE hMemory)
{
    GlobalFree(static_cast<HGLOBAL>(hMemory));
}
TW_MEMREF Lock(TW_HANDLE hMemory)
{
    return GlobalLock(static_cast<HGLOBAL>(hMemory));
}
void Unlock(TW_HANDLE hMemory)
{
    GlobalUnlock(static_cast<HGLOBAL>(hMemory));
}

std::string ProductName(const TW_IDENTITY& identity)
{
    return std::string(identity.ProductName, strnlen(identity.ProductName, sizeof(identity.ProductName)));
}

class CVirtualDataSource {
public:
    TW_UINT16 Entry(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (DG == DG_CONTROL && DAT == DAT_IDENTITY) {
            m_nCondition = TWCC_SUCCESS;
            return OnIdentity(MSG, static_cast<TW_IDENTITY*>(pData));
        }
        if (DG == DG_CONTROL && DAT == DAT_STATUS) {
            auto* pStatus = static_cast<TW_STATUS*>(pData);
            if (MSG != MSG_GET || pStatus == nullptr) {
                return Fail(TWCC_BADPROTOCOL);
            }
            const TW_UINT16 nOpen = m_pOpen ? m_pOpen->TakeCondition() : TWCC_SUCCESS;
            pStatus->ConditionCode = m_nCondition != TWCC_SUCCESS ? m_nCondition : nOpen;
            pStatus->Reserved = 0;
            m_nCondition = TWCC_SUCCESS;
            return TWRC_SUCCESS;
        }
        m_nCondition = TWCC_SUCCESS;  // the status tells of the last call only
        if (!m_pOpen) {
            return Fail(TWCC_SEQERROR);
        }
        if (DG == DG_CONTROL && DAT == DAT_USERINTERFACE && MSG == MSG_ENABLEDS && pData != nullptr) {
            // Without a window the events go to the calling thread's queue, which the
            // application pumps all the same.
            m_pOpen->SetEventWindow(reinterpret_cast<TW_UINTPTR>(static_cast<TW_USERINTERFACE*>(pData)->hParent));
        }
        return m_pOpen->Handle(DG, DAT, MSG, pData);
    }

private:
    TW_UINT16 Fail(TW_UINT16 nCondition)
    {
        m_nCondition = nCondition;
        return TWRC_FAILURE;
    }

    // Read again whenever no source is open, so a changed file counts from the next listing on.
    void Reload()
    {
        if (!m_pOpen) {
            const std::string strFolder = GetModuleFolderOf(reinterpret_cast<const void*>(&DS_Entry));
            m_catalog = LoadVirtualCatalog(strFolder + "zavo-twain.ini");
        }
    }

    TW_UINT16 OnIdentity(TW_UINT16 MSG, TW_IDENTITY* pIdentity)
    {
        if (pIdentity == nullptr) {
            return Fail(TWCC_BADVALUE);
        }
        switch (MSG) {
        case MSG_GET: return Describe(*pIdentity);
        case MSG_OPENDS: return Open(*pIdentity);
        case MSG_CLOSEDS:
            if (!m_pOpen) {
                return Fail(TWCC_SEQERROR);
            }
            m_pOpen.reset();  // disables and closes the scanner
            m_pSource.reset();
            return TWRC_SUCCESS;
        default: return Fail(TWCC_BADPROTOCOL);
        }
    }

    TW_UINT16 Describe(TW_IDENTITY& identity)
    {
        if (m_pOpen) {
            identity = m_pOpen->GetIdentity();
            return TWRC_SUCCESS;
        }
        if (m_nNextProbe == 0 || m_catalog.sources.empty()) {
            Reload();
        }
        if (m_catalog.sources.empty()) {
            return Fail(TWCC_NODS);
        }
        // The default first, then the others in the file's order.
        const std::size_t n = m_catalog.sources.size();
        const std::size_t nIndex = (m_catalog.nDefault + m_nNextProbe) % n;
        m_nNextProbe = (m_nNextProbe + 1) % n;
        m_catalog.sources[nIndex]->Describe(identity);
        return TWRC_SUCCESS;
    }

    TW_UINT16 Open(TW_IDENTITY& identity)
    {
        if (m_pOpen) {
            return Fail(TWCC_SEQERROR);  // one source of this file at a time: calls do not say which
        }
        Reload();
        m_nNextProbe = 0;
        const std::string strName = ProductName(identity);
        std::shared_ptr<IDataSource> pSource;
        for (const auto& p : m_catalog.sources) {
            if (p->GetProductName() == strName) {
                pSource = p;
            }
        }
        if (!pSource && strName.empty() && !m_catalog.sources.empty()) {
            pSource = m_catalog.sources[m_catalog.nDefault];
        }
        if (!pSource) {
            return Fail(TWCC_NODS);
        }
        TW_UINT16 nCondition = TWCC_SUCCESS;
        if (!pSource->Open(nCondition)) {
            return Fail(nCondition != TWCC_SUCCESS ? nCondition : TWCC_BUMMER);
        }
        // The manager's Id stays: the source's events carry it.
        const TW_UINT32 nId = identity.Id;
        pSource->Describe(identity);
        identity.Id = nId;
        const TW_HOSTBINDING host{0, PostToWindow, Allocate, Free, Lock, Unlock, nullptr, 0};
        m_pSource = std::move(pSource);
        m_pOpen = std::make_unique<COpenSource>(*m_pSource, identity, host);
        return TWRC_SUCCESS;
    }

    std::mutex m_lock;
    SourceCatalog m_catalog;
    std::size_t m_nNextProbe = 0;
    std::shared_ptr<IDataSource> m_pSource;
    std::unique_ptr<COpenSource> m_pOpen;
    TW_UINT16 m_nCondition = TWCC_SUCCESS;  // of the last failed call while no source was open
};

CVirtualDataSource& Source()
{
    static CVirtualDataSource source;
    return source;
}

}  // namespace

ZAVO_DS_EXPORT TW_UINT16 ZAVO_TWAIN_CALL DS_Entry(TW_IDENTITY* /*pOrigin*/, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                                                  TW_MEMREF pData)
{
    // The origin is not read: managers probe with one that was never filled in.
    // Nothing may unwind into the manager, which is not C++.
    try {
        return Source().Entry(DG, DAT, MSG, pData);
    } catch (...) {
        return TWRC_FAILURE;
    }
}
