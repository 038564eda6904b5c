#include "history/AlarmHistory.h"

#include <sqlite3.h>

#include <filesystem>

namespace {

// The journal is in WAL mode: a reader waits only while the file is being recovered or its
// log folded back, which a short wait covers; a longer one would hold the window.
constexpr int BUSY_TIMEOUT_MS = 250;

std::string text(sqlite3_stmt* stmt, int column)
{
    const auto* value = sqlite3_column_text(stmt, column);
    return value ? reinterpret_cast<const char*>(value) : std::string();
}

double number(sqlite3_stmt* stmt, int column)
{
    return sqlite3_column_type(stmt, column) == SQLITE_NULL ? NO_VALUE
                                                            : sqlite3_column_double(stmt, column);
}

} // namespace

AlarmHistory readAlarmHistory(const std::string& journalPath, const AlarmHistoryQuery& query)
{
    AlarmHistory result;
    std::error_code missing;
    if (!std::filesystem::exists(journalPath, missing))
        return result;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(journalPath.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        result.error = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close_v2(db);
        return result;
    }
    sqlite3_busy_timeout(db, BUSY_TIMEOUT_MS);
    // Served by the index on raised_at: the limit bounds the work whatever the table holds.
    const std::string sql =
        "SELECT station, camera, raised_at, cleared_at, acknowledged_at, kind, target, axis, "
        "value_mm, limit_mm, detail FROM alarms WHERE raised_at >= ?1 AND (?2 = '' OR "
        "raised_at < ?2) ORDER BY raised_at DESC, id DESC LIMIT ?3";
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        // A journal from before the alarms were kept has no such table: nothing to show.
        const std::string error = sqlite3_errmsg(db);
        if (error.find("no such table") == std::string::npos)
            result.error = error;
        sqlite3_close_v2(db);
        return result;
    }
    sqlite3_bind_text(stmt, 1, query.from.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, query.before.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(stmt, 3, query.limit + 1);
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(stmt)) == SQLITE_ROW) {
        if (static_cast<int>(result.rows.size()) == query.limit) {
            result.more = true;
            break;
        }
        AlarmRow row;
        row.station = text(stmt, 0);
        row.camera = text(stmt, 1);
        row.raisedAt = text(stmt, 2);
        row.clearedAt = text(stmt, 3);
        row.acknowledgedAt = text(stmt, 4);
        row.kind = text(stmt, 5);
        row.target = sqlite3_column_int(stmt, 6);
        row.axis = text(stmt, 7);
        row.valueMm = number(stmt, 8);
        row.limitMm = number(stmt, 9);
        row.detail = text(stmt, 10);
        result.rows.push_back(std::move(row));
    }
    if (step != SQLITE_ROW && step != SQLITE_DONE)
        result.error = sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
    sqlite3_close_v2(db);
    return result;
}
