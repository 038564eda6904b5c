/*
 * One flag guarded by a mutex, with a condition variable. set raises the flag and wakes one
 * waiter, and a successful wait lowers it again. Several set calls before a wait therefore release
 * only one wait.
 */
#include "platform/Event.h"

#include <chrono>

namespace platform {

void AutoResetEvent::set()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_signalled = true;
    }
    // Notified after the lock is released, so the woken waiter does not block at once on the
    // mutex.
    m_changed.notify_one();
}

bool AutoResetEvent::wait(uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> hold(m_lock);
    // The predicate covers a set() that came before the wait and also spurious wake-ups; a
    // time-out leaves the flag as it was.
    if (!m_changed.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                            [this] { return m_signalled; }))
        return false;
    m_signalled = false;
    return true;
}

void AutoResetEvent::wait()
{
    std::unique_lock<std::mutex> hold(m_lock);
    m_changed.wait(hold, [this] { return m_signalled; });
    m_signalled = false;
}

} // namespace platform
