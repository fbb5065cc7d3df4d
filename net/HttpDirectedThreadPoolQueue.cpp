#include "net/HttpDirectedThreadPoolQueue.h"

#include "net/HttpConnectionRecord.h"

CHttpDirectedThreadPoolQueue::~CHttpDirectedThreadPoolQueue()
{
    // Connections accepted but never served: deleting the record closes its socket.
    CSingleLock lock(m_csRequests);
    for (CThreadPoolRequest& request : m_Requests) {
        if (request.m_nType == CThreadPoolRequest::kWork && request.m_pData != nullptr) {
            delete static_cast<CHttpConnectionRecord*>(request.m_pData);
            request.m_pData = nullptr;
        }
    }
}
