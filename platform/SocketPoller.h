#pragma once
// One wait for many sockets and a stop object, for a loop that drives many connections without
// blocking on any: Linux keeps them in an epoll set with the stop object's descriptor; Windows
// (win32/) polls them with WSAPoll, which cannot wait for a kernel event, in slices
// of at most kStopSliceMs between looks at the stop object. Level-triggered: a socket that is
// still ready is reported again. Used by one thread.
#include "platform/Types.h"
#include "platform/Waitable.h"

#include <cstddef>
#include <vector>

class CSocketPoller {
public:
    // How long a Windows wait may go without looking at the stop object: the most a stop waits.
    static constexpr DWORD kStopSliceMs = 50;

    enum class EWait { kReady, kTimeout, kStopped, kFailed };

    // stop must outlive the poller; the poller never takes its signal.
    explicit CSocketPoller(CWaitable& stop);
    ~CSocketPoller();
    CSocketPoller(const CSocketPoller&) = delete;
    CSocketPoller& operator=(const CSocketPoller&) = delete;
    bool IsValid() const;

    // Waits for s to become readable or writable (CWaitable::kReadable / kWritable); a closed or
    // failed socket is reported ready too. Watching a socket again changes what it waits for.
    bool Watch(SOCKET s, short events);
    // Watches a socket for readability that other pollers watch too (a listening socket): where
    // the system can, its readiness wakes one of them, not all. Never changed later; Forget ends it.
    bool WatchShared(SOCKET s);
    // Must be called before s is closed.
    void Forget(SOCKET s);
    std::size_t Count() const { return m_watched.size(); }

    // Waits up to dwMilliseconds (INFINITE: no limit) and fills ready with the sockets that are,
    // in no particular order. The stop object wins over ready sockets.
    EWait Wait(DWORD dwMilliseconds, std::vector<SOCKET>& ready);

private:
    struct CWatched {
        SOCKET socket;
        short events;
    };
    CWaitable& m_stop;
    std::vector<CWatched> m_watched;
    // The epoll set on Linux; unused on Windows.
    int m_epoll = -1;
};
