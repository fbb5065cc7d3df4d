/*
 * Answers each user root store request with failure and the same error text, touching no
 * certificate.
 */
#include "platform/UserRootStore.h"

namespace {
const char kNoStore[] = "this system has no user store of root authorities";
}

bool AddUserRootCertificate(const std::string& strStore, const std::string& der, std::string& strError)
{
    (void)strStore;
    (void)der;
    strError = kNoStore;
    return false;
}

int RemoveUserRootCertificates(const std::string& strStore, const std::string& strCommonName,
                               const std::string& keepDer, std::string& strError)
{
    (void)strStore;
    (void)strCommonName;
    (void)keepDer;
    strError = kNoStore;
    // -1 tells failure apart from a count of 0, which would mean that nothing matched.
    return -1;
}

int FindUserRootCertificates(const std::string& strStore, const std::string& strCommonName, const std::string& der,
                             bool& bExact, std::string& strError)
{
    (void)strStore;
    (void)strCommonName;
    (void)der;
    // Set even on failure, so the caller never reads an old value.
    bExact = false;
    strError = kNoStore;
    return -1;
}
