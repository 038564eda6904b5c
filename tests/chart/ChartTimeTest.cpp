// Time in the chart: samples keep their record's time; the window's edge times, gap marks and
// the note that values stopped arriving.

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "chart/ChartChildView.h"
#include "platform/ui/Fonts.h"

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

    // The edge times below the panels: the first ends at its sample's column, the newest
    // (sample 31 of the window) begins at its own.
    const int newest = g.x0 + 1 + (31 + 1) * 4;
    const int rows = CHART_TIME_ROWS;
    EXPECT_GT(countColour(image, QRect(0, g.yB1 + 1, g.x0 + 2, rows), TIME_TEXT), 20);
    EXPECT_GT(countColour(image, QRect(newest, g.yB1 + 1, 120, rows), TIME_TEXT), 20);
    EXPECT_EQ(countColour(image, QRect(g.x0 + 2, g.yB1 + 1, newest - g.x0 - 2, rows), TIME_TEXT),
              0);
    EXPECT_EQ(countColour(image, QRect(newest + 120, g.yB1 + 1, size.width(), rows), TIME_TEXT), 0);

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

// The text's width of the chart from x, y as the chart's font renders the text on black.
bool labelReads(const QImage& chart, int x, int y, const QString& text)
{
    const QSize size(QFontMetrics(platformFont("lucida console", 16, 400)).horizontalAdvance(text),
                     16);
    QImage expected(size, QImage::Format_RGB32);
    expected.fill(Qt::black);
    QPainter painter(&expected);
    painter.setFont(platformFont("lucida console", 16, 400));
    painter.setPen(QColor(TIME_TEXT));
    painter.drawText(QPoint(0, painter.fontMetrics().ascent()), text);
    painter.end();
    return chart.copy(QRect(QPoint(x, y), size)) == expected;
}

// While the chart fills, its samples are at the left: each time label stands where the sample
// it names is drawn (the first one's ending at its column, the newest one's beginning at its),
// below the panels, and none is drawn over a sample, in curves and bars alike.
TEST(ChartTime, LabelsNameTheTimesWhereTheyStandWhileTheChartFills)
{
    for (const int32_t type : {CHART_CURVE, CHART_HISTOGRAM}) {
        SCOPED_TRACE(type);
        CChartChildView view;
        view.m_chartType = type;
        const WallMs start = at("2026-05-06 08:00:00.000");
        view.setClock([start] { return start + 10000; });
        for (int second = 0; second < 10; ++second) {
            ChartSample s;
            s.x = 100;
            s.y = -100; // the Y trace runs along the bottom of its panel
            s.time = start + second * 1000;
            view.AppendSample(0, s);
        }
        const QSize size(1024, 500);
        QImage image(size, QImage::Format_RGB32);
        {
            QPainter painter(&image);
            view.DrawChart(painter, size);
        }
        const ChartGeometry g = chartGeometry(0, 0, size.width(), size.height());
        const int first = g.x0 + 1;
        const int newest = type == CHART_CURVE ? g.x0 + 1 + (9 + 1) * 4 : g.x0 + 1 + 9;
        const QFontMetrics metrics(platformFont("lucida console", 16, 400));
        const QString firstText = QStringLiteral("08:00:00");
        const int textY = g.yB1 + 4;
        EXPECT_TRUE(
            labelReads(image, first - metrics.horizontalAdvance(firstText), textY, firstText));
        EXPECT_TRUE(labelReads(image, newest, textY, QStringLiteral("08:00:09")));
        // A tick at each named column; no time text over the panels' samples.
        EXPECT_EQ(image.pixel(first, g.yB1 + 2) & 0xffffff, TIME_TEXT & 0xffffff);
        EXPECT_EQ(image.pixel(newest, g.yB1 + 2) & 0xffffff, TIME_TEXT & 0xffffff);
        EXPECT_EQ(countColour(image, QRect(g.x0, 0, g.x1 - g.x0 + 1, g.yB1 + 1), TIME_TEXT), 0);
    }
}

} // namespace
