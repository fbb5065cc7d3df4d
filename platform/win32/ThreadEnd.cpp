/*
 * Keeps a list of calls for each thread in a fiber-local slot and runs them, last registered
 * first, when the thread ends. A thread's list is made at its first registration.
 */
#include "platform/ThreadEnd.h"

#include "platform/win32/Win32.h"

#include <utility>
#include <vector>

namespace {
using EndCalls = std::vector<std::pair<void (*)(void*), void*>>;

// A fiber-local slot's callback runs on the ending thread before its storage goes.
void WINAPI RunEndCalls(void* pData)
{
    auto* pCalls = static_cast<EndCalls*>(pData);
    for (auto it = pCalls->rbegin(); it != pCalls->rend(); ++it) {
        it->first(it->second);
    }
    delete pCalls;
}
}  // namespace

void CallAtThreadEnd(void (*pfnEnd)(void*), void* pData)
{
    // One slot serves every thread, and the static's initialization runs once even when threads
    // race to it.
    static const DWORD dwSlot = ::FlsAlloc(RunEndCalls);
    auto* pCalls = static_cast<EndCalls*>(::FlsGetValue(dwSlot));
    if (pCalls == nullptr) {
        pCalls = new EndCalls();
        ::FlsSetValue(dwSlot, pCalls);
    }
    pCalls->emplace_back(pfnEnd, pData);
}
