#pragma once

// Clocks: the monotonic millisecond tick and the local wall time. Local time goes through one
// replaceable source so that tests can stand at 10:59:59 or on the next day.

#include <cstdint>
#include <functional>

namespace platform {

struct LocalTime {
    int year = 0;  // e.g. 2024
    int month = 0; // 1 to 12
    int day = 0;   // 1 to 31
    int hour = 0;  // 0 to 23
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

// Milliseconds of a monotonic clock; only differences are meaningful.
uint64_t tickCountMs();

// Milliseconds of processor time the calling thread has used: what a piece of work costs,
// however busy the rest of the machine is.
uint64_t threadCpuMs();

// The current local time, from the replaceable source when one is set.
LocalTime localTimeNow();

// The system's local time, bypassing any replacement.
LocalTime systemLocalTime();

// Replaces the source of localTimeNow for the whole process; an empty function restores the
// system clock. Callable from any thread.
void setLocalTimeSource(std::function<LocalTime()> source);
void resetLocalTimeSource();

void sleepMs(uint32_t milliseconds);

} // namespace platform
