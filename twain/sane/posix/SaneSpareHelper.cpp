/*
 * Keeps at most one started helper process ready, so that a device opening can take it over. Offer
 * starts the spare and sets its deadline, Take hands it to the caller, and a background thread
 * ends it once the deadline passes. All three share the spare, its settings and its deadline under
 * m_lock, and signal changes through m_changed.
 */
#include "twain/sane/posix/SaneSpareHelper.h"

#include <cstdlib>

namespace {

std::string SaneConfigDir()
{
    const char* pszDir = std::getenv("SANE_CONFIG_DIR");
    return pszDir != nullptr ? pszDir : "";
}

// nSpareMs is left out: a different spare time alone does not replace the spare.
bool SameHelper(const SaneHelperSettings& a, const SaneHelperSettings& b)
{
    return a.strHelperPath == b.strHelperPath && a.nWatchdogMs == b.nWatchdogMs &&
           a.nOpenWatchdogMs == b.nOpenWatchdogMs && a.nCloseMs == b.nCloseMs && a.strTestHang == b.strTestHang &&
           a.bShareRing == b.bShareRing;
}

}  // namespace

CSaneSpareHelper& SaneSpareHelper()
{
    static CSaneSpareHelper spare;
    return spare;
}

CSaneSpareHelper::~CSaneSpareHelper()
{
    std::unique_lock<std::mutex> lock(m_lock);
    m_bEnding = true;
    m_changed.notify_all();
    std::thread ender = std::move(m_ender);
    std::unique_ptr<CSaneHelperClient> pSpare = std::move(m_pSpare);
    // EndExpired needs m_lock to wake and see m_bEnding, so joining with it held would deadlock.
    lock.unlock();
    if (ender.joinable()) {
        ender.join();
    }
}

std::unique_ptr<CSaneHelperClient> CSaneSpareHelper::Take(const SaneHelperSettings& settings)
{
    std::unique_ptr<CSaneHelperClient> pSpare;
    std::lock_guard<std::mutex> guard(m_lock);
    if (HoldsUsable(settings)) {
        pSpare = std::move(m_pSpare);
        m_changed.notify_all();
    }
    return pSpare;
}

void CSaneSpareHelper::Offer(const SaneHelperSettings& settings)
{
    if (settings.nSpareMs <= 0) {
        return;
    }
    std::unique_lock<std::mutex> lock(m_lock);
    // A usable spare keeps its old deadline; offering again does not extend it.
    if (m_bEnding || HoldsUsable(settings)) {
        return;
    }
    std::unique_ptr<CSaneHelperClient> pOld = std::move(m_pSpare);
    // Started and lent its ring now; it loads while the manager goes on.
    auto pSpare = std::make_unique<CSaneHelperClient>(settings);
    std::string strIgnored;
    if (pSpare->Start(strIgnored) && pSpare->LendRing(strIgnored)) {
        m_pSpare = std::move(pSpare);
        m_settings = settings;
        m_strConfigDir = SaneConfigDir();
        m_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(settings.nSpareMs);
        // Started once, with the first spare that succeeds; later spares reuse the thread.
        if (!m_ender.joinable()) {
            m_ender = std::thread([this] { EndExpired(); });
        }
        m_changed.notify_all();
    }
    lock.unlock();
    pOld.reset();  // ends within its close time, outside the lock
}

bool CSaneSpareHelper::HoldsUsable(const SaneHelperSettings& settings) const
{
    // The deadline is checked here too, as the ender thread may not have woken yet.
    return m_pSpare != nullptr && SameHelper(m_settings, settings) && m_strConfigDir == SaneConfigDir() &&
           std::chrono::steady_clock::now() < m_until && m_pSpare->IsAlive() && m_pSpare->IsConnected();
}

int CSaneSpareHelper::GetPid()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_pSpare != nullptr ? m_pSpare->GetPid() : -1;
}

void CSaneSpareHelper::EndExpired()
{
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_bEnding) {
        if (m_pSpare == nullptr) {
            m_changed.wait(lock);
            continue;
        }
        // The deadline may move during the wait: with one at 5000 ms replaced by one at 9000,
        // waking at 5000 ends nothing.
        if (m_changed.wait_until(lock, m_until) == std::cv_status::timeout &&
            std::chrono::steady_clock::now() >= m_until && m_pSpare != nullptr) {
            std::unique_ptr<CSaneHelperClient> pExpired = std::move(m_pSpare);
            // Unlocked so that Take and Offer need not wait while the helper ends.
            lock.unlock();
            pExpired.reset();
            lock.lock();
        }
    }
}
