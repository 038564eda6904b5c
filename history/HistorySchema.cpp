#include "history/HistorySchema.h"

#include <iterator>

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

// The camera's raw "time" beside its text: time_text holds valid UTF-8 only (invalid bytes as
// U+FFFD), time_raw the bytes of a time that did not parse, escaped (empty for a parsed one).
// Records whose times differ only in invalid bytes keep two keys through it.
const char* const VERSION_3[] = {
    "ALTER TABLE measurements ADD COLUMN time_raw TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE images ADD COLUMN time_raw TEXT NOT NULL DEFAULT ''",
    "DROP INDEX measurements_untimed_key",
    "CREATE UNIQUE INDEX measurements_untimed_key ON measurements (station, camera, time_text,"
    " time_raw, target) WHERE measured_at IS NULL",
};

// Replication: a version with each limit row that orders its changes (a wall clock may step
// back), and the journal's list of rows the server refused, retried at every start.
const char* const VERSION_4_BOTH[] = {
    "ALTER TABLE alarm_limits ADD COLUMN version BIGINT NOT NULL DEFAULT 0",
};
const char* const VERSION_4_JOURNAL[] = {
    "CREATE TABLE replication_set_aside ("
    " server TEXT NOT NULL,"
    " table_name TEXT NOT NULL,"
    " id INTEGER NOT NULL,"
    " PRIMARY KEY (server, table_name, id))",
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
        // Each change takes a version above the key's last one, so it is never taken back by a
        // clock step. A key new to this journal (a fresh file) starts at the UTC clock in
        // milliseconds: above what an earlier journal of the station gave the server.
        return std::string("REPLACE INTO alarm_limits (") + LIMIT_COLUMNS + ") VALUES (" +
               marks(dialect, LIMIT_COLUMN_COUNT - 1) +
               ", max(?9, coalesce((SELECT version FROM alarm_limits WHERE station = ?1 AND "
               "camera = ?2 AND target = ?3), 0) + 1, CAST((julianday('now') - 2440587.5) * "
               "86400000 AS INTEGER)))";
    // A copy that arrives after a newer one (a resent batch) leaves the newer one in place.
    return std::string("INSERT INTO alarm_limits (") + LIMIT_COLUMNS + ") VALUES (" +
           marks(dialect, LIMIT_COLUMN_COUNT) +
           ") ON CONFLICT (station, camera, target) DO UPDATE SET x_mm = EXCLUDED.x_mm, y_mm = "
           "EXCLUDED.y_mm, total_mm = EXCLUDED.total_mm, count = EXCLUDED.count, changed_at = "
           "EXCLUDED.changed_at, version = EXCLUDED.version WHERE alarm_limits.version <= "
           "EXCLUDED.version";
}

std::vector<std::string> schemaStep(SqlDialect dialect, int version)
{
    std::vector<std::string> statements;
    const bool sqlite = dialect == SqlDialect::Sqlite;
    if (version == 3)
        return {std::begin(VERSION_3), std::end(VERSION_3)};
    if (version == 4) {
        statements.assign(std::begin(VERSION_4_BOTH), std::end(VERSION_4_BOTH));
        if (sqlite)
            statements.insert(statements.end(), std::begin(VERSION_4_JOURNAL),
                              std::end(VERSION_4_JOURNAL));
        return statements;
    }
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
