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
    ("CREATE UNIQUE INDEX measurements_untimed_key ON measurements (station, camera, time_text,"
     " time_raw, target) WHERE measured_at IS NULL"),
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

// Rollups: per station, camera, target and minute or hour (period_start, the local ISO time the
// interval starts at, like measured_at), the count of measurements with values, the lost ones
// (target not found), and min, max, mean and last of x, y and total. The writer keeps them in
// the transaction that stores the raw rows, for the rows it actually inserts; retention leaves
// them. On a journal of an earlier version they are filled from the raw rows after this step.
const char* const VERSION_5[] = {
    "CREATE TABLE rollup_minute (ROLLUP_COLUMNS)",
    "CREATE TABLE rollup_hour (ROLLUP_COLUMNS)",
};

constexpr const char* ROLLUP_TABLE_COLUMNS =
    "station TEXT NOT NULL, camera TEXT NOT NULL, target INTEGER NOT NULL,"
    " period_start TEXT NOT NULL, count INTEGER NOT NULL, lost INTEGER NOT NULL,"
    " x_min REAL, x_max REAL, x_mean REAL, x_last REAL,"
    " y_min REAL, y_max REAL, y_mean REAL, y_last REAL,"
    " total_min REAL, total_max REAL, total_mean REAL, total_last REAL,"
    " last_at TEXT," // measured_at of the last values
    // Readers ask by camera, target and time: the key leads with them.
    " PRIMARY KEY (camera, target, period_start, station)";

constexpr const char* ROLLUP_INSERT_COLUMNS =
    "station, camera, target, period_start, count, lost, x_min, x_max, x_mean, x_last, y_min, "
    "y_max, y_mean, y_last, total_min, total_max, total_mean, total_last, last_at";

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
    if (version == 5) {
        for (const char* statement : VERSION_5) {
            std::string text = replaceAll(statement, "ROLLUP_COLUMNS", ROLLUP_TABLE_COLUMNS);
            if (sqlite)
                text += " WITHOUT ROWID";
            else
                text = replaceAll(text, " REAL", " DOUBLE PRECISION");
            statements.push_back(std::move(text));
        }
        // The server fills its rollups from the rows it holds, however long that takes; the
        // journal does it itself in steps with progress in the log.
        if (!sqlite) {
            statements.emplace_back("SET LOCAL statement_timeout = 0");
            for (RollupPeriod period : {RollupPeriod::Minute, RollupPeriod::Hour}) {
                statements.push_back(rollupRebuild(period, false));
                statements.push_back(rollupRebuildLast(period, false));
            }
        }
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

const char* rollupTable(RollupPeriod period)
{
    return period == RollupPeriod::Minute ? "rollup_minute" : "rollup_hour";
}

std::string rollupUpsert(SqlDialect dialect, RollupPeriod period)
{
    // ?1 station, ?2 camera, ?3 target, ?4 period_start, ?5 count (0 or 1), ?6 lost (0 or 1),
    // ?7 x, ?8 y, ?9 total, ?10 measured_at. Merged into the interval's row: a row without values
    // (lost) leaves the values alone, and last follows the latest measured time, so a record
    // that arrives late does not take the last value back.
    const bool sqlite = dialect == SqlDialect::Sqlite;
    const std::string table = rollupTable(period);
    const char* lesser = sqlite ? "min" : "least";
    const char* greater = sqlite ? "max" : "greatest";
    const std::string p = sqlite ? "?" : "$";
    auto mark = [&](int n) { return p + std::to_string(n); };
    std::string text = "INSERT INTO " + table + " (" + ROLLUP_INSERT_COLUMNS + ") VALUES (" +
                       mark(1) + ", " + mark(2) + ", " + mark(3) + ", " + mark(4) + ", " + mark(5) +
                       ", " + mark(6);
    for (int value = 7; value <= 9; ++value)
        for (int k = 0; k < 4; ++k)
            text += ", " + mark(value);
    text += ", CASE WHEN " + mark(5) + " > 0 THEN " + mark(10) + " END)";
    text += " ON CONFLICT (camera, target, period_start, station) DO UPDATE SET count = " + table +
            ".count + EXCLUDED.count, lost = " + table + ".lost + EXCLUDED.lost";
    const std::string kept = table + ".";
    const std::string later = "EXCLUDED.count > 0 AND (" + kept +
                              "last_at IS NULL OR EXCLUDED.last_at >= " + kept + "last_at)";
    for (const char* name : {"x", "y", "total"}) {
        const std::string c = name;
        auto merged = [&](const std::string& column, const std::string& both) {
            return ", " + column + " = CASE WHEN EXCLUDED.count = 0 THEN " + kept + column +
                   " WHEN " + kept + "count = 0 THEN EXCLUDED." + column + " ELSE " + both + " END";
        };
        text += merged(c + "_min",
                       std::string(lesser) + "(" + kept + c + "_min, EXCLUDED." + c + "_min)");
        text += merged(c + "_max",
                       std::string(greater) + "(" + kept + c + "_max, EXCLUDED." + c + "_max)");
        text += merged(c + "_mean", "(" + kept + c + "_mean * " + kept + "count + EXCLUDED." + c +
                                        "_mean * EXCLUDED.count) / (" + kept +
                                        "count + EXCLUDED.count)");
        text += ", " + c + "_last = CASE WHEN " + later + " THEN EXCLUDED." + c + "_last ELSE " +
                kept + c + "_last END";
    }
    text +=
        ", last_at = CASE WHEN " + later + " THEN EXCLUDED.last_at ELSE " + kept + "last_at END";
    return text;
}

std::string rollupPeriodStart(const std::string& measuredAt, RollupPeriod period)
{
    // "YYYY-MM-DDTHH:MM:SS.mmm": the minute's start keeps 16 characters, the hour's 13.
    const size_t keep = period == RollupPeriod::Minute ? 16 : 13;
    if (measuredAt.size() < keep)
        return {};
    return measuredAt.substr(0, keep) + (period == RollupPeriod::Minute ? ":00.000" : ":00:00.000");
}

std::string rollupRebuild(RollupPeriod period, bool chunk)
{
    // The raw rows with a measured time, grouped by interval; lost: retcode not 0 or an offset
    // missing, as the alarms judge it. last_at: the latest found row's time (its values are
    // filled by rollupRebuildLast). A chunk is one camera's [?2, ?3) of measured time.
    const std::string start = period == RollupPeriod::Minute
                                  ? "substr(measured_at, 1, 16) || ':00.000'"
                                  : "substr(measured_at, 1, 13) || ':00:00.000'";
    const std::string found =
        "(retcode = 0 AND offset_x_mm IS NOT NULL AND offset_y_mm IS NOT NULL)";
    auto onlyFound = [&](const std::string& value) {
        return "CASE WHEN " + found + " THEN " + value + " END";
    };
    std::string columns;
    for (const char* value : {"offset_x_mm", "offset_y_mm",
                              "sqrt(offset_x_mm * offset_x_mm + offset_y_mm * offset_y_mm)"})
        columns += ", min(" + onlyFound(value) + "), max(" + onlyFound(value) + "), avg(" +
                   onlyFound(value) + "), NULL";
    return std::string("INSERT INTO ") + rollupTable(period) + " (" + ROLLUP_INSERT_COLUMNS +
           ") SELECT station, camera, target, " + start + ", sum(CASE WHEN " + found +
           " THEN 1 ELSE 0 END), sum(CASE WHEN " + found + " THEN 0 ELSE 1 END)" + columns +
           ", max(" + onlyFound("measured_at") +
           ") FROM measurements WHERE measured_at IS NOT NULL" +
           (chunk ? " AND camera = ?1 AND measured_at >= ?2 AND measured_at < ?3" : "") +
           " GROUP BY station, camera, target, " + start;
}

std::string rollupRebuildLast(RollupPeriod period, bool chunk)
{
    const std::string table = rollupTable(period);
    return "UPDATE " + table +
           " SET x_last = m.offset_x_mm, y_last = m.offset_y_mm, total_last = sqrt(m.offset_x_mm "
           "* m.offset_x_mm + m.offset_y_mm * m.offset_y_mm) FROM measurements m WHERE m.station "
           "= " +
           table + ".station AND m.camera = " + table + ".camera AND m.measured_at = " + table +
           ".last_at AND m.target = " + table + ".target" +
           (chunk ? " AND " + table + ".camera = ?1 AND " + table + ".period_start >= ?2 AND " +
                        table + ".period_start < ?3"
                  : std::string());
}
