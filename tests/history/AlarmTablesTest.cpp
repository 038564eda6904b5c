/*
 * Tests the alarm and limit tables of SqliteJournal on an SQLite file in a scratch directory. Rows
 * go in as HistoryBatch through store and are checked both through the journal's read methods and
 * with direct SQL through the historytest helpers. A migration test builds a version-1 journal by
 * hand from schemaStep and checks that open brings it to HISTORY_SCHEMA_VERSION without losing its
 * rows.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>
#include <vector>

#include "HistoryTestSupport.h"
#include "history/HistorySchema.h"
#include "history/SqliteJournal.h"

namespace {

using historytest::queryInt;
using historytest::queryRows;

// A limit alarm with 31.5 above a limit of 30; later copies change only clearedAt and
// acknowledgedAt, and the journal keeps them as one alarm.
AlarmRow limitAlarm()
{
    AlarmRow alarm;
    alarm.station = "st1";
    alarm.camera = "192.168.1.100";
    alarm.raisedAt = "2026-01-01T10:00:00.000";
    alarm.kind = "limit";
    alarm.target = 2;
    alarm.axis = "x";
    alarm.valueMm = 31.5;
    alarm.limitMm = 30;
    return alarm;
}

// Each change rewrites the alarm's one row under a row number not used before, so the
// replication's "rows after the mark" sends the change too.
TEST(AlarmTables, AChangedAlarmKeepsOneRowUnderANewRowNumber)
{
    testsupport::ScratchDir dir;
    const std::string path = dir.file("measurements.sqlite");
    SqliteJournal journal(path);
    ASSERT_TRUE(journal.open());
    HistoryBatch batch;
    batch.alarms.push_back(limitAlarm());
    AlarmRow station = limitAlarm();
    station.kind = "silent";
    station.target = -1;
    station.axis = "";
    // NO_VALUE is stored as SQL NULL, as value_mm shows below.
    station.valueMm = NO_VALUE;
    batch.alarms.push_back(station);
    ASSERT_TRUE(journal.store(batch));
    // The highest row number after the first store; rows after it are the later changes.
    const int64_t mark = queryInt(path, "SELECT max(id) FROM alarms");

    batch.clear();
    AlarmRow cleared = limitAlarm();
    cleared.clearedAt = "2026-01-01T10:00:05.000";
    batch.alarms.push_back(cleared);
    ASSERT_TRUE(journal.store(batch));
    cleared.acknowledgedAt = "2026-01-01T10:01:00.000";
    batch.alarms = {cleared};
    ASSERT_TRUE(journal.store(batch));

    // The limit row now sorts after the silent one because rewriting gave it a newer id; columns
    // are joined with '|' and an empty axis stays empty.
    EXPECT_EQ(queryRows(path, "SELECT kind, target, axis, value_mm, limit_mm, cleared_at, "
                              "acknowledged_at FROM alarms ORDER BY id"),
              (std::vector<std::string>{
                  "silent|-1||NULL|30.0|NULL|NULL",
                  "limit|2|x|31.5|30.0|2026-01-01T10:00:05.000|2026-01-01T10:01:00.000"}));
    // Two stores after the mark leave one row, since each rewrite replaces the alarm's row.
    EXPECT_EQ(journal.countAfter(SqliteJournal::Table::Alarms, mark), 1);
    HistoryBatch read;
    int64_t lastId = 0;
    ASSERT_TRUE(journal.readAfter(SqliteJournal::Table::Alarms, mark, 10, read, lastId));
    ASSERT_EQ(read.alarms.size(), 1u);
    EXPECT_EQ(read.alarms[0].acknowledgedAt, "2026-01-01T10:01:00.000");
    EXPECT_EQ(read.alarms[0].target, 2);
    // The cleared and the acknowledged stores each took a new id, so the surviving row lies past
    // mark + 1.
    EXPECT_GT(lastId, mark + 1) << "row numbers are not reused";
}

TEST(AlarmTables, LimitsPerStationAndCameraByTarget)
{
    testsupport::ScratchDir dir;
    const std::string path = dir.file("measurements.sqlite");
    SqliteJournal journal(path);
    ASSERT_TRUE(journal.open());
    HistoryBatch batch;
    const struct {
        const char* station;
        const char* camera;
        int target;
        double x;
        int count;
    } rows[] = {{"st1", "cam", 1, 5, 3},
                {"st1", "cam", 0, 2, 4},
                {"st1", "other", 0, 9, 3},
                {"st2", "cam", 0, 8, 3},
                {"st1", "cam", 1, 6, 5}};
    for (const auto& row : rows) {
        LimitRow limit;
        limit.station = row.station;
        limit.camera = row.camera;
        limit.target = row.target;
        limit.xMm = row.x;
        limit.count = row.count;
        limit.changedAt = "2026-01-01T10:00:00.000";
        batch.limits.push_back(limit);
    }
    ASSERT_TRUE(journal.store(batch));
    std::vector<LimitRow> limits;
    // Comes back ordered by target, one row each; yMm was never set and reads as no value.
    ASSERT_TRUE(journal.loadLimits("st1", "cam", limits));
    ASSERT_EQ(limits.size(), 2u);
    EXPECT_EQ(limits[0].target, 0);
    EXPECT_EQ(limits[0].xMm, 2);
    EXPECT_EQ(limits[0].count, 4);
    EXPECT_EQ(limits[1].target, 1);
    EXPECT_EQ(limits[1].xMm, 6) << "the later row replaces the earlier";
    EXPECT_EQ(limits[1].count, 5);
    EXPECT_FALSE(hasValue(limits[1].yMm));
}

// A journal of the first version gains the alarm tables and keeps its rows.
TEST(AlarmTables, FirstVersionJournalIsMigrated)
{
    testsupport::ScratchDir dir;
    const std::string path = dir.file("measurements.sqlite");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        // The first version's layout: schema_version holding 1, the tables of step 1, and one
        // measurements row.
        std::string sql = "CREATE TABLE schema_version (version INTEGER NOT NULL);"
                          "INSERT INTO schema_version VALUES (1);";
        for (const std::string& statement : schemaStep(SqlDialect::Sqlite, 1))
            sql += statement + ";";
        sql += "INSERT INTO measurements (station, camera, time_text, received_at, target, "
               "retcode) VALUES ('s', 'c', 't', 'r', 0, 0);";
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    SqliteJournal journal(path);
    ASSERT_TRUE(journal.open());
    // Opening runs every later schema step.
    EXPECT_EQ(queryInt(path, "SELECT max(version) FROM schema_version"), HISTORY_SCHEMA_VERSION);
    EXPECT_EQ(queryInt(path, "SELECT count(*) FROM measurements"), 1);
    EXPECT_EQ(queryInt(path, "SELECT count(*) FROM alarms"), 0);
    EXPECT_EQ(queryInt(path, "SELECT count(*) FROM alarm_limits"), 0);
}

} // namespace
