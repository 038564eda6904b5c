#pragma once

// Local wall-clock instants as milliseconds on one linear scale: the local date and time read
// as if they were UTC. Differences are plain subtraction and HH:MM:SS comes back without any
// time zone lookup, which is all the status bar and the chart need. Camera record times
// ("YYYY-MM-DD hh:mm:ss.mmm", local time) land on the same scale.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/Clock.h"

// 0 means "never" wherever an instant may be missing.
using WallMs = int64_t;

inline constexpr WallMs MS_PER_DAY = 86'400'000;

WallMs wallMs(const platform::LocalTime& time);
// The current local time (platform::localTimeNow, so a replaced source applies).
WallMs wallNowMs();
// One reading of both clocks. Durations (silence, "no signal", time-outs) are differences of
// steadyMs, which never jumps; wall is only for what is shown and stored, and moves with every
// change of the local clock's offset (daylight saving, a manual or NTP step).
struct Instant {
    int64_t steadyMs = 0; // platform::tickCountMs, or a test's
    WallMs wall = 0;
};
Instant instantNow();

// Where the time comes from: empty means instantNow. Tests stand at any time with their own.
using InstantClock = std::function<Instant()>;
// A clock read from a wall-only source that serves as its steady one too: for tests whose wall
// never steps.
InstantClock steadyAsWall(std::function<WallMs()> wall);

// The day an instant falls on (days since 1970-01-01 of the local calendar).
int64_t wallDay(WallMs instant);

// A record's "time": "YYYY-MM-DD hh:mm:ss" with an optional fraction; nothing for another form
// or an impossible date.
std::optional<WallMs> parseRecordTime(const char* text);

// "HH:MM:SS" of the instant.
std::string clockText(WallMs instant);
