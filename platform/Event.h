#pragma once

// An auto-reset event: one set() releases exactly one wait(), which resets it.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

class AutoResetEvent final {
public:
    AutoResetEvent() = default;
    AutoResetEvent(const AutoResetEvent&) = delete;
    AutoResetEvent& operator=(const AutoResetEvent&) = delete;

    void set();
    // Waits at most timeoutMs; true when the event was signalled (and is now reset).
    bool wait(uint32_t timeoutMs);
    // Waits without a time-out.
    void wait();

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_signalled = false;
};

} // namespace platform
