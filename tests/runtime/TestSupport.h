#pragma once

// Scratch folders, a fixed clock and file reading for the runtime tests.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>

#include "platform/Clock.h"

namespace testsupport {

class ScratchDir final {
public:
    ScratchDir() {
        char pattern[] = "/tmp/torvex_runtime_XXXXXX";
        if (mkdtemp(pattern))
            m_path = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// Replaces the local time of the process while it exists.
class FixedClock final {
public:
    explicit FixedClock(platform::LocalTime now) : m_now(now) {
        platform::setLocalTimeSource([this] {
            std::lock_guard<std::mutex> hold(m_lock);
            return m_now;
        });
    }
    ~FixedClock() { platform::resetLocalTimeSource(); }
    FixedClock(const FixedClock&) = delete;
    FixedClock& operator=(const FixedClock&) = delete;

    void set(platform::LocalTime now) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_now = now;
    }

private:
    std::mutex m_lock;
    platform::LocalTime m_now;
};

inline bool fileExists(const std::string& path) {
    return std::filesystem::exists(path);
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

inline size_t countOf(const std::string& haystack, const std::string& needle) {
    size_t count = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + needle.size()))
        ++count;
    return count;
}

// Polls condition every millisecond for at most timeoutMs.
inline bool waitFor(const std::function<bool()>& condition, uint32_t timeoutMs = 5000) {
    uint64_t deadline = platform::tickCountMs() + timeoutMs;
    while (!condition()) {
        if (platform::tickCountMs() > deadline)
            return false;
        platform::sleepMs(1);
    }
    return true;
}

} // namespace testsupport
