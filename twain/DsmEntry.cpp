// The manager library's exported entry points. The library finds its configuration file,
// zavo-twain.ini, in its own folder, wherever it was loaded from.
#include "platform/DynamicLibrary.h"
#include "twain/SourceManager.h"

#define ZAVO_DSM_EXPORT extern "C" __attribute__((visibility("default")))

ZAVO_DSM_EXPORT TW_UINT16 DSM_Entry(TW_IDENTITY* pOrigin, TW_IDENTITY* pDest, TW_UINT32 DG, TW_UINT16 DAT,
                                    TW_UINT16 MSG, TW_MEMREF pData);

namespace {
CSourceManager& Manager()
{
    static CSourceManager manager(GetModuleFolderOf(reinterpret_cast<const void*>(&DSM_Entry)) + "zavo-twain.ini");
    return manager;
}
}  // namespace

ZAVO_DSM_EXPORT TW_UINT16 DSM_Entry(TW_IDENTITY* pOrigin, TW_IDENTITY* pDest, TW_UINT32 DG, TW_UINT16 DAT,
                                    TW_UINT16 MSG, TW_MEMREF pData)
{
    return Manager().Entry(pOrigin, pDest, DG, DAT, MSG, pData);
}

// For checks: how many applications have the manager open (a released session leaves none).
ZAVO_DSM_EXPORT TW_UINT32 ZavoDsm_GetOpenApplicationCount()
{
    return static_cast<TW_UINT32>(Manager().GetOpenApplicationCount());
}

// For checks: how many acquisitions the manager has started (a refused request starts none).
ZAVO_DSM_EXPORT TW_UINT32 ZavoDsm_GetAcquisitionCount()
{
    return static_cast<TW_UINT32>(Manager().GetAcquisitionCount());
}

// For checks: how many pages the manager's sources have delivered (a cancelled feeder stops early).
ZAVO_DSM_EXPORT TW_UINT32 ZavoDsm_GetTransferCount()
{
    return static_cast<TW_UINT32>(Manager().GetTransferCount());
}
