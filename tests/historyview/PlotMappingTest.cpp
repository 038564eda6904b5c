/*
 * Checks PlotMapping's two-way conversion between wall-clock times or values and pixels, its zoom,
 * pan and rectangle spans, and the tick lists of PlotTicks. Most cases share one mapping and trace
 * exact numbers through it. The zoom cases then rebuild a mapping from the returned span to
 * confirm the pointer's instant stays where it was.
 */
#include "historyview/PlotMapping.h"

#include <gtest/gtest.h>

#include "historyview/PlotTicks.h"

namespace {

constexpr WallMs MINUTE = 60'000, HOUR = 60 * MINUTE;
// 2026-12-15 00:00 on the wall-clock scale.
constexpr WallMs DAY0 = 20'802 * MS_PER_DAY;

// 600 pixels from x = 100 for one hour, values 0..10 over 200 pixels from y = 50.
PlotMapping hourMapping()
{
    // Six seconds per pixel across, and twenty pixels per unit down with larger values higher, so
    // yOf(v) is 250 - 20v.
    return PlotMapping(100, 50, 600, 200, {DAY0, DAY0 + HOUR}, {0, 10});
}

TEST(PlotMapping, MapsTimesAndValuesBothWays)
{
    const PlotMapping m = hourMapping();
    EXPECT_DOUBLE_EQ(m.xOf(DAY0), 100);
    EXPECT_DOUBLE_EQ(m.xOf(DAY0 + HOUR), 700);
    // 300 pixels past the left edge at six seconds each are 30 minutes, and timeAt inverts this
    // exactly.
    EXPECT_DOUBLE_EQ(m.xOf(DAY0 + 30 * MINUTE), 400);
    EXPECT_EQ(m.timeAt(400), DAY0 + 30 * MINUTE);
    EXPECT_DOUBLE_EQ(m.yOf(0), 250);
    EXPECT_DOUBLE_EQ(m.yOf(10), 50);
    EXPECT_DOUBLE_EQ(m.valueAt(150), 5);
    EXPECT_TRUE(m.contains(100, 50));
    // The plot covers x 100..700 and y 50..250 with the corner (100, 50) inside; one pixel left of
    // it or below it falls out.
    EXPECT_FALSE(m.contains(99, 50));
    EXPECT_FALSE(m.contains(400, 251));
}

struct ZoomCase {
    double x, factor;
    TimeSpan expected;
};

class PlotMappingZoom : public testing::TestWithParam<ZoomCase> {};

TEST_P(PlotMappingZoom, KeepsTheInstantUnderThePointer)
{
    const ZoomCase& c = GetParam();
    const PlotMapping m = hourMapping();
    const TimeSpan span = m.zoomedAbout(c.x, c.factor);
    EXPECT_EQ(span, c.expected);
    const PlotMapping after(100, 50, 600, 200, span, {0, 10});
    // The pointer's instant from before the zoom must land on the same pixel under the mapping
    // built from the new span, within a hundredth of a pixel.
    EXPECT_NEAR(after.xOf(m.timeAt(c.x)), c.x, 0.01);
}

// For x = 550, 45 minutes in and three quarters across, halving to 30 minutes keeps three quarters
// before the pointer: 22.5 to 52.5 minutes. At 1e-6 the 3.6 ms span is raised to the one-second
// minimum, 500 ms on each side.
INSTANTIATE_TEST_SUITE_P(
    Steps, PlotMappingZoom,
    testing::Values(
        // In by half about the middle, the left edge, the last quarter.
        ZoomCase{400, 0.5, {DAY0 + 15 * MINUTE, DAY0 + 45 * MINUTE}},
        ZoomCase{100, 0.5, {DAY0, DAY0 + 30 * MINUTE}},
        ZoomCase{550, 0.5, {DAY0 + 22 * MINUTE + 30'000, DAY0 + 52 * MINUTE + 30'000}},
        // Out by two about the middle.
        ZoomCase{400, 2, {DAY0 - 30 * MINUTE, DAY0 + 90 * MINUTE}},
        // Far in stops at a second, the pointer's instant kept where it was.
        ZoomCase{400, 1e-6, {DAY0 + 30 * MINUTE - 500, DAY0 + 30 * MINUTE + 500}}));

TEST(PlotMapping, ZoomOutStopsAtTenYears)
{
    const TimeSpan span = hourMapping().zoomedAbout(400, 1e9);
    EXPECT_EQ(span.length(), MAX_SPAN_MS);
}

TEST(PlotMapping, PanMovesTheSpanByThePixelsDragged)
{
    const PlotMapping m = hourMapping();
    // 600 pixels an hour: 60 pixels are 6 minutes; dragging right brings earlier times.
    EXPECT_EQ(m.pannedBy(60), (TimeSpan{DAY0 - 6 * MINUTE, DAY0 + 54 * MINUTE}));
    // -300 pixels are -30 minutes, so dragging left shows later times.
    EXPECT_EQ(m.pannedBy(-300), (TimeSpan{DAY0 + 30 * MINUTE, DAY0 + 90 * MINUTE}));
}

TEST(PlotMapping, RectangleGivesItsTimesAndValuesInEitherOrder)
{
    const PlotMapping m = hourMapping();
    const TimeSpan span{DAY0 + 10 * MINUTE, DAY0 + 20 * MINUTE};
    EXPECT_EQ(m.spanBetween(200, 300), span);
    EXPECT_EQ(m.spanBetween(300, 200), span);
    // y = 70 is 180 pixels above the bottom, value 9, and y = 130 is value 6; the lower value
    // always comes first.
    EXPECT_EQ(m.valuesBetween(70, 130), (ValueRange{6, 9}));
    EXPECT_EQ(m.valuesBetween(130, 70), (ValueRange{6, 9}));
    // A rectangle narrower than a second widens to one about its middle.
    const TimeSpan thin = m.spanBetween(400, 400.1);
    // 0.1 pixel is 600 ms, below MIN_SPAN_MS, so the span grows to the minimum while still holding
    // the 30-minute instant.
    EXPECT_EQ(thin.length(), MIN_SPAN_MS);
    EXPECT_LE(thin.from, DAY0 + 30 * MINUTE);
    EXPECT_GE(thin.to, DAY0 + 30 * MINUTE);
}

struct TickCase {
    WallMs from, to;
    int maxTicks;
    std::vector<std::string> labels;
};

class PlotTicksTime : public testing::TestWithParam<TickCase> {};

TEST_P(PlotTicksTime, RoundStepsWithLabelsOfTheirPrecision)
{
    const TickCase& c = GetParam();
    std::vector<std::string> labels;
    // Every tick lies in [from, to): an end that falls on a step, as 20:01:40 does in the first
    // case, gets no tick.
    for (const TimeTick& tick : timeTicks(c.from, c.to, c.maxTicks)) {
        EXPECT_GE(tick.at, c.from);
        EXPECT_LT(tick.at, c.to);
        labels.push_back(tick.label);
    }
    EXPECT_EQ(labels, c.labels);
}

// 39 s for at most 5 ticks gives 10 s steps, and 12 hours for 3 give 6-hour steps, with midnight
// labelled by month and day; equal ends give no ticks.
INSTANTIATE_TEST_SUITE_P(
    Spans, PlotTicksTime,
    testing::Values(
        TickCase{DAY0 + 20 * HOUR + 61'000,
                 DAY0 + 20 * HOUR + 100'000,
                 5,
                 {"20:01:10", "20:01:20", "20:01:30"}},
        TickCase{
            DAY0 + 20 * HOUR + 5 * MINUTE, DAY0 + 21 * HOUR + 5 * MINUTE, 4, {"20:30", "21:00"}},
        // Midnight names the day.
        TickCase{DAY0 - 3 * HOUR, DAY0 + 9 * HOUR, 3, {"12-15", "06:00"}},
        TickCase{DAY0 - 5 * HOUR, DAY0 + 4 * HOUR, 4, {"21:00", "12-15", "03:00"}},
        // Thirty days by the week; a year by the calendar's months.
        TickCase{DAY0, DAY0 + 30 * MS_PER_DAY, 6, {"12-17", "12-24", "12-31", "01-07"}},
        TickCase{DAY0 - 365 * MS_PER_DAY, DAY0, 5, {"2026-01", "2026-04", "2026-07", "2026-10"}},
        TickCase{DAY0 - 3 * 365 * MS_PER_DAY, DAY0, 4, {"2024", "2025", "2026"}},
        TickCase{DAY0, DAY0, 4, {}}));

TEST(PlotTicks, ValueStepsOfOneTwoOrFive)
{
    // 0.89 across at most 6 ticks gives steps of 0.2; -0.4 and 0.6 fall outside, and one decimal
    // labels the rest.
    const ValueTicks a = valueTicks(-0.37, 0.52, 6);
    EXPECT_EQ(a.values, (std::vector<double>{-0.2, 0, 0.2, 0.4}));
    EXPECT_EQ(a.decimals, 1);
    const ValueTicks b = valueTicks(3, 47, 5);
    EXPECT_EQ(b.values, (std::vector<double>{10, 20, 30, 40}));
    EXPECT_EQ(b.decimals, 0);
    // Steps of 0.001 give 0.001 to 0.004, which need three decimals.
    const ValueTicks c = valueTicks(0.001, 0.0049, 4);
    EXPECT_EQ(c.decimals, 3);
    EXPECT_EQ(c.values.size(), 4u);
    EXPECT_TRUE(valueTicks(1, 1, 4).values.empty());
}

TEST(PlotTicks, SpanEnds)
{
    // minuteText drops the seconds that secondText keeps; both carry the full date.
    EXPECT_EQ(minuteText(DAY0 + 20 * HOUR + 46 * MINUTE + 40'000), "2026-12-15 20:46");
    EXPECT_EQ(secondText(DAY0 + 20 * HOUR + 46 * MINUTE + 40'000), "2026-12-15 20:46:40");
}

} // namespace
