#include "platform/ThreadEnd.h"

#include <utility>
#include <vector>

namespace {
// glibc runs thread_local destructors while the thread's storage is still there.
struct CEndCalls {
    std::vector<std::pair<void (*)(void*), void*>> calls;
    ~CEndCalls()
    {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
            it->first(it->second);
        }
    }
};
}  // namespace

void CallAtThreadEnd(void (*pfnEnd)(void*), void* pData)
{
    thread_local CEndCalls t_calls;
    t_calls.calls.emplace_back(pfnEnd, pData);
}
