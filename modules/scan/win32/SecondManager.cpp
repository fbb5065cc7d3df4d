#include "modules/scan/SecondManager.h"

#include "modules/scan/win32/Scan32Client.h"
#include "platform/files/UserFiles.h"
#include "platform/process/Process.h"

#include <cstring>

namespace {
// As long as the SANE helper's watchdog: a real scanner's page can take most of a minute.
constexpr int kWatchdogMs = 60000;
constexpr const char* kHelperName = "zavo-scan32.exe";
}  // namespace

struct CSecondManager::State {
    std::string strProgram = GetModuleFolder() + kHelperName;
    CScan32Client client{strProgram, kWatchdogMs};
};

CSecondManager::CSecondManager() : m_pState(std::make_unique<State>()) { }
CSecondManager::~CSecondManager() = default;

std::vector<std::string> CSecondManager::ListSources(std::string& strError)
{
    strError.clear();
    std::vector<std::string> names;
    // A build without the 32-bit side has no second manager; that is no fault.
    std::string strMissing;
    if (!IsNotWritableByEveryone(m_pState->strProgram, strMissing)) {
        return names;
    }
    if (!m_pState->client.ListSources(names, strError)) {
        names.clear();
    }
    return names;
}

HGLOBAL CSecondManager::ScanPage(const std::string& strName, std::string& strError)
{
    strError.clear();
    std::vector<std::uint8_t> dib;
    if (m_pState->client.ScanPage(strName, dib, strError) != CScan32Client::ScanResult::Page) {
        return nullptr;
    }
    HGLOBAL hImage = GlobalAlloc(GHND, dib.size());
    void* pData = hImage != nullptr ? GlobalLock(hImage) : nullptr;
    if (pData == nullptr) {
        GlobalFree(hImage);
        strError = "no memory for the page";
        return nullptr;
    }
    std::memcpy(pData, dib.data(), dib.size());
    GlobalUnlock(hImage);
    return hImage;
}

bool CSecondManager::ReadCapabilities(const std::string& strName, ScanDeviceCapabilities& caps,
                                      std::string& strError)
{
    strError.clear();
    return m_pState->client.ReadCapabilities(strName, caps, strError);
}
