/*
 * Turns a system-clock time into the camera's local-time text with milliseconds, checks a text
 * against that shape, and, through UniqueClock, hands out such texts whose millisecond values
 * strictly increase across threads.
 */
#include "sim/ClockText.h"

#include <cctype>
#include <cstdio>
#include <ctime>

namespace camsim {

namespace {

std::string formatMs(int64_t msSinceEpoch)
{
    const time_t seconds = static_cast<time_t>(msSinceEpoch / 1000);
    struct tm local {};
    localtime_r(&seconds, &local);
    char text[64];
    // Milliseconds come from the remainder of the epoch count, so 1234567 ms ends in ".567"; the
    // buffer has room for any four-digit year.
    snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
             local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
             static_cast<int>(msSinceEpoch % 1000));
    return text;
}

int64_t toMs(std::chrono::system_clock::time_point when)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
}

} // namespace

std::string clockText(std::chrono::system_clock::time_point when)
{
    return formatMs(toMs(when));
}

bool isClockText(const std::string& text)
{
    // Each 'd' must be a digit and every other character must match itself exactly, which makes 23
    // characters in all.
    static const char pattern[] = "dddd-dd-dd dd:dd:dd.ddd";
    if (text.size() != sizeof pattern - 1)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
        if (pattern[i] == 'd' ? !digit : text[i] != pattern[i])
            return false;
    }
    return true;
}

std::string UniqueClock::next()
{
    int64_t ms = toMs(std::chrono::system_clock::now());
    std::lock_guard<std::mutex> lock(m_mutex);
    // Two calls within one millisecond, both reading 1000, get 1000 and then 1001; a clock that
    // steps back also still moves forward by one.
    if (ms <= m_lastMs)
        ms = m_lastMs + 1;
    m_lastMs = ms;
    return formatMs(ms);
}

} // namespace camsim
