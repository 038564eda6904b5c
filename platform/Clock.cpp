/*
 * Reads the monotonic clock, the thread's CPU clock and the local time, all as milliseconds. Local
 * time comes from a process-wide replaceable function, guarded by a mutex, with an atomic flag
 * that lets callers skip the lock when no replacement is set.
 */
#include "platform/Clock.h"

#include <atomic>
#include <mutex>

#include <time.h>

namespace platform {

namespace {

std::mutex g_sourceLock;
std::function<LocalTime()> g_source;
// Checked first so that the usual path (no replacement) takes no lock.
std::atomic<bool> g_sourceSet{false};

} // namespace

uint64_t tickCountMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Nanoseconds are truncated to whole milliseconds: 2 s plus 999999999 ns gives 2999.
    return uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u;
}

uint64_t threadCpuMs()
{
    timespec used{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return uint64_t(used.tv_sec) * 1000u + uint64_t(used.tv_nsec) / 1000000u;
}

LocalTime systemLocalTime()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm fields{};
    localtime_r(&now.tv_sec, &fields);
    LocalTime result;
    // tm counts years from 1900 and months from 0, so both are shifted to calendar values.
    result.year = fields.tm_year + 1900;
    result.month = fields.tm_mon + 1;
    result.day = fields.tm_mday;
    result.hour = fields.tm_hour;
    result.minute = fields.tm_min;
    result.second = fields.tm_sec;
    result.millisecond = int(now.tv_nsec / 1000000);
    return result;
}

LocalTime localTimeNow()
{
    if (g_sourceSet.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> hold(g_sourceLock);
        // Checked again under the lock, because the source may have been cleared after the flag
        // was read.
        if (g_source)
            return g_source();
    }
    return systemLocalTime();
}

void setLocalTimeSource(std::function<LocalTime()> source)
{
    std::lock_guard<std::mutex> hold(g_sourceLock);
    g_source = std::move(source);
    // The flag is true only for a non-empty function; the release store pairs with the acquire
    // load in localTimeNow.
    g_sourceSet.store(bool(g_source), std::memory_order_release);
}

void resetLocalTimeSource()
{
    setLocalTimeSource({});
}

void sleepMs(uint32_t milliseconds)
{
    timespec wait{};
    wait.tv_sec = milliseconds / 1000;
    wait.tv_nsec = long(milliseconds % 1000) * 1000000L;
    // When interrupted, nanosleep writes the time still remaining into wait, so the loop sleeps
    // out only the rest.
    while (nanosleep(&wait, &wait) != 0) {
    }
}

} // namespace platform
