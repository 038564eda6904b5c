// Replication of the journal to a real PostgreSQL server that the test starts itself.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "HistoryTestSupport.h"
#include "PgServer.h"
#include "history/ConnInfo.h"
#include "history/History.h"
#include "history/HistorySchema.h"
#include "history/PgStore.h"
#include "history/SqliteJournal.h"
#include "runtime/HLog.h"
#include "support/WaitUntil.h"

namespace {

using historytest::betweenQueries;
using historytest::logText;

// Fixture giving each test its own PostgreSQL server and scratch folder; SetUp skips the test when
// server programs are absent, and otherwise requires the server to be created before any test body
// uses its uri.
class PgReplication : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string missing = PgServer::missingBinaries();
        if (!missing.empty())
            GTEST_SKIP() << missing;
        // Later calls such as uri() and queryInt() assume a created server, so a failure here ends
        // the test at once.
        ASSERT_TRUE(server.create()) << server.error();
    }

    PgServer server;
    testsupport::ScratchDir dir;
};

constexpr int TARGETS = 40;
// 250 records of 40 targets give 10 000 rows; each half of 125 records gives the 5000 awaited
// below.
constexpr int RECORDS = 250; // 10 000 rows

TEST_F(PgReplication, TenThousandRowsArriveOnceAcrossAServerOutage)
{
    const std::string logFolder = dir.file("log");
    // Held by pointer so the log can be destroyed before its files are read at the end of the
    // test.
    auto log = std::make_unique<HLog>(logFolder);
    HistoryOptions options;
    options.journalPath = dir.file("measurements.sqlite");
    options.station = "bridge-north";
    // The uri carries a password so the log check at the end can prove it is masked.
    options.database = server.uri("s3cret-pw");
    History history(options);
    ASSERT_TRUE(history.start());

    // The second doubles as the offset base, so rows differ by record: target 39 of second 249 has
    // an x offset of (39 + 249) / 100 = 2.88 mm, the row checked after the stop.
    const auto add = [&](int from, int to) {
        for (int second = from; second < to; ++second)
            history.addRecord(
                historytest::measurementRecord(historytest::cameraTime(second), TARGETS, second),
                "192.168.1.100");
    };
    const auto onServer = [&] { return server.queryInt("SELECT count(*) FROM measurements"); };

    add(0, RECORDS / 2);
    ASSERT_TRUE(testsupport::waitUntil([&] { return onServer() == 5000; }, 60000, betweenQueries))
        << onServer();
    // The server's row count can reach 5000 before the status says replication is up to date, so
    // both are awaited.
    ASSERT_TRUE(testsupport::waitUntil([&] { return history.status().replicationUpToDate; }, 60000,
                                       betweenQueries));
    EXPECT_EQ(historyStatusText(history.status()), "历史: 已保存 · 服务器: 已同步");

    // With the server down the second half can only stay in the journal; the wait needs both a
    // replication error and exactly 5000 rows left to send.
    ASSERT_TRUE(server.stop()) << server.error();
    add(RECORDS / 2, RECORDS);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            const HistoryStatus status = history.status();
            return !status.replicationError.empty() && status.rowsToSend == 5000;
        },
        60000, betweenQueries))
        << historyStatusText(history.status());
    const std::string failing = historyStatusText(history.status());
    EXPECT_NE(failing.find("5000 行待传"), std::string::npos) << failing;

    // After the restart the 5000 held rows must reach the server without any being added twice.
    ASSERT_TRUE(server.start()) << server.error();
    ASSERT_TRUE(testsupport::waitUntil([&] { return onServer() == 10000; }, 60000, betweenQueries))
        << onServer();
    ASSERT_TRUE(testsupport::waitUntil([&] { return history.status().replicationUpToDate; }, 60000,
                                       betweenQueries));

    // The journal forgets what it sent (as after a crash between the server's commit and the
    // mark): everything goes again, and the server keeps one copy of each row.
    const std::string identity = serverIdentity(options.database);
    {
        // A second connection to the journal while History still has it open; a mark of 0 makes
        // replication start over, and the mark climbing back to 10000 shows everything was sent
        // again.
        SqliteJournal journal(options.journalPath);
        ASSERT_TRUE(journal.open());
        ASSERT_TRUE(journal.setSentMark(identity, SqliteJournal::Table::Measurements, 0));
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return journal.sentMark(identity, SqliteJournal::Table::Measurements) == 10000; },
            60000, betweenQueries));
    }
    history.stop();
    // Still 10000 after a full resend, and as many distinct (station, camera, measured_at, target)
    // keys as rows: the server keeps one copy per key.
    EXPECT_EQ(onServer(), 10000);
    EXPECT_EQ(server.queryInt("SELECT count(DISTINCT (station, camera, measured_at, target)) "
                              "FROM measurements WHERE station = 'bridge-north'"),
              10000);
    EXPECT_EQ(server.queryInt("SELECT count(*) FROM measurements WHERE offset_x_mm = 2.88 AND "
                              "target = 39 AND measured_at = '2026-01-01T00:04:09.249'"),
              1);

    // Destroying the logger first means every log file is complete before logText reads them.
    log.reset();
    const std::string text = logText(logFolder);
    // The password must not appear in any log line, while the masked form of the connection text
    // must.
    EXPECT_EQ(text.find("s3cret-pw"), std::string::npos);
    EXPECT_NE(text.find("torvex:***@"), std::string::npos);
}

TEST_F(PgReplication, ThreeStationsFeedOneServer)
{
    // Each station writes its own journal file, but all three replicate to the same server and are
    // told apart by the station column.
    for (const char* station : {"north", "middle", "south"}) {
        HistoryOptions options;
        options.journalPath = dir.file(std::string(station) + ".sqlite");
        options.station = station;
        options.database = server.uri();
        History history(options);
        ASSERT_TRUE(history.start());
        const auto add = [&](int from, int to) {
            for (int second = from; second < to; ++second)
                history.addRecord(
                    historytest::measurementRecord(historytest::cameraTime(second), 4),
                    "192.168.1.100");
        };
        const auto rows = [&] {
            return server.queryInt("SELECT count(*) FROM measurements WHERE station = '" +
                                   std::string(station) + "'");
        };
        add(0, 3);
        // 3 records of 4 targets each give 12 rows.
        ASSERT_TRUE(testsupport::waitUntil([&] { return rows() == 12; }, 60000, betweenQueries));
        // Records of the last moment still reach the server at a normal end.
        add(3, 6);
        // stop() is called without waiting, so 24 rows afterwards show that a normal end also
        // sends the last 3 records.
        history.stop();
        EXPECT_EQ(rows(), 24);
        EXPECT_TRUE(history.status().replicationUpToDate);
    }
    EXPECT_EQ(server.queryInt("SELECT count(DISTINCT station) FROM measurements"), 3);
    // Each station's start may upgrade the schema; the server must end at the version this build
    // knows.
    EXPECT_EQ(server.queryInt("SELECT max(version) FROM schema_version"), HISTORY_SCHEMA_VERSION);
}

} // namespace

// An alarm's later changes and the limits reach the server as updates of the rows it has.
TEST_F(PgReplication, AlarmChangesAndLimitsUpdateTheServersRows)
{
    HistoryOptions options;
    options.journalPath = dir.file("measurements.sqlite");
    options.station = "north";
    options.database = server.uri();
    History history(options);
    ASSERT_TRUE(history.start());
    AlarmRow alarm;
    alarm.camera = "192.168.1.100";
    alarm.raisedAt = "2026-01-01T10:00:00.000";
    alarm.kind = "limit";
    alarm.target = 1;
    alarm.axis = "total";
    alarm.valueMm = 12.5;
    alarm.limitMm = 10;
    // The first addAlarm is awaited on the server so the later changes arrive as updates of an
    // existing row.
    history.addAlarm(alarm);
    LimitRow limit;
    limit.camera = alarm.camera;
    limit.target = 1;
    limit.totalMm = 10;
    limit.changedAt = "2026-01-01T09:00:00.000";
    history.addLimit(limit);
    const auto alarms = [&] { return server.queryInt("SELECT count(*) FROM alarms"); };
    ASSERT_TRUE(testsupport::waitUntil([&] { return alarms() == 1; }, 60000, betweenQueries));

    alarm.clearedAt = "2026-01-01T10:00:09.000";
    // Same alarm sent twice more, with a clear and then an acknowledgement; the row count staying
    // at 1 shows these update rather than insert.
    history.addAlarm(alarm);
    alarm.acknowledgedAt = "2026-01-01T10:02:00.000";
    history.addAlarm(alarm);
    limit.totalMm = 15;
    limit.count = 5;
    limit.changedAt = "2026-01-01T10:03:00.000";
    history.addLimit(limit);
    history.stop();
    EXPECT_EQ(alarms(), 1);
    EXPECT_EQ(server.queryInt("SELECT count(*) FROM alarms WHERE station = 'north' AND target = 1 "
                              "AND cleared_at = '2026-01-01T10:00:09.000' AND acknowledged_at = "
                              "'2026-01-01T10:02:00.000'"),
              1);
    EXPECT_EQ(
        server.queryInt("SELECT count(*) FROM alarm_limits WHERE total_mm = 15 AND count = 5"), 1);
    // Two addLimit calls for one target leave a single limits row holding the later values.
    EXPECT_EQ(server.queryInt("SELECT count(*) FROM alarm_limits"), 1);
}

// The server keeps a target's latest limits by the journal's version of them, whatever the
// clock said: a change made after the clock went back an hour wins, a copy of an older change
// that arrives late does not.
TEST_F(PgReplication, TheLatestLimitChangeWinsOnTheServerWhateverTheClockSaid)
{
    HistoryOptions options;
    options.journalPath = dir.file("measurements.sqlite");
    options.station = "north";
    options.database = server.uri();
    History history(options);
    ASSERT_TRUE(history.start());
    LimitRow limit;
    limit.camera = "192.168.1.100";
    limit.target = 1;
    limit.totalMm = 10;
    limit.changedAt = "2026-10-25T02:50:00.000";
    history.addLimit(limit);
    const auto limitOnServer = [&] {
        return server.queryInt("SELECT total_mm FROM alarm_limits WHERE station = 'north'");
    };
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return limitOnServer() == 10; }, 60000, betweenQueries));
    limit.totalMm = 15;
    // changedAt goes back 40 minutes, as after a clock step, yet 15 must replace 10 because the
    // journal's version orders the changes.
    limit.changedAt = "2026-10-25T02:10:00.000";
    history.addLimit(limit);
    history.stop();
    EXPECT_EQ(limitOnServer(), 15);

    // A store opened directly plays a late copy of an older change: its changedAt (03:00) is
    // newest, but its version is one below the server's, so 15 must stay.
    PgStore store(server.uri());
    ASSERT_TRUE(store.open()) << store.lastError();
    HistoryBatch late;
    limit.totalMm = 10;
    limit.changedAt = "2026-10-25T03:00:00.000";
    limit.version = server.queryInt("SELECT version FROM alarm_limits") - 1;
    late.limits.push_back(limit);
    ASSERT_TRUE(store.store(late)) << store.lastError();
    EXPECT_EQ(limitOnServer(), 15);
}

namespace {

// Sums that differ when any rollup row differs: rows, counts, lost, weighted means, extremes
// and last values, as integers of micrometres.
std::vector<std::string> rollupSums(const char* table)
{
    std::vector<std::string> sums;
    // Each query returns one integer, so queryInt can compare the server's tables with the
    // journal's; scaling by 1 000 000 and rounding keeps small floating differences between the
    // two databases from failing the equality.
    for (const char* sum : {"count(*)", "sum(count)", "sum(lost)",
                            "CAST(round(sum(x_mean * count) * 1000000) AS BIGINT)",
                            "CAST(round(sum(total_max) * 1000000) AS BIGINT)",
                            "CAST(round(sum(y_min) * 1000000) AS BIGINT)",
                            "CAST(round(sum(y_last) * 1000000) AS BIGINT)"})
        sums.push_back(std::string("SELECT ") + sum + " FROM " + table);
    return sums;
}

} // namespace

TEST_F(PgReplication, TheServerKeepsTheSameRollupsOnceAndFillsThemAtItsUpgrade)
{
    HistoryBatch batch;
    // 300 records 25 s apart span 7500 s, so rollups cover several minutes and hours; bases (k *
    // 13) % 29 - 14 range from -14 to 14, giving negative and positive offsets.
    for (int k = 0; k < 300; ++k) {
        Json::Value record =
            historytest::measurementRecord(historytest::cameraTime(25 * k), 3, (k * 13) % 29 - 14);
        // Every fourth record marks target 1 with Retcode 1; the 900 below (300 records × 3
        // targets) shows each target lands in count or in lost.
        if (k % 4 == 0)
            record["targets"][1]["Retcode"] = 1;
        batch.measurements.emplace_back();
        measurementFromRecord(record, "north", "192.168.1.100", batch.measurements.back());
    }
    const std::string path = dir.file("measurements.sqlite");
    SqliteJournal journal(path);
    ASSERT_TRUE(journal.open());
    ASSERT_TRUE(journal.store(batch));
    {
        PgStore store(server.uri());
        ASSERT_TRUE(store.open()) << store.lastError();
        // A batch sent again after a lost answer adds nothing.
        ASSERT_TRUE(store.store(batch)) << store.lastError();
        // Storing the same batch twice must leave rollups equal to the journal's, which holds the
        // batch once.
        ASSERT_TRUE(store.store(batch)) << store.lastError();
    }
    auto expectSame = [&] {
        for (const char* table : {"rollup_minute", "rollup_hour"})
            for (const std::string& sql : rollupSums(table))
                EXPECT_EQ(server.queryInt(sql), historytest::queryInt(path, sql)) << sql;
    };
    expectSame();
    EXPECT_EQ(server.queryInt("SELECT sum(count + lost) FROM rollup_hour"), 900);

    // A server of the version before: its rollups come from the rows it holds.
    ASSERT_EQ(server.queryInt("DROP TABLE rollup_minute; DROP TABLE rollup_hour; UPDATE "
                              "schema_version SET version = 4; SELECT 1"),
              1);
    {
        // Opening a store against a server at version 4 without rollup tables must upgrade it and
        // rebuild the rollups from the measurement rows it holds, matching the journal again.
        PgStore store(server.uri());
        ASSERT_TRUE(store.open()) << store.lastError();
    }
    EXPECT_EQ(server.queryInt("SELECT max(version) FROM schema_version"), HISTORY_SCHEMA_VERSION);
    expectSame();
}
