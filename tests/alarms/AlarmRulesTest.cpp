#include "alarms/AlarmRules.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A measurement record as a compact step of a case: one sample per target.
struct Step {
    std::vector<TargetSample> targets;
    std::string expect; // the changes it must make, e.g. "raised limit 0 x" ("" none)
};

std::string describe(const std::vector<AlarmChange>& changes)
{
    std::string text;
    for (const AlarmChange& change : changes) {
        if (!text.empty())
            text += "; ";
        text += std::string(alarmStateName(change.state)) + " " + alarmKindName(change.alarm.kind) +
                " " + std::to_string(change.alarm.target);
        if (change.alarm.axis != AlarmAxis::None)
            text += std::string(" ") + alarmAxisName(change.alarm.axis);
    }
    return text;
}

TargetSample at(double x, double y)
{
    return {0, x, y};
}
const TargetSample LOST{3, 0, 0};

struct RuleCase {
    const char* name;
    std::vector<TargetLimits> limits;
    AlarmSettings settings;
    std::vector<Step> steps;
};

TargetLimits xLimit(double x, int count)
{
    TargetLimits limits;
    limits.x = x;
    limits.count = count;
    return limits;
}

TargetLimits totalLimit(double total, int count)
{
    TargetLimits limits;
    limits.total = total;
    limits.count = count;
    return limits;
}

void PrintTo(const RuleCase& c, std::ostream* out)
{
    *out << c.name;
}

const AlarmSettings LOST_AFTER_2{2, 60000};

class AlarmRulesCases : public ::testing::TestWithParam<RuleCase> {};

TEST_P(AlarmRulesCases, RaisesAndClearsAtTheCounts)
{
    const RuleCase& c = GetParam();
    WallMs now = 1'000'000;
    AlarmRules rules([&now] { return now; }, c.settings);
    rules.setLimits(c.limits);
    for (size_t i = 0; i < c.steps.size(); ++i) {
        now += 1000;
        EXPECT_EQ(describe(rules.measurement(c.steps[i].targets)), c.steps[i].expect)
            << c.name << ", record " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, AlarmRulesCases,
    ::testing::Values(
        // A single outlier and two in a row stay quiet; the third raises once, not again.
        RuleCase{"count of three",
                 {xLimit(5, 3)},
                 {},
                 {{{at(6, 0)}, ""},
                  {{at(1, 0)}, ""},
                  {{at(-6, 0)}, ""},
                  {{at(7, 0)}, ""},
                  {{at(8, 0)}, "raised limit 0 x"},
                  {{at(9, 0)}, ""}}},
        // Clearing needs as many measurements back within the limit; one more past it restarts.
        RuleCase{"clears after the same count",
                 {xLimit(5, 2)},
                 {},
                 {{{at(6, 0)}, ""},
                  {{at(6, 0)}, "raised limit 0 x"},
                  {{at(1, 0)}, ""},
                  {{at(6, 0)}, ""},
                  {{at(1, 0)}, ""},
                  {{at(5, 0)}, "cleared limit 0 x"}}},
        // The total displacement: 3-4-5 is past 4.9 though neither axis is.
        RuleCase{"total",
                 {totalLimit(4.9, 1)},
                 {},
                 {{{at(3, 4)}, "raised limit 0 total"}, {{at(3, 3.8)}, "cleared limit 0 total"}}},
        // Limits by index: the second target alarms alone; a target without limits never does.
        RuleCase{"per target",
                 {TargetLimits{}, xLimit(1, 1)},
                 {},
                 {{{at(50, 50), at(2, 0), at(99, 0)}, "raised limit 1 x"}}},
        // A lost target raises after lostCount records, its limit counts stand still meanwhile,
        // and it clears after as many found ones.
        RuleCase{"lost target",
                 {xLimit(5, 2)},
                 LOST_AFTER_2,
                 {{{at(6, 0)}, ""},
                  {{LOST}, ""},
                  {{LOST}, "raised lost 0"},
                  {{at(6, 0)}, "raised limit 0 x"},
                  {{at(0, 0)}, "cleared lost 0"},
                  {{at(0, 0)}, "cleared limit 0 x"}}},
        // A value that is not a number counts as lost, never as past a limit.
        RuleCase{"not a number",
                 {xLimit(5, 1)},
                 LOST_AFTER_2,
                 {{{{0, NAN, 0}}, ""}, {{{0, INFINITY, 0}}, "raised lost 0"}}}),
    [](const ::testing::TestParamInfo<RuleCase>& info) {
        std::string name = info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

TEST(AlarmRules, SilentCameraFollowsTheClockWhileRecordsAreExpected)
{
    WallMs now = 5'000'000;
    AlarmRules rules([&now] { return now; }, AlarmSettings{10, 60000});
    now += 120000;
    EXPECT_EQ(describe(rules.tick()), "") << "nothing expected yet";
    rules.setRecordsExpected(true);
    now += 59999;
    EXPECT_EQ(describe(rules.tick()), "");
    now += 1;
    EXPECT_EQ(describe(rules.tick()), "raised silent -1");
    EXPECT_EQ(describe(rules.tick()), "") << "raised once";
    EXPECT_EQ(rules.alarms().back().raisedAt, isoFromWallMs(now));
    EXPECT_EQ(describe(rules.measurement({at(0, 0)})), "cleared silent -1");
    now += 30000;
    rules.measurement({at(0, 0)});
    now += 59999;
    EXPECT_EQ(describe(rules.tick()), "") << "counts from the last record";
    now += 1;
    EXPECT_EQ(describe(rules.tick()), "raised silent -1");
    // A camera that only sends heartbeats is alive, not silent.
    EXPECT_EQ(describe(rules.heartbeat()), "cleared silent -1");
    now += 59999;
    EXPECT_EQ(describe(rules.tick()), "");
    now += 1;
    EXPECT_EQ(describe(rules.tick()), "raised silent -1");
    EXPECT_EQ(describe(rules.setRecordsExpected(false)), "cleared silent -1");
    now += 600000;
    EXPECT_EQ(describe(rules.tick()), "");
}

TEST(AlarmRules, StorageAcknowledgeAndLimitChanges)
{
    WallMs now = 0;
    AlarmRules rules([&now] { return now; });
    EXPECT_EQ(describe(rules.imageStored(false, "disk full")), "raised storage -1");
    EXPECT_EQ(describe(rules.imageStored(false, "disk full")), "");
    EXPECT_EQ(describe(rules.imageStored(true)), "cleared storage -1");
    const int64_t id = rules.alarms().back().id;
    EXPECT_EQ(rules.alarms().back().detail, "disk full");
    EXPECT_EQ(describe(rules.acknowledge(id)), "acknowledged storage -1");
    EXPECT_EQ(describe(rules.acknowledge(id)), "") << "acknowledged once";
    EXPECT_EQ(describe(rules.acknowledge(id + 100)), "");

    rules.setLimits({xLimit(5, 1)});
    rules.measurement({at(6, 0)});
    EXPECT_TRUE(rules.targetAlarmed(0));
    EXPECT_FALSE(rules.targetAlarmed(1));
    // A changed limit clears the alarm and counts again.
    EXPECT_EQ(describe(rules.setLimits({xLimit(10, 1)})), "cleared limit 0 x");
    EXPECT_EQ(describe(rules.measurement({at(6, 0)})), "");
    EXPECT_EQ(describe(rules.setLimits({xLimit(10, 1)})), "") << "unchanged limits";
}

TEST(AlarmRules, LimitsKeptByIndexOnACountChange)
{
    struct Case {
        size_t count;
        bool changed;
        size_t limited; // targets that keep a limit
    } cases[] = {{3, false, 3}, {2, true, 2}, {5, true, 3}, {0, true, 0}};
    for (const Case& c : cases) {
        std::vector<TargetLimits> limits{xLimit(1, 3), xLimit(2, 3), totalLimit(3, 4)};
        EXPECT_EQ(fitLimitsToCount(limits, c.count), c.changed) << c.count;
        ASSERT_EQ(limits.size(), c.count);
        size_t limited = 0;
        for (size_t t = 0; t < limits.size(); ++t) {
            if (limits[t].x || limits[t].total) {
                ++limited;
                EXPECT_LT(t, 3u);
            }
        }
        EXPECT_EQ(limited, c.limited) << c.count;
        if (c.count >= 3) {
            EXPECT_EQ(limits[2], totalLimit(3, 4));
        }
    }
}

TEST(AlarmRules, IsoTimeOfWallInstants)
{
    EXPECT_EQ(isoFromWallMs(0), "1970-01-01T00:00:00.000");
    EXPECT_EQ(isoFromWallMs(MS_PER_DAY * 20437 + 45'011'007), "2025-12-15T12:30:11.007");
    EXPECT_EQ(isoFromWallMs(-1), "1969-12-31T23:59:59.999");
}

} // namespace
