// The chart's reader on a real journal: the resolution it picks for a span and a width, its
// points against SQL of the raw rows, a one-sample spike kept in the coarsest view, lost
// counts, alarms and limits, and a cancelled read.

#include <gtest/gtest.h>

#include <cstdio>

#include "HistoryTestSupport.h"
#include "history/HistoryRange.h"
#include "history/JournalTime.h"
#include "history/SqliteJournal.h"

using historytest::queryRows;

namespace {

constexpr const char* CAMERA = "192.168.1.100";
constexpr int RECORDS = 360; // every 30 s for three hours
constexpr int SPIKE = 200;   // target 1 jumps to 50 mm in this record only

WallMs at(int second)
{
    return *parseRecordTime("2026-01-01 00:00:00") + second * 1000LL;
}

class HistoryRangeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HistoryBatch batch;
        for (int k = 0; k < RECORDS; ++k) {
            Json::Value record =
                historytest::measurementRecord(historytest::cameraTime(30 * k), 3, k % 17);
            if (k == SPIKE)
                record["targets"][1]["offset"]["x"] = 50.0;
            if (k % 9 == 0)
                record["targets"][2]["Retcode"] = 2;
            batch.measurements.emplace_back();
            measurementFromRecord(record, "st1", CAMERA, batch.measurements.back());
        }
        batch.measurements.emplace_back();
        measurementFromRecord(historytest::measurementRecord(historytest::cameraTime(5), 1), "st1",
                              "10.0.0.2", batch.measurements.back());
        auto alarm = [](const char* raisedAt, const char* kind, int target, const char* axis) {
            AlarmRow row;
            row.station = "st1";
            row.camera = CAMERA;
            row.raisedAt = raisedAt;
            row.kind = kind;
            row.target = target;
            row.axis = axis;
            return row;
        };
        batch.alarms = {alarm("2026-01-01T01:40:00.000", "limit", 1, "x"),
                        alarm("2026-01-01T02:00:00.000", "silent", -1, ""),
                        alarm("2026-01-01T02:10:00.000", "limit", 0, "total")};
        LimitRow limit;
        limit.station = "st1";
        limit.camera = CAMERA;
        limit.target = 1;
        limit.xMm = 5;
        limit.totalMm = 8;
        limit.changedAt = "2026-01-01T00:00:00.000";
        batch.limits = {limit};
        SqliteJournal journal(path);
        ASSERT_TRUE(journal.open()) << journal.lastError();
        ASSERT_TRUE(journal.store(batch));
    }

    // The raw rows of target in [from, to) as the chart should see them, one text per point
    // (or per interval of width characters: count, min, max, mean, last).
    std::vector<std::string> expected(int target, const std::string& value, int fromS, int toS,
                                      int width)
    {
        const std::string where = "camera = '" + std::string(CAMERA) +
                                  "' AND target = " + std::to_string(target) +
                                  " AND retcode = 0 AND measured_at >= '" + journalTime(at(fromS)) +
                                  "' AND measured_at < '" + journalTime(at(toS)) + "'";
        if (width == 0)
            return queryRows(path, "SELECT measured_at, printf('%.6f', " + value +
                                       ") FROM measurements WHERE " + where +
                                       " ORDER BY measured_at");
        const std::string period = "substr(measured_at, 1, " + std::to_string(width) + ")";
        return queryRows(path, "SELECT " + period + ", count(*), printf('%.6f', min(" + value +
                                   ")), printf('%.6f', max(" + value + ")), printf('%.6f', avg(" +
                                   value + ")) FROM measurements WHERE " + where + " GROUP BY " +
                                   period + " ORDER BY 1");
    }

    static std::vector<std::string> shown(const RangeSeries& series, int width)
    {
        std::vector<std::string> out;
        for (const RangePoint& p : series.points) {
            char text[160];
            if (width == 0)
                std::snprintf(text, sizeof text, "%s|%.6f", journalTime(p.at).c_str(), p.mean);
            else
                std::snprintf(text, sizeof text, "%s|%d|%.6f|%.6f|%.6f",
                              journalTime(p.at).substr(0, static_cast<size_t>(width)).c_str(),
                              p.count, p.min, p.max, p.mean);
            out.push_back(text);
        }
        return out;
    }

    testsupport::ScratchDir dir;
    std::string path = dir.file("measurements.sqlite");
};

TEST_F(HistoryRangeTest, PicksTheResolutionForTheWidthAndMatchesTheRawRows)
{
    struct Case {
        const char* name;
        int fromS, toS, pixels;
        Quantity quantity;
        const char* value;
        Resolution resolution;
        int width; // characters of the interval's start that group the raw rows
        size_t points;
    };
    const char* const total = "sqrt(offset_x_mm * offset_x_mm + offset_y_mm * offset_y_mm)";
    const Case cases[] = {
        {"ten minutes, raw rows", 600, 1200, 100, Quantity::Total, total, Resolution::Raw, 0, 20},
        {"three hours by minute", 0, 10800, 100, Quantity::X, "offset_x_mm", Resolution::Minute, 16,
         180},
        {"three hours by hour", 0, 10800, 60, Quantity::Y, "offset_y_mm", Resolution::Hour, 13, 3},
    };
    HistoryRange range(path);
    const std::atomic<bool> cancel{false};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RangeQuery query;
        query.camera = CAMERA;
        query.targets = {0, 1, 2};
        query.quantity = c.quantity;
        query.from = at(c.fromS);
        query.to = at(c.toS);
        query.pixels = c.pixels;
        const RangeResult result = range.read(query, cancel);
        ASSERT_TRUE(result.error.empty()) << result.error;
        ASSERT_FALSE(result.cancelled);
        ASSERT_EQ(result.series.size(), 3u);
        for (const RangeSeries& series : result.series) {
            EXPECT_EQ(series.resolution, c.resolution);
            // Raw: the records are 30 s and 30 ms apart (the camera times' milliseconds step).
            EXPECT_EQ(series.interval,
                      c.resolution == Resolution::Raw ? 30'030 : resolutionMs(c.resolution));
            EXPECT_EQ(shown(series, c.width),
                      expected(series.target, c.value, c.fromS, c.toS, c.width));
        }
        EXPECT_EQ(result.series[0].points.size(), c.points);
        EXPECT_EQ(result.series[0].lost, 0);
        // Every ninth record of target 2 is lost: those in the span.
        EXPECT_EQ(result.series[2].lost, (c.toS / 30 + 8) / 9 - (c.fromS / 30 + 8) / 9);
    }
}

TEST_F(HistoryRangeTest, ASpikeOfOneSampleStaysInTheCoarsestViewWithAlarmsAndLimits)
{
    HistoryRange range(path);
    EXPECT_EQ(range.cameras(), (std::vector<std::string>{"10.0.0.2", CAMERA}));
    EXPECT_EQ(range.targets(CAMERA), (std::vector<int>{0, 1, 2}));
    RangeQuery query;
    query.camera = CAMERA;
    query.targets = {1, 2};
    query.quantity = Quantity::X;
    query.from = at(0);
    query.to = at(86400);
    query.pixels = 20;
    const std::atomic<bool> cancel{false};
    const RangeResult result = range.read(query, cancel);
    ASSERT_TRUE(result.error.empty()) << result.error;
    ASSERT_EQ(result.series.size(), 2u);
    const RangeSeries& spiked = result.series[0];
    ASSERT_EQ(spiked.resolution, Resolution::Hour);
    ASSERT_EQ(spiked.points.size(), 3u);
    EXPECT_EQ(spiked.points[1].max, 50.0); // record 200 falls in the second hour
    EXPECT_LT(spiked.points[1].mean, 1.0);
    EXPECT_LT(spiked.points[0].max, 1.0);

    ASSERT_EQ(result.alarms.size(), 2u); // target 0's alarm is not asked for
    EXPECT_EQ(result.alarms[0].at, at(6000));
    EXPECT_EQ(result.alarms[0].target, 1);
    EXPECT_EQ(result.alarms[0].kind, "limit");
    EXPECT_EQ(result.alarms[0].axis, "x");
    EXPECT_EQ(result.alarms[1].target, -1);
    EXPECT_EQ(result.alarms[1].kind, "silent");
    ASSERT_EQ(result.limits.size(), 1u);
    EXPECT_EQ(result.limits[0].target, 1);
    EXPECT_EQ(result.limits[0].limitMm, 5.0);
}

TEST_F(HistoryRangeTest, ACancelledReadStopsAndSaysSo)
{
    HistoryRange range(path);
    RangeQuery query;
    query.camera = CAMERA;
    query.targets = {0, 1, 2};
    query.from = at(0);
    query.to = at(10800);
    const std::atomic<bool> cancel{true};
    const RangeResult result = range.read(query, cancel);
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.error.empty()) << result.error;
    // The same reader answers the next query in full.
    const std::atomic<bool> go{false};
    const RangeResult next = range.read(query, go);
    EXPECT_FALSE(next.cancelled);
    EXPECT_EQ(next.series.size(), 3u);
}

TEST(HistoryRangeMissing, AJournalThatIsNotThereIsAnErrorNotACrash)
{
    testsupport::ScratchDir dir;
    HistoryRange range(dir.file("measurements.sqlite"));
    RangeQuery query;
    query.camera = CAMERA;
    query.targets = {0};
    query.to = 1000;
    const std::atomic<bool> cancel{false};
    EXPECT_FALSE(range.read(query, cancel).error.empty());
    EXPECT_TRUE(range.cameras().empty());
}

} // namespace
