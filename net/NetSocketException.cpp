/*
 * Fetches the system's text for an error number into a caller's buffer and throws the exceptions.
 */
#include "net/NetSocketException.h"

#include "platform/Socket.h"

#include <cstring>
#include <string>

BOOL CNetSocketException::GetErrorMessage(char* lpszError, UINT nMaxError, UINT* pnHelpContext) const
{
    if (pnHelpContext != nullptr) {
        *pnHelpContext = 0;
    }
    std::string strText;
    const bool bFound = sys::ErrorText(m_nError, strText);
    if (lpszError != nullptr && nMaxError > 0) {
        // One place is kept for the NUL: with nMaxError 8, a 20-character text is cut to 7.
        const std::size_t n = std::min<std::size_t>(strText.size(), nMaxError - 1);
        std::memcpy(lpszError, strText.data(), n);
        lpszError[n] = '\0';
    }
    return bFound ? TRUE : FALSE;
}

void CNetSocketException::Throw(int nError)
{
    throw new CNetSocketException(nError);
}
