#pragma once

// A fixed clock and file reading for the runtime tests (scratch folders and waiting come from
// the shared support).

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "platform/Clock.h"
#include "support/ScratchDir.h"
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

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

inline size_t countOf(const std::string& haystack, const std::string& needle)
{
    size_t count = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + needle.size()))
        ++count;
    return count;
}

} // namespace testsupport
