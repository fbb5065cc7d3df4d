#pragma once
// The only way the connection handler reads and writes a connection, plain or TLS: an empty
// CSSLConnection means plain HTTP over the socket, a held one means TLS over it.
#include "net/HttpSocket.h"
#include "net/RawRequestBuffer.h"
#include "net/RequestAssembler.h"
#include "net/SSLConnection.h"
#include "platform/Types.h"
#include "platform/Waitable.h"

class CThreadPoolClient;
class CWaitableTimer;

// With an inactivity timer. Plain: CHttpSocket::ReceiveRequest with the timer, the reader stop
// event and the socket event (null: the socket's own readability). TLS: the TLS reader (the
// timer and the events are not used there). Either way the whole request must come within
// dwTimeout. True for a complete request; never throws.
bool ReceiveClientRequest(CRawRequestBuffer& request, DWORD dwTimeout, DWORD dwGrowthStep, CHttpSocket& socket,
                          CSSLConnection& connection, CThreadPoolClient* pWorker, CWaitableTimer& timer,
                          CWaitable& evtStop, CWaitable* pSocketEvent = nullptr);
// Without a timer. Plain: CHttpSocket::ReceiveRequestPolled. TLS: the TLS reader.
bool ReceiveClientRequestPolled(CRawRequestBuffer& request, DWORD dwTimeout, DWORD dwGrowthStep, CHttpSocket& socket,
                                CSSLConnection& connection, CThreadPoolClient* pWorker);
// Writes every byte or throws CNetSocketException*: plain through SendAll (10035 after the
// write timeout), TLS in one SSL_write (every failure 10035). Returns the bytes written.
int SendClientData(const void* pData, DWORD dwLength, DWORD dwTimeout, CHttpSocket& socket, CSSLConnection& connection);

// Reads what the connection has for the request now, without waiting: plain through
// CHttpSocket::ReceiveAvailable, TLS through ReadTlsAvailable. The socket must be non-blocking.
EReadStep ReadAvailable(CRequestAssembler& assembler, CHttpSocket& socket, CSSLConnection& connection);
// SSL_read until the request is complete or passes the limit, or OpenSSL wants more from the
// socket (kWantRead); the peer closing, a protocol error or a renegotiation that wants to write
// fail it.
EReadStep ReadTlsAvailable(CRequestAssembler& assembler, CSSLConnection& connection);

// The TLS reader and writer themselves (the entry points above pick them).
// The whole request must come within dwTimeout of the start of the read. Each pass: stop flag,
// then (unless OpenSSL already holds decrypted bytes) a wait for the socket or the worker's stop
// event for what is left of that time, then SSL_read.
bool ReceiveTlsRequest(CRawRequestBuffer& request, DWORD dwTimeout, DWORD dwGrowthStep, CHttpSocket& socket,
                       CSSLConnection& connection, CThreadPoolClient* pWorker);
int SendTlsData(const void* pData, DWORD dwLength, DWORD dwTimeout, CHttpSocket& socket, CSSLConnection& connection);
