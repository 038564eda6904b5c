/*
 * Turns local calendar readings and camera record strings into milliseconds on one scale, using
 * the chrono civil calendar to count days from 1970-01-01. instantNow pairs that wall value with
 * the platform tick count, and steadyAsWall builds a clock whose steady reading equals its wall
 * one. wallDay and clockText split an instant back into its day and its time of day.
 */
#include "runtime/WallTime.h"

#include <chrono>
#include <cstdio>

namespace {

WallMs composeMs(int year, int month, int day, int hour, int minute, int second, int millisecond)
{
    using namespace std::chrono;
    const sys_days date{std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)} /
                        std::chrono::day{static_cast<unsigned>(day)}};
    // Days times MS_PER_DAY plus the time of day: 1970-01-02 01:00:00.500 gives 86,400,000 +
    // 3,600,000 + 500 = 90,000,500.
    return date.time_since_epoch().count() * MS_PER_DAY + hour * 3'600'000LL + minute * 60'000LL +
           second * 1000LL + millisecond;
}

} // namespace

WallMs wallMs(const platform::LocalTime& t)
{
    return composeMs(t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond);
}

WallMs wallNowMs()
{
    return wallMs(platform::localTimeNow());
}

Instant instantNow()
{
    return {static_cast<int64_t>(platform::tickCountMs()), wallNowMs()};
}

InstantClock steadyAsWall(std::function<WallMs()> wall)
{
    // An empty wall source gives an empty clock, which StationState reads as instantNow.
    if (!wall)
        return {};
    return [wall = std::move(wall)] {
        const WallMs now = wall();
        return Instant{now, now};
    };
}

int64_t wallDay(WallMs instant)
{
    // Floor division: instants before 1970 still fall on the day they belong to.
    return instant >= 0 ? instant / MS_PER_DAY : (instant - (MS_PER_DAY - 1)) / MS_PER_DAY;
}

std::optional<WallMs> parseRecordTime(const char* text)
{
    if (!text)
        return std::nullopt;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, consumed = 0;
    // %n records where the six fields ended, so the fraction and any trailing text can be checked;
    // the widths still accept single-digit months and days.
    if (std::sscanf(text, "%4d-%2d-%2d %2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second,
                    &consumed) != 6)
        return std::nullopt;
    int millisecond = 0;
    const char* rest = text + consumed;
    if (*rest == '.') {
        // Up to three digits of fraction count; further digits are below a millisecond.
        int scale = 100;
        for (++rest; *rest >= '0' && *rest <= '9'; ++rest) {
            millisecond += (*rest - '0') * scale;
            scale /= 10;
        }
    }
    if (*rest != '\0')
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year{year},
                                           std::chrono::month{static_cast<unsigned>(month)},
                                           std::chrono::day{static_cast<unsigned>(day)}};
    // date.ok() rejects dates such as 2023-02-30 or month 13, and a second of 60 is refused.
    if (!date.ok() || hour > 23 || minute > 59 || second > 59 || hour < 0 || minute < 0 ||
        second < 0)
        return std::nullopt;
    return composeMs(year, month, day, hour, minute, second, millisecond);
}

std::string clockText(WallMs instant)
{
    // Taking the day from wallDay keeps the time of day between 0 and one day, even for instants
    // before 1970.
    const WallMs inDay = instant - wallDay(instant) * MS_PER_DAY;
    const int seconds = static_cast<int>(inDay / 1000);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    return text;
}
