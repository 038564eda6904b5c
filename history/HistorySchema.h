#pragma once

// The history's tables, the same in both back ends apart from the column types each dialect
// spells differently. Versioned: every start applies the steps above the stored version, forward
// only, in one transaction.

#include <string>
#include <vector>

enum class SqlDialect { Sqlite, Postgres };

inline constexpr int HISTORY_SCHEMA_VERSION = 4;

// The statements that take a database from version - 1 to version (1 creates everything).
std::vector<std::string> schemaStep(SqlDialect dialect, int version);

// Columns in the order the back ends bind them.
inline constexpr const char* MEASUREMENT_COLUMNS =
    "station, camera, measured_at, time_text, received_at, target, retcode, offset_x_mm, "
    "offset_y_mm, best_x_mm, best_y_mm, circle_d, circle_s, time_raw";
inline constexpr int MEASUREMENT_COLUMN_COUNT = 14;
inline constexpr const char* IMAGE_COLUMNS =
    "station, camera, measured_at, time_text, trgsrc, file_name, bytes, stored_at, outcome, "
    "reason, time_raw";
inline constexpr int IMAGE_COLUMN_COUNT = 11;

// An alarm's row is written again with each change; in the journal it then takes a new row
// number (so replication sends it again) and the server updates its copy by the key.
inline constexpr const char* ALARM_COLUMNS =
    "station, camera, raised_at, cleared_at, acknowledged_at, kind, target, axis, value_mm, "
    "limit_mm, detail";
inline constexpr int ALARM_COLUMN_COUNT = 11;
// version orders a target's changes: the server keeps the row with the highest one.
inline constexpr const char* LIMIT_COLUMNS =
    "station, camera, target, x_mm, y_mm, total_mm, count, changed_at, version";
inline constexpr int LIMIT_COLUMN_COUNT = 9;

// The statements that store an alarm or a limit row, replacing the one with its key.
std::string alarmUpsert(SqlDialect dialect);
std::string limitUpsert(SqlDialect dialect);

// "INSERT INTO table (columns) VALUES (?, ...) ON CONFLICT DO NOTHING" with the dialect's
// parameter marks.
std::string insertStatement(SqlDialect dialect, const char* table, const char* columns, int count);
