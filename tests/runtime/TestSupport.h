#pragma once

// A fixed clock for the runtime tests (scratch folders, waiting and reading files come from the
// shared support).

#include <filesystem>
#include <mutex>
#include <string>

#include "platform/Clock.h"
#include "support/ScratchDir.h"
#include "support/TextFiles.h"
#include "support/WaitUntil.h"

namespace testsupport {

// Replaces the local time of the process while it exists.
class FixedClock final {
public:
    explicit FixedClock(platform::LocalTime now) : m_now(now)
    {
        platform::setLocalTimeSource([this] {
            std::lock_guard<std::mutex> hold(m_lock);
            return m_now;
        });
    }
    ~FixedClock() { platform::resetLocalTimeSource(); }
    FixedClock(const FixedClock&) = delete;
    FixedClock& operator=(const FixedClock&) = delete;

    void set(platform::LocalTime now)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_now = now;
    }

private:
    std::mutex m_lock;
    platform::LocalTime m_now;
};

inline bool fileExists(const std::string& path)
{
    return std::filesystem::exists(path);
}

} // namespace testsupport
