/*
 * Paints synthetic range data into an image and reads pixels back through the mapping that
 * historyPlotMapping gives for the same painter, rectangle, data and view. The helpers build
 * series at fixed intervals and sort pixels into tinted ones and ones near a series colour.
 * tintedRows finds the coloured extent of one column inside the plot. The tests cover min–max
 * bands with their mean, line breaks across gaps, dashed limit lines for each quantity, alarm
 * marks under the time axis, single-sample spikes in long spans, the automatic value range and
 * pointer hit-testing.
 */
#include "historyview/HistoryPlot.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// Wall times are in milliseconds; these multiples keep the spans in the tests readable.
constexpr WallMs SECOND = 1000, MINUTE = 60 * SECOND, HOUR = 60 * MINUTE;
constexpr WallMs DAY0 = 20'802 * MS_PER_DAY; // 2026-12-15 00:00

// Pairs the painted image with the mapping, so assertions can turn times and values into the pixel
// positions the plot used.
struct Picture {
    QImage image;
    PlotMapping map;
};

Picture draw(const RangeResult& data, const PlotView& view, int width = 800, int height = 400)
{
    // The mapping starts empty and is filled only after painting.
    Picture picture{QImage(width, height, QImage::Format_RGB32), {}};
    picture.image.fill(Qt::black); // the plot must paint every pixel of its area
    QPainter painter(&picture.image);
    paintHistoryPlot(painter, QRectF(0, 0, width, height), data, view);
    // Asked with the same painter, rectangle, data and view as the paint, so xOf and yOf land on
    // the pixels just drawn.
    picture.map = historyPlotMapping(painter, QRectF(0, 0, width, height), data, view);
    return picture;
}

// A pixel of some series' colour (a line, a band, a limit, a mark) rather than the white
// ground, the grey grid, frame and texts.
bool tinted(QRgb p)
{
    const int high = std::max({qRed(p), qGreen(p), qBlue(p)});
    const int low = std::min({qRed(p), qGreen(p), qBlue(p)});
    // Chroma as the spread between the strongest and weakest channel: greys have equal channels
    // and score 0. For example (255,200,200) scores 55 and is tinted, while (200,180,180) scores
    // 20 and is not.
    return high - low > 25;
}

// Close to colour (a line's middle, a mark), not a pale band.
bool near(QRgb p, const QColor& colour)
{
    // Manhattan distance over RGB, under 90. A pixel off by 30 in every channel sums to exactly 90
    // and is rejected.
    return std::abs(qRed(p) - colour.red()) + std::abs(qGreen(p) - colour.green()) +
               std::abs(qBlue(p) - colour.blue()) <
           90;
}

// Rounds half away from zero instead of truncating, so a coordinate such as 99.6 lands on pixel
// 100.
int round(double v)
{
    return static_cast<int>(std::lround(v));
}

// The first and last tinted rows of column x inside the plot (-1 when none).
std::pair<int, int> tintedRows(const Picture& p, int x)
{
    // Starts one row below the rounded top and stops before the rounded bottom, so the frame lines
    // are never counted.
    int first = -1, last = -1;
    for (int y = round(p.map.top()) + 1; y < round(p.map.bottom()); ++y)
        if (tinted(p.image.pixel(x, y))) {
            if (first < 0)
                first = y;
            last = y;
        }
    return {first, last};
}

// The rollup intervals, written out here rather than taken from the reader.
WallMs intervalOf(Resolution r)
{
    // Raw has no fixed interval and gives 0.
    return r == Resolution::Hour ? HOUR : r == Resolution::Minute ? MINUTE : 0;
}

// The callback supplies the values for index k, and its at is overwritten with from + k *
// interval. Callers can therefore pass 0 as the time.
RangeSeries rollups(int target, Resolution resolution, WallMs from, int count,
                    const std::function<RangePoint(int)>& point)
{
    RangeSeries s;
    s.target = target;
    s.resolution = resolution;
    s.interval = intervalOf(resolution);
    for (int k = 0; k < count; ++k) {
        RangePoint p = point(k);
        p.at = from + k * s.interval;
        s.points.push_back(p);
    }
    return s;
}

// A one-hour span from DAY0 with a fixed value range (autoValues off), so yOf is known before
// anything is drawn.
PlotView hourView(ValueRange values)
{
    PlotView view;
    view.from = DAY0;
    view.to = DAY0 + HOUR;
    view.autoValues = false;
    view.values = values;
    view.quantity = Quantity::X;
    return view;
}

TEST(HistoryPlot, RollupsAreABandFromMinToMaxWithTheMeanOverIt)
{
    RangeResult data;
    RangeSeries s;
    s.target = 0;
    s.resolution = Resolution::Minute;
    s.interval = MINUTE;
    for (int k = 0; k < 60; ++k)
        // The band widens along the hour: min 1 - k/60, max 3 + k/60, mean 2.
        s.points.push_back({DAY0 + k * MINUTE, 1 - k / 60.0, 3 + k / 60.0, 2, 2.5, 6});
    data.series.push_back(s);
    // The range -1..5 holds every extreme of the band: the min falls to about 0.017 and the max
    // rises to about 3.98.
    const Picture p = draw(data, hourView({-1, 5}));
    for (int k : {5, 30, 55}) {
        SCOPED_TRACE(k);
        // Probes the middle of interval k. For k = 30 that is DAY0 + 30.5 min, where the top
        // should sit at the max 3.5 and the bottom at the min 0.5.
        const int x = round(p.map.xOf(DAY0 + k * MINUTE + MINUTE / 2));
        const auto [top, bottom] = tintedRows(p, x);
        EXPECT_NEAR(top, p.map.yOf(3 + k / 60.0), 1.0);
        EXPECT_NEAR(bottom, p.map.yOf(1 - k / 60.0), 1.0);
        // Filled between, the mean drawn in the series' own colour.
        for (int y = top; y <= bottom; ++y)
            ASSERT_TRUE(tinted(p.image.pixel(x, y))) << y;
        // The mean 2 is inside the band for every k and must show the series' own colour, not the
        // paler fill.
        EXPECT_TRUE(near(p.image.pixel(x, round(p.map.yOf(2))), historySeriesColour(0)));
        // 2.6 is inside the band but off the mean, so this pixel must be fill that is paler than
        // the line colour.
        EXPECT_FALSE(near(p.image.pixel(x, round(p.map.yOf(2.6))), historySeriesColour(0)));
    }
    // Nothing of it left of the first interval's middle, nor before the plot.
    EXPECT_EQ(tintedRows(p, round(p.map.xOf(DAY0 + 10 * SECOND))).first, -1);
    // The helper filled the image black before painting, so a non-black corner shows the plot
    // painted outside its data area too.
    EXPECT_FALSE(p.image.pixel(0, 0) == qRgb(0, 0, 0));
}

// broken says whether a column halfway across the gap must stay empty.
struct GapCase {
    const char* name;
    Resolution resolution;
    WallMs step; // between the points of each side
    WallMs jump; // from the last point before the gap to the first after it
    bool broken;
};

class HistoryPlotGap : public testing::TestWithParam<GapCase> {};

TEST_P(HistoryPlotGap, MoreThanThreeIntervalsWithoutDataBreakTheLine)
{
    const GapCase& c = GetParam();
    RangeSeries s;
    s.resolution = c.resolution;
    // A raw series takes its step as the interval; rollups use the fixed interval of their
    // resolution.
    s.interval = c.resolution == Resolution::Raw ? c.step : intervalOf(c.resolution);
    WallMs at = DAY0;
    // The loop ends one step past the last point before 20 min, so the next line steps back to
    // that last point.
    for (; at < DAY0 + 20 * MINUTE; at += c.step)
        s.points.push_back({at, 1.5, 2.5, 2, 2, 1});
    const WallMs gapStart = at - c.step;
    // The second side resumes jump after gapStart and runs to the end of the hour.
    for (at = gapStart + c.jump; at < DAY0 + HOUR; at += c.step)
        s.points.push_back({at, 1.5, 2.5, 2, 2, 1});
    RangeResult data;
    data.series.push_back(s);
    const Picture p = draw(data, hourView({0, 4}));

    // Rollup points stand for whole intervals drawn at their middles, so the probe shifts by half
    // an interval. Raw points sit at their own times.
    const WallMs centre = c.resolution == Resolution::Raw ? 0 : s.interval / 2;
    // For MinuteFive: gapStart 19 min, plus 2.5 min, plus 0.5 min puts the probe at 22 min, inside
    // five empty intervals.
    const int middle = round(p.map.xOf(gapStart + c.jump / 2 + centre));
    // The column is empty exactly when the case expects the line to break.
    EXPECT_EQ(tintedRows(p, middle).first == -1, c.broken);
    // Both sides are drawn.
    EXPECT_NE(tintedRows(p, round(p.map.xOf(DAY0 + 10 * MINUTE))).first, -1);
    EXPECT_NE(tintedRows(p, round(p.map.xOf(DAY0 + 50 * MINUTE))).first, -1);
}

// These cases bracket the threshold: a jump of exactly three steps or intervals still joins, and
// four or more break the line.
INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryPlotGap,
    testing::Values(GapCase{"RawThreeSteps", Resolution::Raw, 10 * SECOND, 30 * SECOND, false},
                    GapCase{"RawFourSteps", Resolution::Raw, 10 * SECOND, 40 * SECOND, true},
                    GapCase{"RawTenMinutes", Resolution::Raw, 10 * SECOND, 10 * MINUTE, true},
                    GapCase{"MinuteThree", Resolution::Minute, MINUTE, 3 * MINUTE, false},
                    GapCase{"MinuteFive", Resolution::Minute, MINUTE, 5 * MINUTE, true}),
    [](const testing::TestParamInfo<GapCase>& info) { return std::string(info.param.name); });

// The spacing of a raw series the reader gave none for is taken from the rows themselves.
TEST(HistoryPlot, RawSpacingFromTheRowsWhenNoneIsGiven)
{
    // Neither resolution nor interval is set, leaving the plot to work out the spacing.
    RangeSeries s;
    // 10-second rows with a hole from 20 to 30 min.
    for (WallMs at = DAY0; at < DAY0 + HOUR; at += 10 * SECOND)
        if (at < DAY0 + 20 * MINUTE || at >= DAY0 + 30 * MINUTE)
            s.points.push_back({at, 2, 2, 2, 2, 1});
    RangeResult data;
    data.series.push_back(s);
    const Picture p = draw(data, hourView({0, 4}));
    // The hole spans sixty 10-second steps. With the spacing taken from the rows, the middle at 25
    // min has to be empty.
    EXPECT_EQ(tintedRows(p, round(p.map.xOf(DAY0 + 25 * MINUTE))).first, -1);
    EXPECT_NE(tintedRows(p, round(p.map.xOf(DAY0 + 15 * MINUTE))).first, -1);
}

struct LimitCase {
    Quantity quantity;
    bool below; // drawn at -limit too
};

class HistoryPlotLimit : public testing::TestWithParam<LimitCase> {};

TEST_P(HistoryPlotLimit, LimitsAreDashedLinesInTheirTargetsColour)
{
    RangeSeries s;
    s.target = 3;
    s.points.push_back({DAY0 + 10 * MINUTE, 0.5, 0.5, 0.5, 0.5, 1});
    s.points.push_back({DAY0 + 10 * MINUTE + 10 * SECOND, 0.5, 0.5, 0.5, 0.5, 1});
    RangeResult data;
    // An empty series comes first, so the target-3 series sits at position 1 and the limit must
    // take colour 1.
    data.series.push_back(RangeSeries{});
    data.series.push_back(s);
    // A limit of 2.5 for target 3.
    data.limits.push_back({3, 2.5});
    // -4..4 holds both +2.5 and its mirror at -2.5.
    PlotView view = hourView({-4, 4});
    view.quantity = GetParam().quantity;
    const Picture p = draw(data, view);
    const QColor colour = historySeriesColour(1);

    // The share of pixels on the value's row, across the left half of the plot, that are close to
    // the target's colour.
    const auto shareOnRow = [&](double value) {
        const int y = round(p.map.yOf(value));
        int hits = 0, all = 0;
        // The left half: the limit's caption sits at the right end.
        for (int x = round(p.map.left()) + 1; x < round(p.map.left() + p.map.width() / 2); ++x) {
            ++all;
            hits += near(p.image.pixel(x, y), colour);
        }
        return static_cast<double>(hits) / all;
    };
    EXPECT_GT(shareOnRow(2.5), 0.3);
    // A share between 0.3 and 0.85 means the line is broken into dashes rather than solid or
    // missing.
    EXPECT_LT(shareOnRow(2.5), 0.85); // dashed, not solid
    if (GetParam().below) {
        EXPECT_GT(shareOnRow(-2.5), 0.3);
        EXPECT_LT(shareOnRow(-2.5), 0.85);
    } else {
        // For Total nothing may appear at the mirrored value.
        EXPECT_EQ(shareOnRow(-2.5), 0);
    }
    // The data sits at 0.5, so no limit or line may reach the row of 1.5.
    EXPECT_EQ(shareOnRow(1.5), 0);
}

INSTANTIATE_TEST_SUITE_P(Quantities, HistoryPlotLimit,
                         testing::Values(LimitCase{Quantity::X, true}, LimitCase{Quantity::Y, true},
                                         LimitCase{Quantity::Total, false}));

TEST(HistoryPlot, AlarmsAreMarkedOnTheTimeAxisWithTheirKind)
{
    RangeSeries s;
    s.target = 3;
    s.points.push_back({DAY0, 1, 1, 1, 1, 1});
    RangeResult data;
    data.series.push_back(s);
    // A limit alarm for target 3 on axis x; the next one has target -1 and no axis.
    data.alarms.push_back({DAY0 + 20 * MINUTE, 3, "limit", "x"});
    data.alarms.push_back({DAY0 + 45 * MINUTE, -1, "silent", ""});
    data.alarms.push_back({DAY0 + 2 * HOUR, 3, "lost", ""}); // after the span: not drawn
    const Picture p = draw(data, hourView({0, 4}));
    // Marks are drawn four rows below the plot's bottom edge.
    const int below = round(p.map.bottom()) + 4;

    // Counts dark pixels (grey under 160) in a box 25 wide and 16 high below the mark, where the
    // kind's text should be.
    const auto inkUnder = [&](int x) {
        int ink = 0;
        for (int y = below + 4; y < below + 20; ++y)
            for (int dx = -12; dx <= 12; ++dx)
                ink += qGray(p.image.pixel(x + dx, y)) < 160;
        return ink;
    };
    const int limitX = round(p.map.xOf(DAY0 + 20 * MINUTE));
    // Target 3 belongs to the only series, so its mark uses colour 0.
    EXPECT_TRUE(near(p.image.pixel(limitX, below), historySeriesColour(0)));
    EXPECT_GT(inkUnder(limitX), 10); // its kind
    const int silentX = round(p.map.xOf(DAY0 + 45 * MINUTE));
    // An alarm with target -1 is marked in plain grey.
    EXPECT_TRUE(near(p.image.pixel(silentX, below), QColor(90, 90, 90)));
    EXPECT_GT(inkUnder(silentX), 10);
    // A dotted line through the plot above each mark.
    int dots = 0;
    for (int y = round(p.map.top()) + 1; y < round(p.map.bottom()); ++y)
        dots += near(p.image.pixel(limitX, y), historySeriesColour(0));
    // More than a fifth of the plot's height must carry the dotted line's colour.
    EXPECT_GT(dots, p.map.height() / 5);
    // Nothing between the marks.
    const int between = round(p.map.xOf(DAY0 + 33 * MINUTE));
    // 33 min lies between the two marks, and its row below the axis is pure white.
    EXPECT_EQ(qGray(p.image.pixel(between, below)), 255);
    EXPECT_EQ(inkUnder(between), 0);
}

struct SpikeCase {
    const char* name;
    Resolution resolution;
    int count;
    int spikeAt;
};

class HistoryPlotSpike : public testing::TestWithParam<SpikeCase> {};

// One sample of 25 mm among months of ±0.2 mm: its interval's max keeps it, the mean does not.
TEST_P(HistoryPlotSpike, OneSampleStaysVisible)
{
    const SpikeCase& c = GetParam();
    RangeResult data;
    // Every interval spans -0.2..0.2 except spikeAt, whose max is 25 while its mean stays at 0.07.
    data.series.push_back(rollups(0, c.resolution, DAY0, c.count, [&](int k) {
        return k == c.spikeAt ? RangePoint{0, -0.2, 25, 0.07, 0.1, 360}
                              : RangePoint{0, -0.2, 0.2, 0, 0.1, 360};
    }));
    PlotView view;
    view.from = DAY0;
    // The view covers exactly the count intervals; no values are set, and the next check requires
    // the shown range to reach 25.
    view.to = DAY0 + c.count * intervalOf(c.resolution);
    const Picture p = draw(data, view, 900, 400);
    ASSERT_GE(p.map.values().high, 25);

    // The middle of the spike's interval; for the hours case that is interval 413 of 720.
    const int x = round(
        p.map.xOf(DAY0 + c.spikeAt * intervalOf(c.resolution) + intervalOf(c.resolution) / 2));
    EXPECT_NEAR(tintedRows(p, x).first, p.map.yOf(25), 1.0);
    // Only there: a few pixels aside the band is back at its usual height.
    for (int dx : {-4, 4})
        EXPECT_GE(tintedRows(p, x + dx).first, round(p.map.yOf(0.2)) - 2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryPlotSpike,
    testing::Values(SpikeCase{"HoursOfThirtyDays", Resolution::Hour, 720, 17 * 24 + 5},
                    // More intervals than the plot has pixels.
                    SpikeCase{"MinutesOfOneDay", Resolution::Minute, 1440, 1001}),
    [](const testing::TestParamInfo<SpikeCase>& info) { return std::string(info.param.name); });

TEST(HistoryPlot, AutomaticRangeOfTheShownPointsAndTheLimits)
{
    RangeSeries s;
    s.resolution = Resolution::Minute;
    s.interval = MINUTE;
    // This point lies outside the span, so its -50..50 must not widen the range.
    s.points.push_back({DAY0 - 10 * MINUTE, -50, 50, 0, 0, 1}); // before the span
    s.points.push_back({DAY0 + 5 * MINUTE, 1, 3, 2, 2, 1});
    RangeResult data;
    data.series.push_back(s);
    PlotView view = hourView({0, 1});
    const ValueRange plain = autoValueRange(data, view);
    // The shown point spans 1..3; 5 % of the width 2 (0.1) is added on each side, giving 0.9..3.1.
    EXPECT_NEAR(plain.low, 0.9, 1e-9);
    EXPECT_NEAR(plain.high, 3.1, 1e-9);
    data.limits.push_back({0, 4});
    const ValueRange limited = autoValueRange(data, view);
    // The limit 4 counts at -4 too, giving -4..4; 5 % of 8 (0.4) on each side gives -4.4..4.4.
    EXPECT_NEAR(limited.low, -4.4, 1e-9);
    EXPECT_NEAR(limited.high, 4.4, 1e-9);
    view.includeLimits = false;
    EXPECT_EQ(autoValueRange(data, view), plain);
    // With no data the range falls back to -1..1.
    EXPECT_EQ(autoValueRange(RangeResult{}, view), (ValueRange{-1, 1}));
}

TEST(HistoryPlot, NearestPointUnderThePointer)
{
    RangeResult data;
    for (double level : {1.0, 3.0}) {
        RangeSeries s;
        for (int k = 0; k < 6; ++k)
            s.points.push_back({DAY0 + k * 10 * MINUTE, level, level, level + k * 0.01, level, 1});
        data.series.push_back(s);
    }
    // Built directly: 600 pixels for one hour is 10 pixels per minute, so the 20-min point sits at
    // x = 200.
    const PlotMapping map(0, 0, 600, 400, {DAY0, DAY0 + HOUR}, {0, 4});
    // x = 205 is 5 pixels from the 20-min point, and 2.8 is nearer series 1 (mean 3.02) than
    // series 0.
    const auto upper = nearestPoint(map, data, 205, map.yOf(2.8), 20);
    ASSERT_TRUE(upper);
    EXPECT_EQ(upper->series, 1);
    EXPECT_EQ(upper->point.at, DAY0 + 20 * MINUTE);
    // The reported y is the pixel of the point's mean.
    EXPECT_DOUBLE_EQ(upper->y, map.yOf(3.02));
    // x = 290 is 10 pixels from the 30-min point, and 1.4 is nearer the level-1 series.
    const auto lower = nearestPoint(map, data, 290, map.yOf(1.4), 20);
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->series, 0);
    EXPECT_EQ(lower->point.at, DAY0 + 30 * MINUTE);
    EXPECT_FALSE(nearestPoint(map, data, 150, 100, 20)); // 50 pixels from both neighbours
}

} // namespace
