/*
 * Polls a condition until it holds or the deadline passes, running idle or a 2 ms sleep between
 * polls.
 */
#include "WaitUntil.h"

#include <chrono>
#include <thread>

namespace testsupport {

bool waitUntil(const std::function<bool()>& condition, int timeoutMs,
               const std::function<void()>& idle)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        // A last check at the deadline counts something that finished during the final idle as
        // success.
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        if (idle)
            idle();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace testsupport
