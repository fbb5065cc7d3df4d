/*
 * A manager without sources: listing them succeeds with an empty list, while a request for a
 * source by name fails with an error that quotes the name.
 */
#include "modules/scan/SecondManager.h"

// Linux: our manager holds every source itself.

struct CSecondManager::State { };

CSecondManager::CSecondManager(int) { }
CSecondManager::~CSecondManager() = default;

std::vector<std::string> CSecondManager::ListSources(std::string& strError)
{
    // An empty list with an empty error means nothing was found, not that the listing failed.
    strError.clear();
    return {};
}

HGLOBAL CSecondManager::ScanPage(const std::string& strName, std::string& strError)
{
    strError = "no source \"" + strName + "\"";
    return nullptr;
}

bool CSecondManager::ReadCapabilities(const std::string& strName, ScanDeviceCapabilities&, std::string& strError)
{
    strError = "no source \"" + strName + "\"";
    return false;
}

bool CSecondManager::ScanWithSettings(const std::string& strName, const ScanChoice&, const PageSink&,
                                      ScanSettingsEnd& end, std::string& strError)
{
    // Reset although the call fails, so the caller cannot take an earlier scan's end for this
    // one's.
    end = ScanSettingsEnd();
    strError = "no source \"" + strName + "\"";
    return false;
}
