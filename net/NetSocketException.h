#pragma once
// The one exception type of the socket layer. It is thrown as a pointer allocated with new and
// the catcher deletes it (e->Delete()), the convention every catcher of the server follows:
//     catch (CNetSocketException* e) { ... e->m_nError ...; e->Delete(); }
// m_nError is errno for a failed system call, or the Windows Sockets code the layer names:
// WSAEWOULDBLOCK (10035) for a write that cannot proceed within its timeout, WSAEFAULT (10014)
// for an address of another family, ERROR_CALL_NOT_IMPLEMENTED (120) for a missing function.
#include "platform/Types.h"

class CNetSocketException {
public:
    explicit CNetSocketException(int nError) : m_nError(nError) { }
    virtual ~CNetSocketException() = default;

    // The system's text for m_nError, truncated to the buffer; empty text and FALSE when the
    // system has none. *pnHelpContext, when given, is set to 0.
    virtual BOOL GetErrorMessage(char* lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const;
    void Delete() { delete this; }

    // Allocates and throws; for the layer's own use.
    [[noreturn]] static void Throw(int nError);

    int m_nError;
};
