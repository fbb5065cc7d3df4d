#pragma once
// Owner of the OpenSSL object of one connection. A worker holds one; it is empty between
// connections, and empty also marks a plain connection to the entry points of ClientIO.h.
#include "net/SSLServerContext.h"

#include <openssl/types.h>

class CSSLConnection {
public:
    CSSLConnection() = default;
    ~CSSLConnection() { Close(); }
    CSSLConnection(const CSSLConnection&) = delete;
    CSSLConnection& operator=(const CSSLConnection&) = delete;

    // Close first, then hold the new object.
    void Attach(SSL* pSSL);
    SSL* Get() const { return m_pSSL; }
    // Sends the close alert (up to three attempts, so a silent peer cannot hold the worker),
    // then frees the object. Does nothing when empty.
    void Close();

    SSL* m_pSSL = nullptr;
};
