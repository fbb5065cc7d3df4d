/*
 * Keeps the busy devices' names in one set under one mutex: TryEnter waits until its name is
 * absent and adds it, Release removes it and wakes all waiters to recheck their own names.
 */
#include "modules/scan/DeviceLine.h"

#include <chrono>

void CDeviceLine::Turn::Release()
{
    if (m_pLine == nullptr) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_pLine->m_lock);
        m_pLine->m_busy.erase(m_strDevice);
    }
    m_pLine->m_changed.notify_all();
    m_pLine = nullptr;
}

bool CDeviceLine::TryEnter(const std::string& strDevice, DWORD dwMilliseconds, Turn& turn)
{
    // A turn still held is given up first, even if the wait then times out.
    turn.Release();
    std::unique_lock<std::mutex> lock(m_lock);
    if (!m_changed.wait_for(lock, std::chrono::milliseconds(dwMilliseconds),
                            [&] { return m_busy.count(strDevice) == 0; })) {
        return false;
    }
    m_busy.insert(strDevice);
    turn.m_pLine = this;
    turn.m_strDevice = strDevice;
    return true;
}
