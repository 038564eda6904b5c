// The alarm centre with a real journal: what its threads change ends in the database as it is
// in memory, a camera's alarms stay its own, and limits the journal cannot give at once come in
// once it can.

#include "alarms/AlarmCenter.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include "history/History.h"
#include "history/SqliteJournal.h"
#include "support/ScratchDir.h"
#include "support/WaitUntil.h"

namespace {

using Rows = std::vector<std::string>;

// Each row's columns joined by '|' (NULL as "NULL").
Rows query(const std::string& path, const std::string& sql)
{
    Rows rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                std::string row;
                for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                    const unsigned char* text = sqlite3_column_text(stmt, c);
                    row += (c ? "|" : "") +
                           (text ? std::string(reinterpret_cast<const char*>(text)) : "NULL");
                }
                rows.push_back(row);
            }
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return rows;
}

Json::Value record(double x)
{
    Json::Value target;
    target["Retcode"] = 0;
    target["offset"]["x"] = x;
    target["offset"]["y"] = 0.0;
    Json::Value value;
    value["time"] = "2026-12-15 20:46:40.632";
    value["targets"].append(target);
    return value;
}

TargetLimits xLimit(double x)
{
    TargetLimits limits;
    limits.x = x;
    limits.count = 1;
    return limits;
}

// A station with its journal; every reading of the clock is a millisecond later, so no two
// alarms share their key in the journal.
struct Station {
    testsupport::ScratchDir dir;
    std::string path = dir.file("measurements.sqlite");
    History history{HistoryOptions{path, "st", {}, 65536}};
    std::atomic<int64_t> ms{1'000'000};
    AlarmCenterOptions options()
    {
        AlarmCenterOptions result;
        result.station = "st";
        result.clock = [this] {
            const int64_t now = ++ms;
            return Instant{now, now};
        };
        return result;
    }
};

// Two threads each report a record past the limit then one within it, over and over: each
// raises or clears the alarm the other may just have changed. Every alarm's row ends as memory
// has it.
TEST(AlarmCenter, RacingChangesEndInTheJournalWhereMemoryEnds)
{
    Station station;
    ASSERT_TRUE(station.history.start());
    std::vector<Alarm> alarms;
    {
        AlarmCenter center(station.options(), &station.history);
        center.setLimits("cam", {xLimit(5)});
        std::atomic<int> ready{0};
        const auto feed = [&center, &ready] {
            ++ready;
            while (ready < 2)
                std::this_thread::yield();
            for (int i = 0; i < 2000; ++i) {
                center.measurement(record(9), "cam");
                center.measurement(record(0), "cam");
            }
        };
        std::thread first(feed);
        std::thread second(feed);
        first.join();
        second.join();
        alarms = center.alarms();
    }
    station.history.stop();
    ASSERT_EQ(alarms.size(), AlarmRules::MAX_KEPT);
    size_t active = 0;
    for (const Alarm& alarm : alarms) {
        active += alarm.active();
        const Rows row = query(station.path, "SELECT coalesce(cleared_at, '') FROM alarms WHERE "
                                             "raised_at = '" +
                                                 alarm.raisedAt + "'");
        ASSERT_EQ(row.size(), 1u) << alarm.raisedAt;
        EXPECT_EQ(row[0], alarm.clearedAt) << alarm.raisedAt;
    }
    EXPECT_EQ(query(station.path, "SELECT count(*) FROM alarms WHERE cleared_at IS NULL"),
              Rows{std::to_string(active)});
}

// A change written late (a raise after its clear) never takes the row back.
TEST(AlarmCenter, JournalRowOfAnAlarmOnlyMovesForward)
{
    testsupport::ScratchDir dir;
    SqliteJournal journal(dir.file("measurements.sqlite"));
    ASSERT_TRUE(journal.open());
    AlarmRow raised;
    raised.station = "st";
    raised.camera = "cam";
    raised.raisedAt = "2026-12-15T20:00:00.000";
    raised.kind = "limit";
    raised.target = 0;
    raised.axis = "x";
    AlarmRow cleared = raised;
    cleared.clearedAt = "2026-12-15T20:00:01.000";
    AlarmRow acknowledged = cleared;
    acknowledged.acknowledgedAt = "2026-12-15T20:00:02.000";
    for (const AlarmRow& row : {acknowledged, cleared, raised}) {
        HistoryBatch batch;
        batch.alarms.push_back(row);
        ASSERT_TRUE(journal.store(batch));
    }
    EXPECT_EQ(
        query(dir.file("measurements.sqlite"), "SELECT cleared_at, acknowledged_at FROM alarms"),
        Rows{"2026-12-15T20:00:01.000|2026-12-15T20:00:02.000"});
}

// Reconnected to another camera: the first one's open alarm is closed for that camera with a
// note, and the second starts without its limits or counts.
TEST(AlarmCenter, ASecondCameraStartsClean)
{
    Station station;
    ASSERT_TRUE(station.history.start());
    {
        AlarmCenter center(station.options(), &station.history);
        center.loadLimits("10.0.0.1", 1);
        center.setLimits("10.0.0.1", {xLimit(5)});
        center.measurement(record(9), "10.0.0.1");
        ASSERT_TRUE(center.targetAlarmed(0));
        center.loadLimits("10.0.0.2", 1);
        EXPECT_FALSE(center.targetAlarmed(0));
        center.measurement(record(9), "10.0.0.2");
        EXPECT_FALSE(center.targetAlarmed(0)) << "the second camera has no limits";
    }
    station.history.stop();
    EXPECT_EQ(query(station.path, "SELECT camera, cleared_at IS NOT NULL, detail FROM alarms"),
              Rows{std::string("10.0.0.1|1|") + AlarmRules::CAMERA_LEFT});
}

// Another program holds the journal's write lock when a cycle starts: the rules watch with the
// limits they had, the field says so, and the stored limits come in once the lock goes.
TEST(AlarmCenter, LimitsAreLoadedAfterALockHeldByAnotherConnectionGoes)
{
    Station station;
    {
        SqliteJournal journal(station.path);
        ASSERT_TRUE(journal.open());
        HistoryBatch batch;
        LimitRow limit;
        limit.station = "st";
        limit.camera = "cam";
        limit.target = 0;
        limit.xMm = 10;
        limit.count = 1;
        limit.changedAt = "2026-12-15T20:00:00.000";
        batch.limits.push_back(limit);
        ASSERT_TRUE(journal.store(batch));
    }
    ASSERT_TRUE(station.history.start());
    AlarmCenter center(station.options(), &station.history);
    center.loadLimits("cam", 1);
    ASSERT_EQ(center.limits().size(), 1u);
    EXPECT_EQ(center.limits()[0].x, 10.0);

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(station.path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other,
                           "BEGIN EXCLUSIVE; UPDATE alarm_limits SET x_mm = 20 WHERE target = 0",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    center.loadLimits("cam", 1); // the next cycle of the same camera
    EXPECT_TRUE(center.notes().limitsPending);
    ASSERT_EQ(center.limits().size(), 1u);
    EXPECT_EQ(center.limits()[0].x, 10.0) << "the last limits are kept";
    center.measurement(record(15), "cam");
    EXPECT_TRUE(center.targetAlarmed(0)) << "watched meanwhile";

    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    ASSERT_TRUE(testsupport::waitUntil([&center] { return !center.notes().limitsPending; }, 30000));
    ASSERT_EQ(center.limits().size(), 1u);
    EXPECT_EQ(center.limits()[0].x, 20.0);
    EXPECT_FALSE(center.targetAlarmed(0)) << "a changed limit counts afresh";
}

} // namespace
