/*
 * Lets a caller use scanner sources that live behind a separate helper program, with pages
 * delivered as movable global memory. State ties the helper's path to the client that talks to it,
 * and each method clears strError, passes the call to that client and adapts the result. Pages
 * arrive as byte vectors and go through ToGlobal before the caller or its page sink sees them.
 */
#include "modules/scan/SecondManager.h"

#include "modules/scan/win32/Scan32Client.h"
#include "platform/files/UserFiles.h"
#include "platform/process/Process.h"

#include <cstring>

namespace {
constexpr const char* kHelperName = "zavo-scan32.exe";

// The page in movable memory, as the session's own pages come; null when there is none.
HGLOBAL ToGlobal(const std::vector<std::uint8_t>& dib, std::string& strError)
{
    // GHND gives movable, zeroed memory, so the bytes are reached through GlobalLock and the
    // handle is returned unlocked.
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
}  // namespace

struct CSecondManager::State {
    explicit State(int nWatchdogMs) : client(strProgram, nWatchdogMs) { }
    // Declared before client because members are initialised in declaration order and client's
    // constructor reads this path.
    std::string strProgram = GetModuleFolder() + kHelperName;
    CScan32Client client;
};

CSecondManager::CSecondManager(int nWatchdogMs) : m_pState(std::make_unique<State>(nWatchdogMs)) { }
CSecondManager::~CSecondManager() = default;

std::vector<std::string> CSecondManager::ListSources(std::string& strError)
{
    strError.clear();
    std::vector<std::string> names;
    // A build without the 32-bit side has no second manager; that is no fault.
    std::string strMissing;
    // A failed check yields an empty list with strError still empty; the reason in strMissing is
    // dropped on purpose.
    if (!IsNotWritableByEveryone(m_pState->strProgram, strMissing)) {
        return names;
    }
    if (!m_pState->client.ListSources(names, strError)) {
        names.clear();
    }
    return names;
}

// The returned handle is not kept here, so freeing it falls to the caller. Outcomes other than
// Page give null.
HGLOBAL CSecondManager::ScanPage(const std::string& strName, std::string& strError)
{
    strError.clear();
    std::vector<std::uint8_t> dib;
    if (m_pState->client.ScanPage(strName, dib, strError) != CScan32Client::ScanResult::Page) {
        return nullptr;
    }
    return ToGlobal(dib, strError);
}

bool CSecondManager::ReadCapabilities(const std::string& strName, ScanDeviceCapabilities& caps,
                                      std::string& strError)
{
    strError.clear();
    return m_pState->client.ReadCapabilities(strName, caps, strError);
}

bool CSecondManager::ScanWithSettings(const std::string& strName, const ScanChoice& choice, const PageSink& onPage,
                                      ScanSettingsEnd& end, std::string& strError)
{
    strError.clear();
    std::string strPageError;
    const bool bEnded = m_pState->client.ScanWithSettings(
        strName, choice,
        [&onPage, &strPageError](std::vector<std::uint8_t>& dib, double dResolution) {
            HGLOBAL hImage = ToGlobal(dib, strPageError);
            // Assigning an empty vector releases its buffer, which clear() would not promise,
            // before the sink starts working on the page.
            dib = std::vector<std::uint8_t>();  // one copy of the page at a time
            if (hImage == nullptr) {
                return false;
            }
            const bool bMore = onPage(hImage, dResolution);
            // The sink has the handle just for the length of its call; it must copy what it wants
            // to keep.
            GlobalFree(hImage);
            return bMore;
        },
        end, strError);
    // A page that could not be converted stops the scan through the callback's false, which the
    // client may report as an ordinary end. The error kept aside turns that into a failure.
    if (bEnded && !strPageError.empty()) {
        strError = strPageError;
        return false;
    }
    return bEnded;
}
