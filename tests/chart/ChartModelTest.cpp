/*
 * Tests how ChartModel turns "record" JSON into per-target sample histories, and the pure layout
 * helpers visibleWindow and chartGeometry. The helpers below build records: each target's offset
 * and offset_best become one sample, stored in hundredths in the history at that target's index.
 * Each test calls ApplyRecord, ApplyWheel, ApplyMenuCommand or ResetSeries, then reads the model's
 * public members directly. A change in the number of targets a record carries clears every
 * history, and the selected target falls back to 0 when the new record no longer has it.
 */
#include "chart/ChartModel.h"

#include <limits>

#include <gtest/gtest.h>

namespace {

// Builds one target object; with the defaults Retcode is 0, which the tests treat as found, while
// a nonzero Retcode (1 here) makes the target lost.
Json::Value target(double x, double y, double bestX = 0, double bestY = 0, int retcode = 0)
{
    Json::Value t;
    t["Retcode"] = retcode;
    t["offset"]["x"] = x;
    t["offset"]["y"] = y;
    t["offset_best"]["x"] = bestX;
    t["offset_best"]["y"] = bestY;
    return t;
}

// Keeps the targets in their given order; an empty list still yields an empty "targets" array, so
// the record reports zero targets.
Json::Value recordOf(std::initializer_list<Json::Value> targets)
{
    Json::Value record;
    record["method"] = "record";
    record["trgsrc"] = 14;
    record["targets"] = Json::Value(Json::arrayValue);
    for (const Json::Value& t : targets)
        record["targets"].append(t);
    return record;
}

// Target i gets offset (i, -i), so its stored x is i * 100; target 47, for example, stores 4700.
Json::Value recordWithCount(int count)
{
    Json::Value record = recordOf({});
    for (int i = 0; i < count; ++i)
        record["targets"].append(target(i, -i));
    return record;
}

} // namespace

TEST(ChartModel, StartsEmptyWithTheInitialDisplayState)
{
    ChartModel model;
    EXPECT_EQ(model.m_chartType.load(), CHART_CURVE);
    EXPECT_EQ(model.m_zoom.load(), 4);
    EXPECT_EQ(model.m_curTarget, 0);
    EXPECT_EQ(model.m_recordTargets, 0);
    EXPECT_EQ(model.m_showBest, 0);
    for (const auto& history : model.m_series)
        EXPECT_TRUE(history.empty());
}

TEST(ChartModel, StoresHundredthsTruncatedTowardZero)
{
    // mm is the value written into the record, and stored is the integer the model must keep for
    // it.
    struct Case {
        double mm;
        int32_t stored;
    };
    // Hundredths truncated toward zero: 12.345 gives 1234.5 and keeps 1234; -0.019 gives -1.9 and
    // keeps -1, not -2; -0.004 gives -0.4 and keeps 0; ±1000 is the limit and keeps ±100000.
    const Case cases[] = {
        {-0.019, -1},   {0.019, 1}, {1000.0, 100000}, {-1000.0, -100000},
        {12.345, 1234}, {0.0, 0},   {-0.004, 0},
    };
    for (const Case& c : cases) {
        // A fresh model for each case, so the case's sample is the only one in history 0.
        ChartModel model;
        // bestY is given the negated value so the test shows the best Y is converted on its own
        // and not copied from y.
        model.ApplyRecord(recordOf({target(c.mm, c.mm, c.mm, -c.mm)}));
        ASSERT_EQ(model.m_series[0].size(), 1u) << c.mm;
        const ChartSample& s = model.m_series[0].back();
        EXPECT_EQ(s.x, c.stored) << c.mm;
        EXPECT_EQ(s.y, c.stored) << c.mm;
        EXPECT_EQ(s.bestX, c.stored) << c.mm;
        EXPECT_EQ(s.bestY, -c.stored) << c.mm;
    }
}

TEST(ChartModel, RejectsLostTargetsAndOffsetsBeyondTheLimit)
{
    ChartModel model;
    // Each target feeds the history at its own index. Rejected targets still count toward
    // m_recordTargets (6) but add no sample. The limit of ±1000 is inclusive, and 1e300 is finite
    // as a double but rejected because it becomes infinite when narrowed to float.
    model.ApplyRecord(recordOf({
        target(1, 1, 0, 0, 1), // lost
        target(1000.5, 0),     // X too far
        target(0, -1000.5),    // Y too far
        target(1000, -1000),   // exactly the limit: kept
        target(1e300, 0),      // infinite in single precision
        target(2, 3, 4, 5, 0), // measured
    }));
    EXPECT_EQ(model.m_recordTargets, 6);
    EXPECT_TRUE(model.m_series[0].empty());
    EXPECT_TRUE(model.m_series[1].empty());
    EXPECT_TRUE(model.m_series[2].empty());
    ASSERT_EQ(model.m_series[3].size(), 1u);
    EXPECT_EQ(model.m_series[3].back().x, 100000);
    EXPECT_EQ(model.m_series[3].back().y, -100000);
    EXPECT_TRUE(model.m_series[4].empty());
    ASSERT_EQ(model.m_series[5].size(), 1u);
    // Best values go through the same hundredths conversion: 5 becomes 500.
    EXPECT_EQ(model.m_series[5].back().bestY, 500);
}

TEST(ChartModel, MissingAndMistypedMembersReadAsZeroWithoutThrowing)
{
    Json::Value record;
    record["targets"] = Json::Value(Json::arrayValue);
    // Entries that are not objects still count as targets and give a sample whose values are all
    // zero.
    record["targets"].append(Json::Value(7));      // not an object
    record["targets"].append(Json::Value("text")); // not an object
    Json::Value odd;
    odd["offset"] = "abc";          // offset is not an object
    // Best values beyond 32 bits are not rejected; they saturate, and the negative side stops at
    // minus INT32_MAX rather than at INT32_MIN (see the checks below).
    odd["offset_best"]["x"] = 1e30; // best value beyond 32 bits
    odd["offset_best"]["y"] = -1e30;
    odd["Retcode"] = Json::Value(Json::arrayValue); // reads as 0: found
    record["targets"].append(odd);
    Json::Value noMembers(Json::objectValue);
    record["targets"].append(noMembers);

    ChartModel model;
    ASSERT_NO_THROW(model.ApplyRecord(record));
    // All four odd entries count as targets, and each yields exactly one sample.
    EXPECT_EQ(model.m_recordTargets, 4);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(model.m_series[i].size(), 1u) << i;
    EXPECT_EQ(model.m_series[0].back().x, 0);
    // History 2 belongs to the entry named odd, the one with the huge best values.
    EXPECT_EQ(model.m_series[2].back().bestX, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(model.m_series[2].back().bestY, -std::numeric_limits<int32_t>::max());

    // A record that is not an object, or whose "targets" is not an array, has no targets.
    ASSERT_NO_THROW(model.ApplyRecord(Json::Value("record")));
    EXPECT_EQ(model.m_recordTargets, 0);
    // Two targets are loaded first, so the next check shows the count dropping back to 0 rather
    // than merely staying there.
    model.ApplyRecord(recordWithCount(2));
    Json::Value objectTargets;
    // Here "targets" is an object keyed "0", not an array, so the record has no targets.
    objectTargets["targets"]["0"] = target(1, 1);
    ASSERT_NO_THROW(model.ApplyRecord(objectTargets));
    EXPECT_EQ(model.m_recordTargets, 0);
}

TEST(ChartModel, HistoryKeepsTheNewest4096Samples)
{
    ChartModel model;
    // The first sample is made distinct (x 500) so the test can see which end of the history gets
    // dropped.
    model.ApplyRecord(recordOf({target(5, 5)}));
    for (int i = 1; i < ChartModel::HISTORY_LENGTH; ++i)
        model.ApplyRecord(recordOf({target(1, 1)}));
    ASSERT_EQ(model.m_series[0].size(), 4096u);
    EXPECT_EQ(model.m_series[0].front().x, 500);

    // Once the history is full, a new sample drops the oldest: the front becomes the second sample
    // (100) and the back is the new one (200).
    model.ApplyRecord(recordOf({target(2, 2)})); // the 4097th
    ASSERT_EQ(model.m_series[0].size(), 4096u);
    EXPECT_EQ(model.m_series[0].front().x, 100);
    EXPECT_EQ(model.m_series[0].back().x, 200);
}

TEST(ChartModel, ChangeOfTargetCountStartsEveryHistoryAfresh)
{
    ChartModel model;
    model.ApplyRecord(recordWithCount(2));
    // The same target count twice in a row appends to the histories rather than resetting them.
    model.ApplyRecord(recordWithCount(2));
    EXPECT_EQ(model.m_series[0].size(), 2u);
    EXPECT_EQ(model.m_series[1].size(), 2u);

    Json::Value three = recordWithCount(3);
    // Target 1 is lost in the three-target record, so after the reset its history stays empty
    // while the other two gain one sample each.
    three["targets"][1]["Retcode"] = 1;
    model.ApplyRecord(three);
    EXPECT_EQ(model.m_recordTargets, 3);
    EXPECT_EQ(model.m_series[0].size(), 1u);
    EXPECT_TRUE(model.m_series[1].empty());
    EXPECT_EQ(model.m_series[2].size(), 1u);

    // No "targets" at all: count 0, everything emptied.
    model.ApplyRecord(Json::Value(Json::objectValue));
    EXPECT_EQ(model.m_recordTargets, 0);
    EXPECT_TRUE(model.m_series[0].empty());
    EXPECT_TRUE(model.m_series[2].empty());
}

TEST(ChartModel, CurrentTargetFallsBackToZeroWhenTheRecordHasFewerTargets)
{
    ChartModel model;
    model.ApplyRecord(recordWithCount(6));
    // CHART_CMD_TARGET + n selects target n; it is accepted because the last record had 6 targets.
    ASSERT_TRUE(model.ApplyMenuCommand(CHART_CMD_TARGET + 5));
    EXPECT_EQ(model.m_curTarget, 5);
    model.ApplyRecord(recordWithCount(6));
    EXPECT_EQ(model.m_curTarget, 5);
    model.ApplyRecord(recordWithCount(3));
    // Index 5 is not below the new count of 3, so the selection returns to target 0.
    EXPECT_EQ(model.m_curTarget, 0);
}

TEST(ChartModel, MoreThan48TargetsFeedTheFirst48Histories)
{
    ChartModel model;
    // 60 targets are clipped to MAX_TARGETS (48); only targets 0 to 47 feed histories, and target
    // 47 stores 4700.
    model.ApplyRecord(recordWithCount(60));
    EXPECT_EQ(model.m_recordTargets, ChartModel::MAX_TARGETS);
    EXPECT_EQ(model.m_series[47].size(), 1u);
    EXPECT_EQ(model.m_series[47].back().x, 4700);
    // 60 and then 50 entries both count as 48: the histories go on.
    model.ApplyRecord(recordWithCount(50));
    EXPECT_EQ(model.m_series[47].size(), 2u);
}

TEST(ChartModel, ResetSeriesEmptiesAllHistories)
{
    ChartModel model;
    model.ApplyRecord(recordWithCount(48));
    model.ResetSeries();
    for (const auto& history : model.m_series)
        EXPECT_TRUE(history.empty());
    EXPECT_EQ(model.m_recordTargets, 48); // the count stays: the next record does not reset
}

// Zoom stays between 1 and 32 whether it is changed by the wheel or by the menu, and a wheel delta
// as small as ±1 still moves it (4 to 5, 2 to 1).
TEST(ChartModel, ZoomStaysWithinItsLimits)
{
    struct Case {
        int32_t from;
        int wheel; // 0: use the menu command instead
        int command;
        int32_t expected;
    };
    // wheel 0 marks the cases that go through ApplyMenuCommand, whose result must be true even
    // when zoom is already at its limit.
    const Case cases[] = {
        {32, +120, 0, 32},
        {31, +120, 0, 32},
        {1, -120, 0, 1},
        {2, -1, 0, 1},
        {4, +1, 0, 5},
        {32, 0, CHART_CMD_ZOOM_IN, 32},
        {31, 0, CHART_CMD_ZOOM_IN, 32},
        {1, 0, CHART_CMD_ZOOM_OUT, 1},
        {5, 0, CHART_CMD_ZOOM_OUT, 4},
    };
    for (const Case& c : cases) {
        ChartModel model;
        model.m_zoom = c.from;
        if (c.wheel != 0)
            model.ApplyWheel(c.wheel);
        else
            EXPECT_TRUE(model.ApplyMenuCommand(c.command));
        EXPECT_EQ(model.m_zoom.load(), c.expected) << c.from << " " << c.wheel << " " << c.command;
    }
}

TEST(ChartModel, MenuCommandsChangeOnlyTheirState)
{
    ChartModel model;
    model.ApplyRecord(recordWithCount(3));
    // CHART_CMD_BEST toggles m_showBest between 1 and 0.
    EXPECT_TRUE(model.ApplyMenuCommand(CHART_CMD_BEST));
    EXPECT_EQ(model.m_showBest, 1);
    EXPECT_TRUE(model.ApplyMenuCommand(CHART_CMD_BEST));
    EXPECT_EQ(model.m_showBest, 0);

    EXPECT_TRUE(model.ApplyMenuCommand(CHART_CMD_TARGET + 2));
    EXPECT_EQ(model.m_curTarget, 2);
    // Choosing the target that is already selected still returns true.
    EXPECT_TRUE(model.ApplyMenuCommand(CHART_CMD_TARGET + 2));
    EXPECT_EQ(model.m_curTarget, 2);
    // A target the last record no longer has (the menu was built before it arrived).
    EXPECT_FALSE(model.ApplyMenuCommand(CHART_CMD_TARGET + 3));
    // An unknown command id returns false.
    EXPECT_FALSE(model.ApplyMenuCommand(2000));
    EXPECT_EQ(model.m_curTarget, 2);
    // Menu commands leave the histories untouched.
    EXPECT_EQ(model.m_series[0].size(), 1u);
}

TEST(ChartLayout, VisibleWindowOfAPlot)
{
    struct Case {
        int n, plotWidth;
        int32_t type, zoom;
        int start, count;
    };
    // Every case fits this rule: count is (plotWidth - 2) / zoom for curves and plotWidth - 2 for
    // histograms, whatever the zoom; count is capped at n, and start is n - count. For example,
    // 800 at zoom 4 gives 798 / 4 = 199, so start is 1001 - 200 = 801. A width of 10 at zoom 16
    // gives 0 curve samples, while widths of 1 and -42 show all 50 samples.
    const Case cases[] = {
        {1000, 800, CHART_CURVE, 4, 801, 199},
        {1000, 800, CHART_CURVE, 1, 202, 798},
        {1000, 800, CHART_HISTOGRAM, 4, 202, 798},
        {1000, 800, CHART_HISTOGRAM, 32, 202, 798},
        {100, 800, CHART_CURVE, 4, 0, 100},
        {0, 800, CHART_CURVE, 4, 0, 0},
        {50, 10, CHART_CURVE, 16, 50, 0},
        {50, 10, CHART_HISTOGRAM, 16, 42, 8},
        {50, 1, CHART_CURVE, 1, 0, 50},
        {50, -42, CHART_HISTOGRAM, 4, 0, 50},
    };
    for (const Case& c : cases) {
        const VisibleWindow w = visibleWindow(c.n, c.plotWidth, c.type, c.zoom);
        EXPECT_EQ(w.start, c.start) << c.n << " " << c.plotWidth << " " << c.zoom;
        EXPECT_EQ(w.count, c.count) << c.n << " " << c.plotWidth << " " << c.zoom;
    }
}

TEST(ChartLayout, PanelsOfAView500High)
{
    // Worked numbers for a 1024 by 500 view. The plot spans 96 to 928, so 96 columns are left on
    // each side. Both panels are 231 rows high (235 - 4 and 474 - 243), with 8 rows between them.
    // Each mid is the panel's centre rounded down: (4 + 235) / 2 = 119 and (243 + 474) / 2 = 358.
    const ChartGeometry g = chartGeometry(0, 0, 1024, 500);
    EXPECT_EQ(g.x0, 96);
    EXPECT_EQ(g.x1, 928);
    EXPECT_EQ(g.yA0, 4);
    EXPECT_EQ(g.yA1, 235);
    EXPECT_EQ(g.midA, 119);
    EXPECT_EQ(g.yB0, 243);
    EXPECT_EQ(g.yB1, 474); // 22 rows of time labels below
    EXPECT_EQ(g.midB, 358);
    EXPECT_EQ(g.h1, 231);
    EXPECT_EQ(g.h2, 231);
}
