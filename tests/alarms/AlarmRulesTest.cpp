#include "alarms/AlarmRules.h"

#include <algorithm>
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

// A clock whose two readings the test moves apart, as a step of the local clock does.
struct SteppedClock {
    Instant now{1'000'000, 1'000'000};
    void advance(int64_t ms)
    {
        now.steadyMs += ms;
        now.wall += ms;
    }
    AlarmRules::Clock clock()
    {
        return [this] { return now; };
    }
};

// The wall clock moved an hour forward (spring) or back (autumn), or by a manual or NTP step:
// neither a false silence nor a missed one.
TEST(AlarmRules, StepsOfTheWallClockNeitherRaiseNorHideASilence)
{
    for (const int64_t step : {3'600'000LL, -3'600'000LL}) {
        SCOPED_TRACE(step);
        SteppedClock clock;
        AlarmRules rules(clock.clock(), AlarmSettings{10, 60000, 90000});
        rules.setRecordsExpected(true);
        // A camera that keeps measuring, the wall stepped in between: nothing to raise.
        for (int second = 0; second < 200; ++second) {
            clock.advance(1000);
            if (second == 30)
                clock.now.wall += step;
            EXPECT_EQ(describe(rules.measurement({at(0, 0)})), "");
            EXPECT_EQ(describe(rules.tick()), "") << second;
        }
        // It falls silent; the wall steps again while it is.
        clock.advance(20000);
        clock.now.wall += step;
        EXPECT_EQ(describe(rules.tick()), "");
        clock.advance(39999);
        EXPECT_EQ(describe(rules.tick()), "");
        clock.advance(1);
        EXPECT_EQ(describe(rules.tick()), "raised silent -1");
        // Stamped with the wall time it was raised at, as shown and stored.
        EXPECT_EQ(rules.alarms().back().raisedAt, isoFromWallMs(clock.now.wall));
        EXPECT_EQ(rules.alarms().back().valueMm, 60.0);
        clock.advance(30000);
        EXPECT_EQ(describe(rules.tick()), "raised no_measurement -1");
        EXPECT_EQ(describe(rules.heartbeat()), "cleared silent -1");
    }
}

// "no sign of life" counts records and heartbeats; "no measurement" only measurement records,
// and only when asked for.
TEST(AlarmRules, HeartbeatsWithoutMeasurementsRaiseNoMeasurement)
{
    for (const int64_t noMeasurementMs : {int64_t{0}, int64_t{30000}}) {
        SCOPED_TRACE(noMeasurementMs);
        SteppedClock clock;
        AlarmRules rules(clock.clock(), AlarmSettings{10, 10000, noMeasurementMs});
        rules.setRecordsExpected(true);
        rules.measurement({at(0, 0)});
        std::string raised;
        for (int second = 1; second <= 40; ++second) {
            clock.advance(1000);
            rules.heartbeat();
            const std::string changes = describe(rules.tick());
            if (!changes.empty())
                raised += std::to_string(second) + ": " + changes;
        }
        EXPECT_EQ(raised, noMeasurementMs ? "30: raised no_measurement -1" : "");
        // Images keep the camera alive, they are no measurement either.
        EXPECT_EQ(describe(rules.imageStored(true)), "");
        EXPECT_EQ(describe(rules.measurement({at(0, 0)})),
                  noMeasurementMs ? "cleared no_measurement -1" : "");
    }
}

// A lost target's alarm counts the records lost: lostCount when raised, all of them when it
// clears; its limit is the count.
TEST(AlarmRules, LostAlarmCountsTheRecordsLost)
{
    AlarmRules rules([] { return WallMs{0}; }, AlarmSettings{3, 60000});
    for (int i = 0; i < 3; ++i)
        rules.measurement({LOST});
    ASSERT_EQ(rules.alarms().size(), 1u);
    EXPECT_EQ(rules.alarms().back().valueMm, 3);
    EXPECT_EQ(rules.alarms().back().limitMm, 3);
    for (int i = 0; i < 4; ++i)
        rules.measurement({LOST});
    rules.measurement({at(0, 0)});
    rules.measurement({LOST}); // lost again before it cleared
    std::vector<AlarmChange> cleared;
    for (int i = 0; i < 3; ++i)
        cleared = rules.measurement({at(0, 0)});
    ASSERT_EQ(describe(cleared), "cleared lost 0");
    EXPECT_EQ(cleared[0].alarm.valueMm, 8);
}

// The rules watch one camera: moving on closes the first one's open alarms with a note and
// the next starts with no counts, limits or silences.
TEST(AlarmRules, AnotherCameraStartsClean)
{
    WallMs now = 0;
    AlarmRules rules([&now] { return now; }, AlarmSettings{3, 60000});
    rules.setCamera("10.0.0.1");
    rules.setLimits({xLimit(5, 2), xLimit(5, 2)});
    rules.setRecordsExpected(true);
    rules.measurement({at(6, 0), LOST});
    rules.measurement({at(6, 0), LOST});
    rules.imageStored(false, "disk full");
    ASSERT_TRUE(rules.targetAlarmed(0));
    const std::vector<AlarmChange> left = rules.setCamera("10.0.0.2");
    ASSERT_EQ(describe(left), "cleared limit 0 x; cleared storage -1");
    for (const AlarmChange& change : left) {
        EXPECT_EQ(change.alarm.camera, "10.0.0.1");
        EXPECT_NE(change.alarm.detail.find(AlarmRules::CAMERA_LEFT), std::string::npos);
    }
    EXPECT_FALSE(rules.targetAlarmed(0));
    EXPECT_TRUE(rules.limits().empty());
    EXPECT_EQ(describe(rules.setCamera("10.0.0.2")), "") << "the same camera";
    // The lost count of target 1 and the past count of target 0 start again.
    rules.setLimits({xLimit(5, 2)});
    EXPECT_EQ(describe(rules.measurement({at(6, 0), LOST})), "");
    EXPECT_EQ(describe(rules.measurement({at(6, 0), LOST})), "raised limit 0 x");
    EXPECT_EQ(describe(rules.measurement({at(6, 0), LOST})), "raised lost 1");
    EXPECT_EQ(rules.alarms().back().camera, "10.0.0.2");
    // Nothing expected from the new camera yet: no silence.
    now += 600000;
    EXPECT_EQ(describe(rules.tick()), "");
}

// One alarm stays active while another flaps for 20000 records: the list stays at its bound
// and keeps the active one.
TEST(AlarmRules, KeptListIsBoundedAndKeepsTheActive)
{
    AlarmRules rules([] { return WallMs{0}; });
    rules.setLimits({xLimit(5, 1), xLimit(5, 1)});
    for (int i = 0; i < 20000; ++i)
        rules.measurement({at(9, 0), at(i % 2 ? 9 : 0, 0)});
    EXPECT_EQ(rules.alarms().size(), AlarmRules::MAX_KEPT);
    EXPECT_EQ(rules.unlisted(), 0u);
    EXPECT_TRUE(rules.targetAlarmed(0));
    EXPECT_EQ(rules.alarms().front().target, 0);
    EXPECT_TRUE(rules.alarms().front().active());
    EXPECT_EQ(describe(rules.measurement({at(0, 0), at(0, 0)})),
              "cleared limit 0 x; cleared limit 1 x");
}

// More alarms active at once than the list holds: the oldest are counted beside it, never
// kept twice, and still clear.
TEST(AlarmRules, ActiveAlarmsBeyondTheBoundAreCounted)
{
    constexpr size_t TARGETS = 256;
    AlarmRules rules([] { return WallMs{0}; }, AlarmSettings{1, 60000});
    TargetLimits all;
    all.x = 1;
    all.y = 1;
    all.total = 1;
    all.count = 1;
    rules.setLimits(std::vector<TargetLimits>(TARGETS, all));
    rules.measurement(std::vector<TargetSample>(TARGETS, at(5, 5)));
    rules.measurement(std::vector<TargetSample>(TARGETS, LOST));
    const size_t active = TARGETS * 4;
    EXPECT_EQ(rules.alarms().size(), AlarmRules::MAX_KEPT);
    EXPECT_EQ(rules.unlisted(), active - AlarmRules::MAX_KEPT);
    std::vector<int64_t> ids;
    for (const Alarm& alarm : rules.alarms())
        ids.push_back(alarm.id);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
    const auto cleared = rules.measurement(std::vector<TargetSample>(TARGETS, at(0, 0)));
    EXPECT_EQ(cleared.size(), active);
    EXPECT_EQ(rules.unlisted(), 0u);
    EXPECT_EQ(rules.alarms().size(), AlarmRules::MAX_KEPT);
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
