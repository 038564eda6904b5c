/*
 * Counts, through a read-only SQLite connection of its own, the distinct measured times one camera
 * has in the journal for one day that arrived before a UTC cutoff. It also formats wall-clock
 * instants into the day and received_at texts that the count's parameters take. The day's upper
 * bound comes from nextDay. utcIsoFromWall moves a wall instant to UTC by the offset between
 * wallNowMs and the system clock at the moment of the call.
 */
#include "history/JournalCounts.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "runtime/HLog.h"

namespace {

constexpr int BUSY_TIMEOUT_MS = 2000;

// The day after "YYYY-MM-DD", in the same form.
std::string nextDay(const std::string& day)
{
    // A text that sscanf cannot read as three numbers is returned unchanged, so the query's range
    // becomes empty and counts 0. sys_days arithmetic carries the last day of a month or year into
    // the next one, leap years included.
    int year = 0, month = 0, date = 0;
    if (std::sscanf(day.c_str(), "%4d-%2d-%2d", &year, &month, &date) != 3)
        return day;
    using namespace std::chrono;
    const sys_days next = sys_days{std::chrono::year{year} / std::chrono::month(unsigned(month)) /
                                   std::chrono::day(unsigned(date))} +
                          days{1};
    const year_month_day ymd{next};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()),
                  unsigned(ymd.day()));
    return text;
}

std::string fail(sqlite3* db, const std::string& path, std::string* error)
{
    // A null handle means SQLite could not even allocate the connection, so there is no handle to
    // ask for a message.
    const std::string reason = db ? sqlite3_errmsg(db) : "out of memory";
    LOGF(LOG_ERR, "journal %s not counted: %s\n", path.c_str(), reason.c_str());
    if (error)
        *error = reason;
    return reason;
}

} // namespace

std::optional<int64_t> countDayRecords(const std::string& journalPath, const std::string& camera,
                                       const std::string& day, const std::string& receivedBefore,
                                       std::string* error)
{
    std::error_code missing;
    // The error_code overload keeps a filesystem error from throwing. Such an error also makes
    // exists return false, so it too yields a count of 0.
    if (!std::filesystem::exists(journalPath, missing))
        return 0;
    sqlite3* db = nullptr;
    // Read-only: the count never creates, locks for writing or changes the journal.
    if (sqlite3_open_v2(journalPath.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        fail(db, journalPath, error);
        // SQLite hands back a handle even when the open fails, and it must still be closed.
        // Closing a null handle does nothing.
        sqlite3_close(db);
        return std::nullopt;
    }
    // A writer's lock is waited on for up to 2 s. After that, step fails with SQLITE_BUSY and the
    // count comes back as nullopt.
    sqlite3_busy_timeout(db, BUSY_TIMEOUT_MS);
    // Whole days of the camera's time: its index (camera, measured_at) bounds the scan.
    const char* const sql = "SELECT count(DISTINCT measured_at) FROM measurements WHERE camera = ?1"
                            " AND measured_at >= ?2 AND measured_at < ?3 AND received_at < ?4";
    sqlite3_stmt* statement = nullptr;
    std::optional<int64_t> count;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
        // Times compare as text. Every measured_at that starts with the day sorts at or after
        // "YYYY-MM-DD" and before the next day's text, so the range is exactly that day.
        const std::string to = nextDay(day);
        sqlite3_bind_text(statement, 1, camera.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 2, day.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 3, to.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 4, receivedBefore.c_str(), -1, SQLITE_TRANSIENT);
        // Any result but a row, such as busy or an I/O error, leaves count empty. The check below
        // then reports it.
        if (sqlite3_step(statement) == SQLITE_ROW)
            count = sqlite3_column_int64(statement, 0);
    }
    // One path reports both a prepare failure and a step failure, using the connection's latest
    // message.
    if (!count)
        fail(db, journalPath, error);
    // Finalizing a null statement, left so by a failed prepare, is a no-op.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return count;
}

std::string dayText(WallMs instant)
{
    using namespace std::chrono;
    // wallDay is used as a count of days since the epoch on the wall scale, so sys_days turns it
    // straight into a calendar date.
    const year_month_day ymd{sys_days{days{wallDay(instant)}}};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()),
                  unsigned(ymd.day()));
    return text;
}

std::string utcIsoFromWall(WallMs instant)
{
    // The local clock's offset now: wall-clock instants are local time read as UTC.
    using namespace std::chrono;
    const int64_t utcNow =
        duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    // Take a wall clock two hours ahead of UTC. wallNowMs() - utcNow is then 7,200,000, and
    // subtracting that gives the UTC instant.
    const int64_t utc = instant - (wallNowMs() - utcNow);
    const std::time_t seconds =
        static_cast<std::time_t>(utc >= 0 ? utc / 1000 : (utc - 999) / 1000);
    std::tm clock{};
    // gmtime_r splits the seconds without any time zone, matching the "Z" suffix.
    gmtime_r(&seconds, &clock);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", clock.tm_year + 1900,
                  clock.tm_mon + 1, clock.tm_mday, clock.tm_hour, clock.tm_min, clock.tm_sec,
                  static_cast<int>(((utc % 1000) + 1000) % 1000));
    return text;
}
