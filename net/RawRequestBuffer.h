#pragma once
// What the request readers fill: the raw bytes of one request. The HTTP request record
// (http/HttpRequest.h, CHttpRequest) derives from this struct, so the socket layer needs
// nothing of the HTTP layer.
//
// m_pRawRequest is allocated with new char[] by the reader, grown by it and owned by the record
// (freed with delete[]); a reader that finds a buffer there frees it first. There is always a
// NUL byte after the m_dwRawRequestSize received bytes, also after a failed read.
#include "platform/Types.h"

#include <cstddef>

// One request may not grow past this; the read then fails with m_bRequestTooLarge set so that
// the connection handler can write its one error entry.
constexpr DWORD kMaxRequestSize = 1024 * 1024;

struct CRawRequestBuffer {
    char* m_pRawRequest = nullptr;
    DWORD m_dwRawRequestSize = 0;
    // Set by a read that failed because the request passed kMaxRequestSize; cleared when a read starts.
    BOOL m_bRequestTooLarge = FALSE;
};
