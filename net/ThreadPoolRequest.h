#pragma once
// One work item, copied into and out of a queue.
#include "platform/Types.h"

struct CThreadPoolRequest {
    enum : DWORD {
        kClose = 0,  // the worker that takes it leaves its loop
        kWork = 1,
    };

    // TRUE: only the worker whose index is m_nTargetThread may take it.
    BOOL m_bDirected = FALSE;
    int m_nTargetThread = -1;
    // The payload; for the HTTP server a CHttpConnectionRecord that the taker owns.
    void* m_pData = nullptr;
    DWORD m_nType = kWork;
};
