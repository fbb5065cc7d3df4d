#pragma once
// One command at a time for each device: a command waits while another for the same device (by
// the name its request gives; empty: the default device) is served, and commands for different
// devices go on side by side, so a device that does not answer holds only its own.
#include "platform/Types.h"

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>

class CDeviceLine {
public:
    // A device's turn, held until it is destroyed or released.
    class Turn {
    public:
        Turn() = default;
        ~Turn() { Release(); }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        void Release();

    private:
        friend class CDeviceLine;
        CDeviceLine* m_pLine = nullptr;
        std::string m_strDevice;
    };

    // Waits at most dwMilliseconds for the device's turn; false when the time ran out.
    bool TryEnter(const std::string& strDevice, DWORD dwMilliseconds, Turn& turn);

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::set<std::string> m_busy;  // the devices whose turn is held: as many as commands served
};
