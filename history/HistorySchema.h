#pragma once

// The history's tables, the same in both back ends apart from the column types each dialect
// spells differently. Versioned: every start applies the steps above the stored version, forward
// only, in one transaction.

#include <string>
#include <vector>

enum class SqlDialect { Sqlite, Postgres };

inline constexpr int HISTORY_SCHEMA_VERSION = 1;

// The statements that take a database from version - 1 to version (1 creates everything).
std::vector<std::string> schemaStep(SqlDialect dialect, int version);

// Columns in the order the back ends bind them.
inline constexpr const char* MEASUREMENT_COLUMNS =
    "station, camera, measured_at, time_text, received_at, target, retcode, offset_x_mm, "
    "offset_y_mm, best_x_mm, best_y_mm, circle_d, circle_s";
inline constexpr int MEASUREMENT_COLUMN_COUNT = 13;
inline constexpr const char* IMAGE_COLUMNS =
    "station, camera, measured_at, time_text, trgsrc, file_name, bytes, stored_at, outcome, "
    "reason";
inline constexpr int IMAGE_COLUMN_COUNT = 10;

// "INSERT INTO table (columns) VALUES (?, ...) ON CONFLICT DO NOTHING" with the dialect's
// parameter marks.
std::string insertStatement(SqlDialect dialect, const char* table, const char* columns, int count);
