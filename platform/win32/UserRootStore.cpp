// The user's certificate stores through crypt32. Adding a root to "ROOT" makes Windows ask the
// user to confirm (the system's own dialog); a refusal comes back as an error.
#include "platform/UserRootStore.h"

#include "platform/win32/Win32.h"

#include <wincrypt.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {
std::string Reason(const char* pszWhat)
{
    return std::string(pszWhat) + ": " + win32::ErrorMessage(::GetLastError());
}

std::string CommonName(PCCERT_CONTEXT pCert)
{
    wchar_t name[512] = {};
    ::CertGetNameStringW(pCert, CERT_NAME_ATTR_TYPE, 0, const_cast<char*>(szOID_COMMON_NAME), name, 512);
    return win32::Utf8(name);
}

// The user's own system store itself (CertOpenSystemStore's is a collection, through which
// Wine's deletions do not reach the registry).
HCERTSTORE OpenStore(const std::string& strStore)
{
    const std::wstring name = win32::Wide(strStore);
    return ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, name.c_str());
}

bool SameBytes(PCCERT_CONTEXT pCert, const std::string& der)
{
    return !der.empty() && pCert->cbCertEncoded == der.size() &&
           std::equal(der.begin(), der.end(), reinterpret_cast<const char*>(pCert->pbCertEncoded));
}

// Calls visit for every certificate of the store with that common name, after the enumeration
// (deleting during it makes Wine's enumeration hand out the deleted one again). visit owns the
// context it gets: it frees or deletes it. False with strError when the store cannot be opened.
bool ForEachNamed(const std::string& strStore, const std::string& strCommonName,
                  const std::function<void(PCCERT_CONTEXT)>& visit, std::string& strError)
{
    HCERTSTORE hStore = OpenStore(strStore);
    if (hStore == nullptr) {
        strError = Reason(("cannot open the user's certificate store " + strStore).c_str());
        return false;
    }
    std::vector<PCCERT_CONTEXT> named;
    PCCERT_CONTEXT pCert = nullptr;
    while ((pCert = ::CertEnumCertificatesInStore(hStore, pCert)) != nullptr) {
        if (CommonName(pCert) == strCommonName) {
            named.push_back(::CertDuplicateCertificateContext(pCert));
        }
    }
    for (PCCERT_CONTEXT pNamed : named) {
        visit(pNamed);
    }
    // Deletions reach the registry when the store is committed.
    ::CertControlStore(hStore, 0, CERT_STORE_CTRL_COMMIT, nullptr);
    ::CertCloseStore(hStore, 0);
    return true;
}
}  // namespace

bool AddUserRootCertificate(const std::string& strStore, const std::string& der, std::string& strError)
{
    HCERTSTORE hStore = OpenStore(strStore);
    if (hStore == nullptr) {
        strError = Reason(("cannot open the user's certificate store " + strStore).c_str());
        return false;
    }
    const BOOL bOk =
        ::CertAddEncodedCertificateToStore(hStore, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                           static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    if (!bOk) {
        strError = Reason("cannot add the authority to the store");
    }
    ::CertCloseStore(hStore, 0);
    return bOk != FALSE;
}

int RemoveUserRootCertificates(const std::string& strStore, const std::string& strCommonName,
                               const std::string& keepDer, std::string& strError)
{
    int nRemoved = 0;
    bool bFailed = false;
    const bool bOpened = ForEachNamed(
        strStore, strCommonName,
        [&](PCCERT_CONTEXT pCert) {
            if (SameBytes(pCert, keepDer)) {
                ::CertFreeCertificateContext(pCert);
                return;
            }
            // Deleting frees the context, whatever its outcome.
            if (::CertDeleteCertificateFromStore(pCert)) {
                ++nRemoved;
            } else if (!bFailed) {
                bFailed = true;
                strError = Reason("cannot remove an authority from the store");
            }
        },
        strError);
    return bOpened && !bFailed ? nRemoved : -1;
}

int FindUserRootCertificates(const std::string& strStore, const std::string& strCommonName, const std::string& der,
                             bool& bExact, std::string& strError)
{
    int nFound = 0;
    bExact = false;
    const bool bOpened = ForEachNamed(
        strStore, strCommonName,
        [&](PCCERT_CONTEXT pCert) {
            ++nFound;
            bExact = bExact || SameBytes(pCert, der);
            ::CertFreeCertificateContext(pCert);
        },
        strError);
    return bOpened ? nFound : -1;
}
