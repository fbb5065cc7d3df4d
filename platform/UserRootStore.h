#pragma once
// The current user's store of trusted root authorities ("ROOT"), where the browsers of Windows
// look (Edge and Chrome; Firefox with its enterprise-roots setting). Certificates are DER bytes
// and found by their subject's common name. Linux has no such store (its browsers keep NSS
// databases, which zavo-cert changes with certutil): there every call fails and says so.
// The store is named, so tests work on one of their own and leave the user's roots alone; a root
// added to "ROOT" makes Windows ask the user first.
#include <string>

inline constexpr const char* kUserRootStore = "ROOT";

bool AddUserRootCertificate(const std::string& strStore, const std::string& der, std::string& strError);
// Removes every certificate whose subject common name is strCommonName, except one whose bytes
// are keepDer. The number removed, or -1 with strError.
int RemoveUserRootCertificates(const std::string& strStore, const std::string& strCommonName,
                               const std::string& keepDer, std::string& strError);
// The number of certificates with that common name, and whether one of them is exactly der;
// -1 with strError when the store cannot be read.
int FindUserRootCertificates(const std::string& strStore, const std::string& strCommonName, const std::string& der,
                             bool& bExact, std::string& strError);
