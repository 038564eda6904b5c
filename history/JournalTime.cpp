/*
 * Converts between WallMs and the journal's local time text by arithmetic on days since the epoch,
 * with no time zone lookup. Parsing reads digits at fixed positions and adds them up into
 * milliseconds.
 */
#include "history/JournalTime.h"

#include <chrono>
#include <cstdio>

namespace {

// Reads count digits starting at at. The caller must first check that the text is long enough. The
// separators between fields are never inspected.
bool digits(const char* text, size_t at, size_t count, int& value)
{
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

} // namespace

std::string journalTime(WallMs instant)
{
    using namespace std::chrono;
    const int64_t day = wallDay(instant);
    const year_month_day ymd{sys_days{days{day}}};
    // The millisecond within the day. For example, 45,296,789 formats as 12:34:56.789.
    const int64_t inDay = instant - day * MS_PER_DAY;
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03d", int(ymd.year()),
                  unsigned(ymd.month()), unsigned(ymd.day()), static_cast<int>(inDay / 3'600'000),
                  static_cast<int>(inDay / 60'000 % 60), static_cast<int>(inDay / 1000 % 60),
                  static_cast<int>(inDay % 1000));
    return text;
}

std::optional<WallMs> journalTimeMs(const char* text, size_t length)
{
    int year, month, day, hour, minute, second = 0, millis = 0;
    if (!text || length < 16 || !digits(text, 0, 4, year) || !digits(text, 5, 2, month) ||
        !digits(text, 8, 2, day) || !digits(text, 11, 2, hour) || !digits(text, 14, 2, minute))
        return std::nullopt;
    // Seconds and milliseconds are optional. A 16-character text reads as :00.000, and lengths 17,
    // 18 or 20 to 22 ignore the partial field.
    if (length >= 19 && !digits(text, 17, 2, second))
        return std::nullopt;
    if (length >= 23 && !digits(text, 20, 3, millis))
        return std::nullopt;
    using namespace std::chrono;
    const year_month_day date{std::chrono::year{year}, std::chrono::month{unsigned(month)},
                              std::chrono::day{unsigned(day)}};
    // Rejects impossible dates such as month 13 or a 31st in a 30-day month, which the chrono
    // types would otherwise accept.
    if (!date.ok())
        return std::nullopt;
    return sys_days{date}.time_since_epoch().count() * MS_PER_DAY + hour * 3'600'000LL +
           minute * 60'000LL + second * 1000LL + millis;
}
