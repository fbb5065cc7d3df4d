#pragma once
// An accepted connection on its way from the listener through the queue to a worker. The
// worker that takes it owns it (and moves the socket into its own with Detach/Attach); a record
// still queued when the pool stops is deleted by CHttpDirectedThreadPoolQueue, which closes it.
#include "net/HttpSocket.h"
#include "net/SSLServerContext.h"
#include "platform/Socket.h"

struct CHttpConnectionRecord {
    // The client's socket address as Accept filled it (IPv4 or IPv6).
    unsigned char m_ClientAddress[kSocketAddressSize] = {};
    CHttpSocket m_Socket;
    // The listener's context; not owned.
    CSSLServerContext* m_pSSLContext = nullptr;
};
