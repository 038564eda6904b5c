// Time in the chart: samples keep their record's time; the window's edge times, gap marks and
// the note that values stopped arriving.

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "chart/ChartChildView.h"

namespace {

const QRgb TIME_TEXT = qRgb(160, 160, 160);
const QRgb GAP = qRgb(220, 200, 0);
const QRgb STOPPED = qRgb(255, 96, 64);

WallMs at(const char* text)
{
    return *parseRecordTime(text);
}

std::vector<ChartSample> timed(std::initializer_list<WallMs> times)
{
    std::vector<ChartSample> samples;
    for (const WallMs t : times) {
        ChartSample s;
        s.time = t;
        samples.push_back(s);
    }
    return samples;
}

int countColour(const QImage& image, const QRect& area, QRgb colour)
{
    int count = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            count += (image.pixel(x, y) & 0xffffff) == (colour & 0xffffff);
    return count;
}

TEST(ChartTime, IntervalsGapsAndStops)
{
    const struct {
        const char* title;
        std::vector<ChartSample> samples;
        int64_t usual;
        std::vector<int> gaps;
        WallMs now;
        WallMs stopped;
    } cases[] = {
        {"steady 1 s", timed({1000, 2000, 3000, 4000}), 1000, {}, 4500, 0},
        {"a 15 s hole", timed({1000, 2000, 3000, 18000, 19000}), 1000, {3}, 19500, 0},
        {"just three intervals is no gap",
         timed({0 + 1, 1001, 2001, 5001, 6001}),
         1000,
         {},
         6001,
         0},
        {"untimed samples are never gaps", timed({1000, 0, 30000, 31000}), 1000, {}, 31000, 0},
        {"stopped: overdue by more than 5 s", timed({1000, 2000, 3000}), 1000, {}, 8001, 3000},
        {"not yet stopped at 5 s", timed({1000, 2000, 3000}), 1000, {}, 8000, 0},
        {"slow camera: three intervals", timed({10000, 20000, 30000}), 10000, {}, 60001, 30000},
        {"empty", timed({}), 0, {}, 1000, 0},
        {"one sample", timed({1000}), 0, {}, 7000, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(usualIntervalMs(c.samples), c.usual);
        EXPECT_EQ(gapsBefore(c.samples, usualIntervalMs(c.samples)), c.gaps);
        EXPECT_EQ(stoppedAt(c.samples, c.now), c.stopped);
    }
}

TEST(ChartTime, RecordsGiveTheirTimeToTheSamples)
{
    CChartChildView view;
    Json::Value record;
    Json::Value target;
    target["Retcode"] = 0;
    target["offset"]["x"] = 0.5;
    target["offset"]["y"] = -0.5;
    record["targets"].append(target);
    record["time"] = "2026-05-06 08:00:01.250";
    view.ApplyRecord(record);
    record["time"] = "not a time";
    view.ApplyRecord(record);
    ASSERT_EQ(view.m_series[0].size(), 2u);
    EXPECT_EQ(view.m_series[0][0].time, at("2026-05-06 08:00:01.250"));
    EXPECT_EQ(view.m_series[0][0].x, 50);
    EXPECT_EQ(view.m_series[0][1].time, 0);
}

// One sample a second from 08:00:00, none from 08:00:20 to 08:00:35, then on to 08:00:45.
void fillWithHole(CChartChildView& view)
{
    const WallMs start = at("2026-05-06 08:00:00.000");
    for (int second = 0; second <= 45; ++second) {
        if (second > 20 && second < 35)
            continue;
        ChartSample s;
        s.x = (second % 7) * 10;
        s.y = -(second % 5) * 10;
        s.time = start + second * 1000;
        view.AppendSample(0, s);
    }
}

TEST(ChartTime, DrawsEdgeTimesAGapMarkAndTheStop)
{
    CChartChildView view;
    fillWithHole(view);
    WallMs now = at("2026-05-06 08:00:46.000");
    view.setClock([&now] { return now; });

    const QSize size(900, 400);
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        view.DrawChart(painter, size);
    }
    const ChartGeometry g = chartGeometry(0, 0, size.width(), size.height());
    // The gap mark: one dashed column between the samples before and after the hole, through
    // both panels. Curve columns: sample k at x0 + 1 + (k + 1) * zoom (zoom 4).
    const int before = g.x0 + 1 + (20 + 1) * 4;
    const int after = g.x0 + 1 + (21 + 1) * 4;
    const int mark = (before + after) / 2;
    const int panels = g.yB1 - g.yA0;
    EXPECT_GT(countColour(image, QRect(mark, g.yA0, 1, panels), GAP), panels / 4);
    EXPECT_LT(countColour(image, QRect(mark, g.yA0, 1, panels), GAP), panels);
    EXPECT_EQ(countColour(image, QRect(g.x0, g.yA0, mark - g.x0 - 1, panels), GAP), 0);
    EXPECT_EQ(countColour(image, QRect(mark + 1, g.yA0, g.x1 - mark, panels), GAP), 0);

    // The edge times at the foot of the Y panel, left and right.
    const QRect foot(g.x0, g.yB1 - 24, g.x1 - g.x0, 24);
    EXPECT_GT(countColour(image, QRect(g.x0, foot.top(), 120, 24), TIME_TEXT), 20);
    EXPECT_GT(countColour(image, QRect(g.x1 - 120, foot.top(), 120, 24), TIME_TEXT), 20);
    EXPECT_EQ(countColour(image, QRect(g.x0 + 200, foot.top(), 200, 24), TIME_TEXT), 0);

    // Values still arriving: no note in the label column. Seven seconds later, the note.
    EXPECT_EQ(countColour(image, QRect(0, 0, g.x0, size.height()), STOPPED), 0);
    EXPECT_FALSE(view.StoppedChanged());
    now += 7000;
    EXPECT_TRUE(view.StoppedChanged());
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        view.DrawChart(painter, size);
    }
    EXPECT_GT(countColour(image, QRect(0, 0, g.x0, size.height()), STOPPED), 20);
    EXPECT_FALSE(view.StoppedChanged());
    // The panels keep their frames where they were.
    EXPECT_EQ(image.pixel(g.x0, g.yA0) & 0xffffff, qRgb(128, 128, 128) & 0xffffff);
    EXPECT_EQ(image.pixel(g.x1, g.yB1) & 0xffffff, qRgb(128, 128, 128) & 0xffffff);
}

} // namespace
