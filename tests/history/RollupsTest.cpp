// The journal's minute and hour rollups against its own raw rows, read back with SQL: kept by
// the writer (records out of order, twice, lost targets), rebuilt, filled at the step from an
// earlier version, and left alone by retention.

#include <gtest/gtest.h>

#include <memory>

#include "HistoryTestSupport.h"
#include "history/HistorySchema.h"
#include "history/SqliteJournal.h"
#include "runtime/HLog.h"

#include <sqlite3.h>

using historytest::queryInt;
using historytest::queryRows;

namespace {

constexpr const char* CAMERA = "192.168.1.100";
// Three targets per record, so each stored record adds three raw rows and every count below is a
// multiple of three.
constexpr int TARGETS = 3;

// The rollup rows computed from the raw rows by SQL written apart from the journal's own, one
// text per interval and target. width: 16 for minutes, 13 for hours.
std::vector<std::string> expectedRollups(const std::string& path, int width)
{
    // The first 16 characters of an ISO time such as "2026-01-01T10:07:20" give its minute
    // "2026-01-01T10:07"; the first 13 give its hour "2026-01-01T10".
    const std::string period = "substr(measured_at, 1, " + std::to_string(width) + ")";
    // A target counts as found only with retcode 0 and both offsets present; any other row counts
    // as lost.
    const std::string found =
        "(retcode = 0 AND offset_x_mm IS NOT NULL AND offset_y_mm IS NOT NULL)";
    // The length of the offset vector: offsets 3 and 4 give a total of 5.
    const std::string total = "sqrt(offset_x_mm * offset_x_mm + offset_y_mm * offset_y_mm)";
    auto stats = [&](const std::string& value, const std::string& name) {
        // CASE with no ELSE yields NULL for lost rows, and min, max and avg skip NULLs, so the
        // statistics cover found rows only; printf rounds to nine decimals so both sides compare
        // as plain text.
        const std::string v = "CASE WHEN " + found + " THEN " + value + " END";
        return "printf('%.9f', min(" + v + ")) AS " + name + "_min, printf('%.9f', max(" + v +
               ")) AS " + name + "_max, printf('%.9f', avg(" + v + ")) AS " + name + "_mean";
    };
    auto last = [&](const std::string& value) {
        // A correlated subquery picks the value of the group's found row with the latest measured
        // time, so the result does not depend on the order in which rows were stored.
        return "printf('%.9f', (SELECT " + value +
               " FROM measurements l WHERE l.camera = "
               "g.camera AND l.target = g.target AND substr(l.measured_at, 1, " +
               std::to_string(width) + ") = g.period AND " + found +
               " ORDER BY l.measured_at DESC LIMIT 1))";
    };
    // sum over the found condition counts each true row as 1; rows with no measured time have no
    // period and are left out. The rows come out in the same order as storedRollups.
    return queryRows(path, "SELECT camera, target, period, found, lost, x_min, x_max, x_mean, "
                           "y_min, y_max, y_mean, total_min, total_max, total_mean, " +
                               last("offset_x_mm") + ", " + last(total) +
                               " FROM (SELECT camera, target, " + period + " AS period, sum(" +
                               found + ") AS found, sum(NOT " + found + ") AS lost, " +
                               stats("offset_x_mm", "x") + ", " + stats("offset_y_mm", "y") + ", " +
                               stats(total, "total") +
                               " FROM measurements WHERE measured_at IS NOT NULL GROUP "
                               "BY camera, target, period) g ORDER BY camera, target, period");
}

std::vector<std::string> storedRollups(const std::string& path, const char* table, int width)
{
    auto stats = [](const std::string& name) {
        return "printf('%.9f', " + name + "_min), printf('%.9f', " + name +
               "_max), printf('%.9f', " + name + "_mean)";
    };
    // period_start is cut to the same width, so its text equals the period computed from the raw
    // rows.
    return queryRows(path, "SELECT camera, target, substr(period_start, 1, " +
                               std::to_string(width) + "), count, lost, " + stats("x") + ", " +
                               stats("y") + ", " + stats("total") +
                               ", printf('%.9f', x_last), printf('%.9f', total_last) FROM " +
                               table + " ORDER BY camera, target, period_start");
}

// Every record becomes the rows of station "st1" on the given camera.
HistoryBatch batchOf(const std::vector<Json::Value>& records, const char* camera = CAMERA)
{
    HistoryBatch batch;
    for (const Json::Value& record : records) {
        batch.measurements.emplace_back();
        measurementFromRecord(record, "st1", camera, batch.measurements.back());
    }
    return batch;
}

// Records every 20 s over two hours and a bit, with values that differ from record to record,
// target 2 lost in every fifth and target 1 without an x offset in every seventh.
std::vector<Json::Value> records(int count)
{
    std::vector<Json::Value> out;
    for (int k = 0; k < count; ++k) {
        // Record k is taken at 3000 + 20·k seconds, so 400 records span 7980 s; the third argument
        // runs from -11 to 11 and varies the values.
        Json::Value record = historytest::measurementRecord(historytest::cameraTime(3000 + 20 * k),
                                                            TARGETS, (k * 37) % 23 - 11);
        // Retcode 3 makes target 2 lost in records 0, 5, 10 and so on.
        if (k % 5 == 0)
            record["targets"][2]["Retcode"] = 3;
        // Without x, target 1 fails the found condition; record 0 loses both targets 1 and 2.
        if (k % 7 == 0)
            record["targets"][1]["offset"].removeMember("x");
        out.push_back(std::move(record));
    }
    return out;
}

void expectRollupsMatchRawRows(const std::string& path)
{
    const auto minutes = expectedRollups(path, 16);
    const auto hours = expectedRollups(path, 13);
    // Guards against a comparison of nearly empty lists: with three records a minute over about
    // 134 minutes, the minute rollups hold far more than 100 rows.
    ASSERT_GT(minutes.size(), 100u);
    ASSERT_GE(hours.size(), 4u * TARGETS);
    EXPECT_EQ(storedRollups(path, "rollup_minute", 16), minutes);
    EXPECT_EQ(storedRollups(path, "rollup_hour", 13), hours);
}

TEST(Rollups, KeptByTheWriterAsTheRawRowsSayRebuiltTheSameAndKeptByRetention)
{
    testsupport::ScratchDir dir;
    const std::string path = dir.file("measurements.sqlite");
    const std::vector<Json::Value> all = records(400);
    SqliteJournal journal(path);
    ASSERT_TRUE(journal.open()) << journal.lastError();
    // Newer records first, then the older ones late, then a batch that comes twice and a
    // single record again: the last values follow the measured time, and nothing counts twice.
    auto slice = [&](int from, int to) {
        return std::vector<Json::Value>(all.begin() + from, all.begin() + to);
    };
    ASSERT_TRUE(journal.store(batchOf(slice(200, 400))));
    ASSERT_TRUE(journal.store(batchOf(slice(0, 150))));
    for (int twice = 0; twice < 2; ++twice)
        ASSERT_TRUE(journal.store(batchOf(slice(150, 200))));
    // Record 17 was already stored by the second batch, so this store must add nothing.
    ASSERT_TRUE(journal.store(batchOf({all[17]})));
    // A single record of a second camera keeps its own rollup rows; the sum below therefore
    // filters by CAMERA.
    ASSERT_TRUE(journal.store(batchOf({records(3)[0]}, "10.0.0.2")));
    // 400 records × 3 targets = 1200: each raw row is counted once, as found or lost, despite the
    // repeated batches.
    EXPECT_EQ(queryInt(path, "SELECT sum(count + lost) FROM rollup_hour WHERE camera = '" +
                                 std::string(CAMERA) + "'"),
              400 * TARGETS);
    expectRollupsMatchRawRows(path);

    // Rebuilt from the raw rows, the rollups must come out exactly as the writer kept them.
    ASSERT_TRUE(journal.rebuildRollups());
    expectRollupsMatchRawRows(path);

    const auto minutes = storedRollups(path, "rollup_minute", 16);
    const auto hours = storedRollups(path, "rollup_hour", 13);
    int deleted = 0;
    // The far cutoff and INT64_MAX as the server's mark leave only the step size and the
    // newest-row rule to limit deletion; the loop ends when a step deletes nothing.
    while (int step = journal.deleteOlderRows(SqliteJournal::Table::Measurements,
                                              "9999-01-01T00:00:00.000Z", INT64_MAX, 1000))
        deleted += step;
    // 401 records × 3 = 1203 raw rows, less the newest one that always stays, gives 1202.
    EXPECT_EQ(deleted, 401 * TARGETS - 1);
    EXPECT_EQ(storedRollups(path, "rollup_minute", 16), minutes);
    EXPECT_EQ(storedRollups(path, "rollup_hour", 13), hours);
}

TEST(Rollups, AJournalOfVersionFourGetsThemFromItsRowsAtTheFirstStart)
{
    testsupport::ScratchDir dir;
    const std::string path = dir.file("measurements.sqlite");
    {
        SqliteJournal journal(path);
        ASSERT_TRUE(journal.open()) << journal.lastError();
        // Stores raw rows without rollups, as a journal written before they existed.
        journal.setRollups(false);
        ASSERT_TRUE(journal.store(batchOf(records(400))));
    }
    ASSERT_EQ(queryInt(path, "SELECT count(*) FROM rollup_hour"), 0);
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        // With the rollup tables gone and version 4 recorded, the next open must run step 5 and
        // fill them from the stored rows.
        ASSERT_EQ(sqlite3_exec(db,
                               "DROP TABLE rollup_minute; DROP TABLE rollup_hour; UPDATE "
                               "schema_version SET version = 4",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    const std::string logFolder = dir.file("log");
    {
        // The inner scope closes both the journal and the log before the checks read the tables
        // and the log text.
        auto log = std::make_unique<HLog>(logFolder);
        SqliteJournal journal(path);
        ASSERT_TRUE(journal.open()) << journal.lastError();
    }
    EXPECT_EQ(queryInt(path, "SELECT max(version) FROM schema_version"), 5);
    expectRollupsMatchRawRows(path);
    const std::string log = historytest::logText(logFolder);
    EXPECT_NE(log.find("filling the rollups from the stored rows"), std::string::npos) << log;
    EXPECT_NE(log.find("history rollups: camera 192.168.1.100 (1 of 1), day 1 of 1"),
              std::string::npos)
        << log;
}

} // namespace
