#pragma once

// The camera's clock text, "2021-03-04 05:06:07.089" (local time, milliseconds), which names
// the client's image files and so must be unique per record.

#include <chrono>
#include <mutex>
#include <string>

namespace camsim {

std::string clockText(std::chrono::system_clock::time_point when);

// True for exactly 23 characters in the form above.
bool isClockText(const std::string& text);

// Hands out clock texts whose milliseconds strictly increase, so two records made within the
// same millisecond still get different file names on the client.
class UniqueClock final {
public:
    std::string next();

private:
    std::mutex m_mutex;
    int64_t m_lastMs = 0;
};

} // namespace camsim
