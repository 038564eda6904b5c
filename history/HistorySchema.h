#pragma once

// The history's tables, the same in both back ends apart from the column types each dialect
// spells differently. Versioned: every start applies the steps above the stored version, forward
// only, in one transaction.

#include <string>
#include <vector>

enum class SqlDialect { Sqlite, Postgres };

inline constexpr int HISTORY_SCHEMA_VERSION = 5;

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

// Rollups: one row per camera, target, station and interval (see the version 5 step).
enum class RollupPeriod { Minute, Hour };
const char* rollupTable(RollupPeriod period);
// Merges one raw row into its interval's row: ?1 station, ?2 camera, ?3 target, ?4 period_start,
// ?5 1 when the row has values (0 when lost), ?6 its opposite, ?7 x, ?8 y, ?9 total (NULL when
// lost), ?10 measured_at.
std::string rollupUpsert(SqlDialect dialect, RollupPeriod period);
// The interval a measured time (ISO 8601, as measured_at) falls in; empty for a short text.
std::string rollupPeriodStart(const std::string& measuredAt, RollupPeriod period);
// Fills the rollup rows from the raw rows (onto an empty table); chunk: only camera ?1's rows
// measured in [?2, ?3). Then rollupRebuildLast sets the last values of the same rows.
std::string rollupRebuild(RollupPeriod period, bool chunk);
std::string rollupRebuildLast(RollupPeriod period, bool chunk);
