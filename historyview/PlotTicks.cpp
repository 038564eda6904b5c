/*
 * Computes axis ticks and date-time text for the history chart on a UTC civil calendar built from
 * std::chrono. timeTicks tries fixed steps of seconds to a week first and falls back to calendar
 * months and years; valueTicks picks a 1, 2 or 5 multiple of a power of ten. civilOf underlies
 * every label and both text formatters.
 */
#include "historyview/PlotTicks.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace {

constexpr WallMs SECOND = 1000, MINUTE = 60 * SECOND, HOUR = 60 * MINUTE, DAY = MS_PER_DAY;

struct Civil {
    int year = 1970;
    unsigned month = 1, day = 1;
    int hour = 0, minute = 0, second = 0;
};

// Rounds toward negative infinity, so instants before the epoch fall in the right day or step,
// e.g. floorDiv(-1, 1000) is -1.
WallMs floorDiv(WallMs a, WallMs b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

Civil civilOf(WallMs at)
{
    using namespace std::chrono;
    const WallMs days = floorDiv(at, DAY);
    const year_month_day date{sys_days{std::chrono::days{days}}};
    // Milliseconds since that day's midnight, never negative because days was floored.
    const WallMs inDay = at - days * DAY;
    return {static_cast<int>(date.year()),           static_cast<unsigned>(date.month()),
            static_cast<unsigned>(date.day()),       static_cast<int>(inDay / HOUR),
            static_cast<int>(inDay % HOUR / MINUTE), static_cast<int>(inDay % MINUTE / SECOND)};
}

// The first instant of month index m (months since year 0, January = 0).
WallMs monthStart(long m)
{
    using namespace std::chrono;
    // Splits the month index into year and month, e.g. 24307 is August 2025.
    const year_month_day date{year{static_cast<int>(floorDiv(m, 12))},
                              month{static_cast<unsigned>(m - floorDiv(m, 12) * 12 + 1)}, day{1}};
    return sys_days{date}.time_since_epoch().count() * DAY;
}

long monthIndex(WallMs at)
{
    const Civil c = civilOf(at);
    return static_cast<long>(c.year) * 12 + static_cast<long>(c.month) - 1;
}

std::string format(const char* pattern, int a, int b, int c = 0)
{
    char text[32];
    // Unused arguments are ignored by the pattern; labels fit well within 32 bytes.
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

std::string tickLabel(WallMs at, WallMs step)
{
    const Civil c = civilOf(at);
    const int month = static_cast<int>(c.month), day = static_cast<int>(c.day);
    // Sub-minute steps show seconds; sub-day steps show hours and minutes unless the tick falls at
    // midnight, which shows the date instead.
    if (step < MINUTE)
        return format("%02d:%02d:%02d", c.hour, c.minute, c.second);
    if (step < DAY && (c.hour != 0 || c.minute != 0))
        return format("%02d:%02d", c.hour, c.minute);
    return format("%02d-%02d", month, day);
}

} // namespace

std::vector<TimeTick> timeTicks(WallMs from, WallMs to, int maxTicks)
{
    std::vector<TimeTick> ticks;
    if (to <= from || maxTicks < 1)
        return ticks;
    static constexpr std::array<WallMs, 20> STEPS = {
        SECOND,     2 * SECOND, 5 * SECOND,  10 * SECOND, 15 * SECOND, 30 * SECOND, MINUTE,
        2 * MINUTE, 5 * MINUTE, 10 * MINUTE, 15 * MINUTE, 30 * MINUTE, HOUR,        2 * HOUR,
        3 * HOUR,   6 * HOUR,   12 * HOUR,   DAY,         2 * DAY,     7 * DAY};
    const WallMs span = to - from;
    for (const WallMs step : STEPS) {
        // The first step giving at most maxTicks wins, e.g. a 2-hour span with maxTicks 10 rejects
        // 10 minutes (13 ticks) and takes 15 minutes (9 ticks).
        if (span / step + 1 > maxTicks)
            continue;
        // The first tick is from rounded up to a multiple of the step.
        for (WallMs at = floorDiv(from + step - 1, step) * step; at < to; at += step)
            ticks.push_back({at, tickLabel(at, step)});
        return ticks;
    }
    // Months and years by the calendar.
    static constexpr std::array<long, 8> MONTH_STEPS = {1, 2, 3, 6, 12, 24, 60, 120};
    // to - 1 because the span is half-open, so a span ending exactly at a month start does not
    // count that month.
    const long first = monthIndex(from), last = monthIndex(to - 1);
    for (const long step : MONTH_STEPS) {
        // The widest step, ten years, is taken even if it still gives too many ticks.
        if ((last - first) / step + 1 > maxTicks && step != MONTH_STEPS.back())
            continue;
        for (long m = floorDiv(first + step - 1, step) * step; m <= last; m += step) {
            const WallMs at = monthStart(m);
            // A month starting before from is skipped, since its index can be first itself.
            if (at < from)
                continue;
            const Civil c = civilOf(at);
            ticks.push_back({at, step >= 12
                                     ? format("%04d", c.year, 0)
                                     : format("%04d-%02d", c.year, static_cast<int>(c.month))});
        }
        break;
    }
    return ticks;
}

ValueTicks valueTicks(double low, double high, int maxTicks)
{
    ValueTicks ticks;
    if (!(high > low) || maxTicks < 1 || !std::isfinite(low) || !std::isfinite(high))
        return ticks;
    // E.g. 0..7 with maxTicks 5: rough is 1.4, power 1, and 2 is the first multiple at least 1.4,
    // giving ticks 0, 2, 4, 6 with no decimals.
    const double rough = (high - low) / maxTicks;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    double step = power;
    for (const double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= rough) {
            step = m * power;
            break;
        }
    // The decimals follow the step's magnitude, e.g. a step of 0.05 needs 2; the small offset
    // keeps exact powers of ten from rounding the wrong way.
    ticks.decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
    for (double k = std::ceil(low / step - 1e-9); k * step <= high + step * 1e-9; k += 1)
        ticks.values.push_back(k * step == 0 ? 0.0 : k * step);
    return ticks;
}

std::string minuteText(WallMs at)
{
    // Formats the UTC civil time to the minute.
    const Civil c = civilOf(at);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d", c.year, c.month, c.day, c.hour,
                  c.minute);
    return text;
}

std::string secondText(WallMs at)
{
    // Same as minuteText with seconds added; stampedName in the history window builds file names
    // from it.
    const Civil c = civilOf(at);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d", c.year, c.month, c.day,
                  c.hour, c.minute, c.second);
    return text;
}
