/*
 * Runs a procedure on a std::thread and lets others wait for its end with a timeout, which
 * std::thread itself cannot do. Create stores the procedure and ResumeThread launches it, at once
 * or later. The launched thread stores the exit code before it sets the end event, so whoever sees
 * the event also finds the code.
 */
#include "platform/Thread.h"

#include "platform/ThreadPriority.h"

CThread::CThread() : m_pEnded(std::make_shared<CEvent>(true, false)) { }

CThread::~CThread()
{
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

bool CThread::Create(Procedure proc, bool bSuspended, int nPriority, unsigned nStackSize)
{
    (void)nStackSize;  // the system default serves every thread of this program
    if (m_bStarted || m_proc) {
        return false;
    }
    m_proc = std::move(proc);
    m_nPriority = nPriority;
    return bSuspended ? true : ResumeThread();
}

bool CThread::ResumeThread()
{
    if (m_bStarted || !m_proc) {
        return false;
    }
    m_bStarted = true;
    std::shared_ptr<CEvent> ended = m_pEnded;
    try {
        m_thread = std::thread([this, ended]() {
            ApplyThreadPriority(m_nPriority);
            m_nExitCode = m_proc();
            ended->SetEvent();
        });
    } catch (const std::system_error&) {
        // The procedure is still stored, so ResumeThread may be tried again; Create would refuse.
        m_bStarted = false;
        return false;
    }
    return true;
}

bool CThread::HasEnded() const
{
    return m_bStarted && WaitForSingleObject(*m_pEnded, 0) == WAIT_OBJECT_0;
}

bool CThread::Join(DWORD dwMilliseconds)
{
    // Nothing runs yet, so a wait would never be satisfied.
    if (!m_bStarted) {
        return true;
    }
    if (WaitForSingleObject(*m_pEnded, dwMilliseconds) != WAIT_OBJECT_0) {
        return false;
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
    return true;
}

bool CThread::StartDetached(Procedure proc)
{
    try {
        std::thread([p = std::move(proc)]() { p(); }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}
