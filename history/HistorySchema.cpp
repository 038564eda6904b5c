#include "history/HistorySchema.h"

namespace {

std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Written once with placeholders for the types: ID (the row number that replication follows),
// REAL (a double).
const char* const VERSION_1[] = {
    "CREATE TABLE measurements ("
    " id ID,"
    " station TEXT NOT NULL,"
    " camera TEXT NOT NULL,"
    " measured_at TEXT,"        // ISO 8601 local camera time; NULL when "time" did not parse
    " time_text TEXT NOT NULL," // "time" exactly as received
    " received_at TEXT NOT NULL,"
    " target INTEGER NOT NULL,"
    " retcode INTEGER NOT NULL,"
    " offset_x_mm REAL, offset_y_mm REAL, best_x_mm REAL, best_y_mm REAL,"
    " circle_d REAL, circle_s REAL)",
    "CREATE UNIQUE INDEX measurements_key ON measurements (station, camera, measured_at, target)",
    // NULLs are distinct in a unique index, so records whose time did not parse get a key of
    // their own: a resent one is still stored once.
    "CREATE UNIQUE INDEX measurements_untimed_key ON measurements (station, camera, time_text,"
    " target) WHERE measured_at IS NULL",
    "CREATE INDEX measurements_camera_time ON measurements (camera, measured_at)",
    "CREATE TABLE images ("
    " id ID,"
    " station TEXT NOT NULL,"
    " camera TEXT NOT NULL,"
    " measured_at TEXT,"
    " time_text TEXT NOT NULL,"
    " trgsrc INTEGER NOT NULL,"
    " file_name TEXT NOT NULL,"
    " bytes BIGINT NOT NULL,"
    " stored_at TEXT NOT NULL,"
    " outcome TEXT NOT NULL," // stored, existed, failed
    " reason TEXT)",
    "CREATE UNIQUE INDEX images_key ON images (station, camera, file_name, stored_at, outcome)",
    "CREATE INDEX images_camera_time ON images (camera, measured_at)",
};

// Alarms and their limits. SEQ: a row number never used twice (SQLite reuses the largest
// one after a delete otherwise, and a rewritten row must look new to replication).
const char* const VERSION_2[] = {
    "CREATE TABLE alarms ("
    " id SEQ,"
    " station TEXT NOT NULL,"
    " camera TEXT NOT NULL,"
    " raised_at TEXT NOT NULL,"
    " cleared_at TEXT,"
    " acknowledged_at TEXT,"
    " kind TEXT NOT NULL,"      // limit, lost, silent, storage
    " target INTEGER NOT NULL," // -1: the station as a whole
    " axis TEXT NOT NULL,"      // x, y, total or empty
    " value_mm REAL,"
    " limit_mm REAL,"
    " detail TEXT)",
    "CREATE UNIQUE INDEX alarms_key ON alarms (station, camera, raised_at, kind, target, axis)",
    "CREATE INDEX alarms_raised ON alarms (raised_at)",
    "CREATE TABLE alarm_limits ("
    " id SEQ,"
    " station TEXT NOT NULL,"
    " camera TEXT NOT NULL,"
    " target INTEGER NOT NULL,"
    " x_mm REAL, y_mm REAL, total_mm REAL,"
    " count INTEGER NOT NULL,"
    " changed_at TEXT NOT NULL)",
    "CREATE UNIQUE INDEX alarm_limits_key ON alarm_limits (station, camera, target)",
};

std::string marks(SqlDialect dialect, int count)
{
    std::string text;
    for (int i = 1; i <= count; ++i) {
        if (i > 1)
            text += ", ";
        text += dialect == SqlDialect::Sqlite ? "?" + std::to_string(i) : "$" + std::to_string(i);
    }
    return text;
}

} // namespace

std::string alarmUpsert(SqlDialect dialect)
{
    // A change seen before a later one (a resent batch, a late write) never takes a time back.
    // SQLite rewrites the row so that it looks new to replication, keeping the times it had.
    if (dialect == SqlDialect::Sqlite) {
        const std::string same = " FROM alarms WHERE station = ?1 AND camera = ?2 AND raised_at = "
                                 "?3 AND kind = ?6 AND target = ?7 AND axis = ?8)";
        return std::string("REPLACE INTO alarms (") + ALARM_COLUMNS +
               ") VALUES (?1, ?2, ?3, coalesce(?4, (SELECT cleared_at" + same +
               "), coalesce(?5, (SELECT acknowledged_at" + same + "), ?6, ?7, ?8, ?9, ?10, ?11)";
    }
    return std::string("INSERT INTO alarms (") + ALARM_COLUMNS + ") VALUES (" +
           marks(dialect, ALARM_COLUMN_COUNT) +
           ") ON CONFLICT (station, camera, raised_at, kind, target, axis) DO UPDATE SET "
           "cleared_at = coalesce(EXCLUDED.cleared_at, alarms.cleared_at), acknowledged_at = "
           "coalesce(EXCLUDED.acknowledged_at, alarms.acknowledged_at)";
}

std::string limitUpsert(SqlDialect dialect)
{
    if (dialect == SqlDialect::Sqlite)
        return std::string("REPLACE INTO alarm_limits (") + LIMIT_COLUMNS + ") VALUES (" +
               marks(dialect, LIMIT_COLUMN_COUNT) + ")";
    return std::string("INSERT INTO alarm_limits (") + LIMIT_COLUMNS + ") VALUES (" +
           marks(dialect, LIMIT_COLUMN_COUNT) +
           ") ON CONFLICT (station, camera, target) DO UPDATE SET x_mm = EXCLUDED.x_mm, y_mm = "
           "EXCLUDED.y_mm, total_mm = EXCLUDED.total_mm, count = EXCLUDED.count, changed_at = "
           "EXCLUDED.changed_at WHERE alarm_limits.changed_at <= EXCLUDED.changed_at";
}

std::vector<std::string> schemaStep(SqlDialect dialect, int version)
{
    std::vector<std::string> statements;
    const bool sqlite = dialect == SqlDialect::Sqlite;
    if (version == 2) {
        for (const char* statement : VERSION_2) {
            std::string text = replaceAll(statement, " id SEQ,",
                                          sqlite ? " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                                                 : " id BIGSERIAL PRIMARY KEY,");
            text = replaceAll(text, " REAL", sqlite ? " REAL" : " DOUBLE PRECISION");
            statements.push_back(std::move(text));
        }
        return statements;
    }
    if (version != 1)
        return statements;
    for (const char* statement : VERSION_1) {
        std::string text =
            replaceAll(statement, " id ID,",
                       sqlite ? " id INTEGER PRIMARY KEY," : " id BIGSERIAL PRIMARY KEY,");
        text = replaceAll(text, " REAL", sqlite ? " REAL" : " DOUBLE PRECISION");
        statements.push_back(std::move(text));
    }
    return statements;
}

std::string insertStatement(SqlDialect dialect, const char* table, const char* columns, int count)
{
    std::string text = std::string("INSERT INTO ") + table + " (" + columns + ") VALUES (";
    for (int i = 1; i <= count; ++i) {
        if (i > 1)
            text += ", ";
        text += dialect == SqlDialect::Sqlite ? "?" + std::to_string(i) : "$" + std::to_string(i);
    }
    text += ") ON CONFLICT DO NOTHING";
    return text;
}
