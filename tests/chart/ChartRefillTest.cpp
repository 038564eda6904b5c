// The chart after a restart: refilled from a real journal, it holds what it would have held
// had the client never stopped.

#include "chart/ChartRefill.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include <gtest/gtest.h>

#include "chart/ChartModel.h"
#include "history/History.h"
#include "runtime/HLock.h"
#include "support/ScratchDir.h"

namespace {

using Scratch = testsupport::ScratchDir;

// Record n of three targets: target 1 is lost in every 7th record, target 2 beyond the
// offset limit in every 11th and not a number in every 13th.
Json::Value record(int n)
{
    Json::Value record;
    record["method"] = "record";
    record["trgsrc"] = 14;
    char time[64];
    std::snprintf(time, sizeof time, "2026-01-0%d %02d:%02d:%02d.%03d", 1 + n / 86400,
                  (n / 3600) % 24, (n / 60) % 60, n % 60, n % 1000);
    record["time"] = time;
    for (int i = 0; i < 3; ++i) {
        Json::Value& t = record["targets"][i];
        t["Retcode"] = (i == 1 && n % 7 == 0) ? 2 : 0;
        t["offset"]["x"] = (n % 500) * 0.013 - i;
        t["offset"]["y"] = (i == 2 && n % 11 == 0) ? 1000.5 : -(n % 300) * 0.007;
        if (i == 2 && n % 13 == 0)
            t["offset"]["x"] = std::numeric_limits<double>::quiet_NaN();
        t["offset_best"]["x"] = (n % 50) * 0.1;
        t["offset_best"]["y"] = -0.019;
    }
    return record;
}

bool sameHistories(const ChartModel& a, const ChartModel& b)
{
    for (int i = 0; i < ChartModel::MAX_TARGETS; ++i) {
        const auto& x = a.m_series[static_cast<size_t>(i)];
        const auto& y = b.m_series[static_cast<size_t>(i)];
        if (x.size() != y.size())
            return false;
        for (size_t k = 0; k < x.size(); ++k)
            if (x[k].x != y[k].x || x[k].y != y[k].y || x[k].bestX != y[k].bestX ||
                x[k].bestY != y[k].bestY)
                return false;
    }
    return true;
}

TEST(ChartRefill, AfterARestartTheChartHoldsWhatItHeldBefore)
{
    Scratch dir;
    HistoryOptions options;
    options.journalPath = dir.file("measurements.sqlite");
    ChartModel live;
    {
        History history(options);
        ASSERT_TRUE(history.start());
        for (int n = 0; n < 4200; ++n) {
            const Json::Value r = record(n);
            live.ApplyRecord(r);
            history.addRecord(r, "192.168.1.100");
        }
        history.stop();
    }
    ASSERT_EQ(live.m_series[0].size(), 4096u);
    ASSERT_LT(live.m_series[2].size(), 4096u);

    HLock lock;
    ChartModel restarted;
    restarted.m_curTarget = 2;
    const size_t liveSamples =
        live.m_series[0].size() + live.m_series[1].size() + live.m_series[2].size();
    EXPECT_EQ(refillChartFromJournal(restarted, lock, options.journalPath, "192.168.1.100", 3),
              static_cast<int>(liveSamples));
    EXPECT_EQ(restarted.m_recordTargets, 3);
    EXPECT_EQ(restarted.m_curTarget, 2);
    EXPECT_TRUE(sameHistories(live, restarted));

    // The next record continues the histories instead of starting them afresh.
    restarted.ApplyRecord(record(4200));
    live.ApplyRecord(record(4200));
    EXPECT_TRUE(sameHistories(live, restarted));

    // Another target count, another camera or no journal: the chart starts empty.
    ChartModel other;
    EXPECT_EQ(refillChartFromJournal(other, lock, options.journalPath, "192.168.1.100", 4), 0);
    EXPECT_EQ(refillChartFromJournal(other, lock, options.journalPath, "192.168.1.101", 3), 0);
    EXPECT_EQ(refillChartFromJournal(other, lock, dir.file("none.sqlite"), "192.168.1.100", 3), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("none.sqlite")));
    EXPECT_TRUE(other.m_series[0].empty());
    EXPECT_EQ(other.m_recordTargets, 0);
}

} // namespace
