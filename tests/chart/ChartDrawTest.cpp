#include "chart/ChartChildView.h"

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QWheelEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include "platform/ui/Fonts.h"

namespace {

const QRgb FRAME = qRgb(128, 128, 128);
const QRgb GRID = qRgb(64, 64, 64);
const QRgb X_PEN = qRgb(192, 0, 0);
const QRgb Y_PEN = qRgb(0, 192, 0);

Json::Value target(double x, double y, double bestX = 0, double bestY = 0)
{
    Json::Value t;
    t["Retcode"] = 0;
    t["offset"]["x"] = x;
    t["offset"]["y"] = y;
    t["offset_best"]["x"] = bestX;
    t["offset_best"]["y"] = bestY;
    return t;
}

Json::Value recordOf(const Json::Value& t)
{
    Json::Value record;
    record["targets"].append(t);
    return record;
}

QImage draw(CChartChildView& view, int width, int height,
            QImage::Format format = QImage::Format_RGB32)
{
    QImage image(width, height, format);
    image.fill(Qt::white); // the chart must paint every pixel itself
    QPainter painter(&image);
    view.DrawChart(painter, image.size());
    return image;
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

bool is(const QImage& image, int x, int y, QRgb colour)
{
    return (image.pixel(x, y) & 0xffffff) == (colour & 0xffffff);
}

// Pixels of the plot area of a panel, inside its frame.
QRect plotArea(const ChartGeometry& g, bool xPanel)
{
    return xPanel ? QRect(QPoint(g.x0 + 1, g.yA0 + 1), QPoint(g.x1 - 1, g.yA1 - 1))
                  : QRect(QPoint(g.x0 + 1, g.yB0 + 1), QPoint(g.x1 - 1, g.yB1 - 1));
}

// The label region as the chart's font would render text there, on black.
QImage expectedLabel(const QString& text, QRgb colour, const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setFont(platformFont("lucida console", 16, 400));
    painter.setPen(QColor(colour));
    painter.drawText(QPoint(0, painter.fontMetrics().ascent()), text);
    return image;
}

// Compares the 90 x 16 pixels right of the frame, starting at row y, with text.
bool labelReads(const QImage& chart, int x, int y, const QString& text, QRgb colour)
{
    const QSize size(90, 16);
    return chart.copy(QRect(QPoint(x, y), size)) == expectedLabel(text, colour, size);
}

// Where two pictures of one size first differ, for a failure's message.
std::string firstDifference(const QImage& a, const QImage& b)
{
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return "first at " + std::to_string(x) + ", " + std::to_string(y);
    return "none";
}

// Counts the paints a widget gets.
class PaintCounter final : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

// The record thread only stores samples and asks for a paint; the window's paint draws the
// chart straight into the window, once for all the records that came before it. A menu
// command and a resize are painted likewise.
TEST(ChartView, RecordsAreDrawnByTheWindowsNextPaintOnce)
{
    QWidget parent;
    parent.resize(640, 300);
    CChartChildView view;
    ViewWindow* window = view.CreateViewWindow(&parent, QRect(0, 0, 640, 300));
    parent.show();
    QApplication::processEvents();
    PaintCounter counter(window);

    std::thread worker([&] {
        for (int i = 0; i < 5; ++i)
            view.UpdateTargets(recordOf(target(i, -i)));
    });
    worker.join();
    EXPECT_TRUE(view.surface()->latest().isNull()); // nothing drawn off the window
    // The requests are queued calls of the window's update; its paint request follows them.
    for (int turn = 0; turn < 3; ++turn)
        QApplication::processEvents();
    EXPECT_EQ(counter.paints, 1);
    QImage expected(640, 300, QImage::Format_RGB32);
    {
        QPainter painter(&expected);
        view.DrawChart(painter, expected.size());
    }
    EXPECT_EQ(window->grab().toImage().convertToFormat(QImage::Format_RGB32), expected);

    counter.paints = 0;
    view.OnMenuCommand(CHART_CMD_BEST);
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 1);

    counter.paints = 0;
    window->resize(500, 200);
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 1);
    EXPECT_EQ(window->grab().size(), QSize(500, 200));

    // Without a window an update only stores the samples.
    view.DestroyViewWindow();
    view.UpdateTargets(recordOf(target(1, 1)));
    HLockGuard guard(view);
    EXPECT_EQ(view.m_series[0].size(), 6u);
}

} // namespace

TEST(ChartDraw, Geometry500High)
{
    CChartChildView view;
    const QImage image = draw(view, 1024, 500);
    const ChartGeometry g = chartGeometry(0, 0, 1024, 500);
    ASSERT_EQ(g.midA, 119);
    ASSERT_EQ(g.midB, 358);

    // Frames: rows 4 and 235 (X), 243 and 474 (Y), columns x0 and x1; the time labels' rows
    // below.
    for (int row : {4, 235, 243, 474}) {
        EXPECT_EQ(countColour(image, QRect(g.x0, row, g.x1 - g.x0 + 1, 1), FRAME), g.x1 - g.x0 + 1)
            << row;
    }
    // The grid lines start and end on the side frames and may cover a frame pixel there.
    for (int column : {g.x0, g.x1}) {
        for (int top : {4, 243}) {
            EXPECT_EQ(countColour(image, QRect(column, top, 1, 232), FRAME) +
                          countColour(image, QRect(column, top, 1, 232), GRID),
                      232)
                << column;
        }
    }
    EXPECT_EQ(countColour(image, QRect(0, 236, 1024, 7), FRAME), 0); // gap between panels
    EXPECT_FALSE(is(image, g.x0 + 10, 3, FRAME));
    EXPECT_EQ(countColour(image, QRect(0, 475, 1024, 25), FRAME), 0);

    // Dotted grid at the zero lines and the quarter lines, nowhere else.
    for (int row : {119, 4 + 231 / 4, 4 + 3 * 231 / 4, 358, 243 + 231 / 4, 243 + 3 * 231 / 4}) {
        const int dots = countColour(image, QRect(g.x0 + 1, row, g.x1 - g.x0 - 1, 1), GRID);
        EXPECT_GT(dots, (g.x1 - g.x0) / 4) << row;
        EXPECT_LT(dots, g.x1 - g.x0 - 1) << row; // dotted, not solid
    }
    EXPECT_EQ(countColour(image, QRect(g.x0 + 1, 120, g.x1 - g.x0 - 1, 1), GRID), 0);
    // Everything outside the drawn items is black, nothing left unpainted.
    EXPECT_EQ(countColour(image, image.rect(), qRgb(255, 255, 255)), 0);
    EXPECT_TRUE(is(image, 10, 10, qRgb(0, 0, 0)));
}

// Samples past a limit are ringed in white with a black edge, which stands out on the red and
// the green trace alike, only in the panel of an axis a limit watches, and never over a
// panel's frame (the largest sample sits on the frame's row).
TEST(ChartDraw, PastLimitSamplesAreRingedOnlyOnWatchedAxesInsideThePanels)
{
    const QRgb RING = qRgb(255, 255, 255);
    const QRgb OLD_DOT = qRgb(255, 0, 0);
    struct Case {
        const char* title;
        ChartLimits limits;
        bool xRinged;
        bool yRinged;
    };
    for (const Case& c : {Case{"x limit only", {150, 0, 0}, true, false},
                          Case{"y limit only", {0, 150, 0}, false, true},
                          Case{"total limit", {0, 0, 250}, true, true}}) {
        SCOPED_TRACE(c.title);
        CChartChildView view;
        // x swings to ±4 mm (past 1.5), y to ±3 mm (past 1.5): both axes far out.
        for (int i = 0; i < 200; ++i) {
            ChartSample s;
            s.x = i % 20 == 10 ? 400 : (i % 20 == 0 ? -400 : 50);
            s.y = i % 20 == 5 ? 300 : (i % 20 == 15 ? -300 : -50);
            view.AppendSample(0, s);
        }
        view.SetAlarmLimits({c.limits});
        const QImage image = draw(view, 1024, 500);
        const ChartGeometry g = chartGeometry(0, 0, 1024, 500);
        const int xRings = countColour(image, plotArea(g, true), RING);
        const int yRings = countColour(image, plotArea(g, false), RING);
        EXPECT_EQ(xRings > 0, c.xRinged) << xRings;
        EXPECT_EQ(yRings > 0, c.yRinged) << yRings;
        EXPECT_EQ(countColour(image, image.rect(), OLD_DOT), 0);
        // The frames keep their colour wherever no trace crosses them.
        for (const int row : {g.yA0, g.yA1, g.yB0, g.yB1}) {
            const QRect frame(g.x0, row, g.x1 - g.x0 + 1, 1);
            EXPECT_EQ(countColour(image, frame, FRAME) + countColour(image, frame, X_PEN) +
                          countColour(image, frame, Y_PEN),
                      frame.width())
                << row;
        }
    }
}

TEST(ChartDraw, EmptyHistoryShowsScaleTextsOfOneHundredth)
{
    CChartChildView view;
    const QImage image = draw(view, 1024, 500);
    const ChartGeometry g = chartGeometry(0, 0, 1024, 500);
    EXPECT_TRUE(labelReads(image, g.x1 + 2, g.yA0, "0.01", X_PEN));
    EXPECT_TRUE(labelReads(image, g.x1 + 2, g.yA1 - 16, "-0.01", X_PEN));
    EXPECT_TRUE(labelReads(image, g.x1 + 2, g.yB0, "0.01", Y_PEN));
    EXPECT_TRUE(labelReads(image, g.x1 + 2, g.yB1 - 16, "-0.01", Y_PEN));
    EXPECT_TRUE(labelReads(image, g.x1 + 2, g.midA - 8, "0", X_PEN));
    // The comparison does tell texts apart.
    EXPECT_FALSE(labelReads(image, g.x1 + 2, g.yA0, "0.02", X_PEN));
    EXPECT_EQ(countColour(image, plotArea(g, true), X_PEN), 0);
    EXPECT_EQ(countColour(image, plotArea(g, false), Y_PEN), 0);
    // Axis captions left of the panels.
    EXPECT_GT(countColour(image, QRect(g.x0 - 94, g.midA - 8, 90, 18), X_PEN), 0);
    EXPECT_GT(countColour(image, QRect(g.x0 - 94, g.midB - 8, 90, 18), Y_PEN), 0);
    EXPECT_GT(countColour(image, QRect(4, 238, 90, 18), qRgb(192, 192, 192)), 0);
}

TEST(ChartDraw, SingleSampleDrawsABarOnlyInHistogramMode)
{
    CChartChildView view;
    view.UpdateTargets(recordOf(target(2.5, -1.0)));
    const ChartGeometry g = chartGeometry(0, 0, 1024, 500);

    const QImage curve = draw(view, 1024, 500);
    EXPECT_EQ(countColour(curve, plotArea(g, true), X_PEN), 0);
    EXPECT_EQ(countColour(curve, plotArea(g, false), Y_PEN), 0);
    EXPECT_TRUE(labelReads(curve, g.x1 + 2, g.yA0, "2.50", X_PEN));
    EXPECT_TRUE(labelReads(curve, g.x1 + 2, g.yB1 - 16, "-1.00", Y_PEN));

    view.m_chartType = CHART_HISTOGRAM;
    const QImage bars = draw(view, 1024, 500);
    const int column = g.x0 + 1;
    // X: 2.50 is the largest value, so the bar reaches the top frame; Y goes down to the
    // bottom frame.
    EXPECT_EQ(countColour(bars, QRect(column, g.yA0 + 1, 1, g.midA - g.yA0), X_PEN),
              g.midA - g.yA0);
    EXPECT_EQ(countColour(bars, QRect(column, g.midB, 1, g.yB1 - g.midB), Y_PEN), g.yB1 - g.midB);
    EXPECT_EQ(countColour(bars, plotArea(g, true), X_PEN), g.midA - g.yA0);
    EXPECT_EQ(countColour(bars, QRect(column, g.yB0 + 1, 1, g.midB - g.yB0 - 1), Y_PEN), 0);
}

TEST(ChartDraw, WindowOf800PixelPlot)
{
    // 992 pixels wide: x1 - x0 = 800.
    const int width = 992;
    const ChartGeometry g = chartGeometry(0, 0, width, 500);
    ASSERT_EQ(g.x1 - g.x0, 800);

    CChartChildView view;
    // Sample 201 (outside every window) is huge: if it were counted, the scale would shrink.
    for (int i = 0; i < 1000; ++i) {
        const double x = i == 201 ? 900.0 : (i == 801 || i == 202) ? 2.0 : 1.0;
        view.UpdateTargets(recordOf(target(x, x)));
    }

    struct Case {
        int32_t type, zoom;
        int lastColumn;
        const char* scale;
    };
    const Case cases[] = {
        // 199 samples at zoom 4, from sample 801 (value 2.00): the newest at x0 + 1 + 199 * 4.
        {CHART_CURVE, 4, g.x0 + 1 + 199 * 4, "2.00"},
        // 798 samples at zoom 1, from sample 202: the newest at x1 - 1.
        {CHART_CURVE, 1, g.x1 - 1, "2.00"},
        // Histogram: 798 bars whatever the zoom, the newest at x0 + 798.
        {CHART_HISTOGRAM, 4, g.x0 + 798, "2.00"},
    };
    for (const Case& c : cases) {
        view.m_chartType = c.type;
        view.m_zoom = c.zoom;
        const QImage image = draw(view, width, 500);
        EXPECT_TRUE(labelReads(image, g.x1 + 2, g.yA0, c.scale, X_PEN)) << c.zoom;
        // 1.00 is half the scale: row midA - 60.
        const int row = g.midA - static_cast<int>(100 * (static_cast<float>(g.h1) * 0.5f / 200));
        EXPECT_TRUE(is(image, c.lastColumn, row, X_PEN)) << c.type << " " << c.zoom;
        EXPECT_EQ(countColour(image,
                              QRect(c.lastColumn + 1, g.yA0 + 1, g.x1 - c.lastColumn - 1, g.h1 - 1),
                              X_PEN),
                  0)
            << c.type << " " << c.zoom;
        // The oldest visible sample is the 2.00 one, at the top frame.
        EXPECT_TRUE(is(image, g.x0 + 1, g.yA0, X_PEN) || is(image, g.x0 + 1, g.yA0 + 1, X_PEN))
            << c.type << " " << c.zoom;
    }
}

TEST(ChartDraw, ZeroWidthWindowPlotsNothing)
{
    // x1 - x0 = 10 at zoom 16: W = 8 / 16 = 0.
    const int width = 202;
    const ChartGeometry g = chartGeometry(0, 0, width, 500);
    CChartChildView view;
    view.m_zoom = 16;
    for (int i = 0; i < 20; ++i)
        view.UpdateTargets(recordOf(target(7, -7)));
    const QImage image = draw(view, width, 500);
    EXPECT_EQ(countColour(image, plotArea(g, true), X_PEN), 0);
    EXPECT_EQ(countColour(image, plotArea(g, false), Y_PEN), 0);
    EXPECT_TRUE(labelReads(image, g.x1 + 2, g.yA0, "0.01", X_PEN));
    EXPECT_TRUE(labelReads(image, g.x1 + 2, g.yB1 - 16, "-0.01", Y_PEN));
    EXPECT_EQ(countColour(image, QRect(g.x0, g.yA0, 11, 1), FRAME), 11);

    // A view narrower than the labels draws the whole history and clips it.
    EXPECT_NO_FATAL_FAILURE(draw(view, 100, 30));
    EXPECT_NO_FATAL_FAILURE(draw(view, 1, 1));
}

TEST(ChartDraw, BestSwitchesPlotAndScales)
{
    CChartChildView view;
    view.m_chartType = CHART_HISTOGRAM;
    view.UpdateTargets(recordOf(target(1.0, 1.0, 4.0, 4.0)));
    view.UpdateTargets(recordOf(target(2.0, 2.0, 1.0, 1.0)));
    const ChartGeometry g = chartGeometry(0, 0, 1024, 500);

    const QImage current = draw(view, 1024, 500);
    EXPECT_TRUE(labelReads(current, g.x1 + 2, g.yA0, "2.00", X_PEN));
    EXPECT_TRUE(is(current, g.x0 + 2, g.yA0 + 2, X_PEN));  // 2.00 reaches the top
    EXPECT_FALSE(is(current, g.x0 + 1, g.yA0 + 2, X_PEN)); // 1.00 only half

    view.OnMenuCommand(CHART_CMD_BEST);
    const QImage best = draw(view, 1024, 500);
    EXPECT_TRUE(labelReads(best, g.x1 + 2, g.yA0, "4.00", X_PEN));
    EXPECT_TRUE(labelReads(best, g.x1 + 2, g.yB0, "4.00", Y_PEN));
    EXPECT_TRUE(is(best, g.x0 + 1, g.yA0 + 2, X_PEN));
    EXPECT_FALSE(is(best, g.x0 + 2, g.midA - 40, X_PEN)); // 1.00 of 4.00: a quarter

    view.OnMenuCommand(CHART_CMD_BEST);
    EXPECT_EQ(draw(view, 1024, 500), current);
}

TEST(ChartDraw, ShownTargetFollowsTheMenu)
{
    CChartChildView view;
    view.m_chartType = CHART_HISTOGRAM;
    Json::Value record;
    record["targets"].append(target(1, 1));
    record["targets"].append(target(3, 3));
    record["targets"].append(target(1, 1));
    view.UpdateTargets(record);
    const ChartGeometry g = chartGeometry(0, 0, 1024, 500);

    view.OnMenuCommand(CHART_CMD_TARGET + 1);
    const QImage image = draw(view, 1024, 500);
    EXPECT_TRUE(labelReads(image, g.x1 + 2, g.yA0, "3.00", X_PEN));
    EXPECT_FALSE(labelReads(draw(view, 1024, 500), 4, 238, " 靶标[0]", qRgb(192, 192, 192)));
    EXPECT_TRUE(labelReads(image, 4, 238, " 靶标[1]", qRgb(192, 192, 192)));
}

// The fixed elements (frames, grids, captions, target name) come from a picture drawn once; the
// texts keep their layout. Through a run of states each drawing must equal the direct one
// pixel for pixel, and the picture is drawn again exactly when the size, the target or the
// kind of pixels drawn into changed.
TEST(ChartDraw, PictureOfFixedElementsFollowsSizeAndTarget)
{
    CChartChildView view;
    WallMs now = *parseRecordTime("2026-05-06 08:00:00.000");
    view.setClock([&now] { return now; });
    // Timed samples that jump across the panels, with a 40 s hole: gap marks and edge times.
    auto addSamples = [&](int count, int32_t scale) {
        HLockGuard guard(view);
        for (int i = 0; i < count; ++i) {
            now += i == count / 2 ? 40000 : 1000;
            ChartSample s;
            s.x = ((i * 37) % 200 - 100) * scale;
            s.y = ((i * 11) % 150 - 75) * scale;
            s.bestX = s.y / 2;
            s.bestY = s.x / 3;
            s.time = now;
            view.AppendSample(0, s);
            view.AppendSample(1, s);
        }
        view.m_recordTargets = 2;
    };
    QSize size(1024, 500);
    // A window's backing store may have an alpha channel, which text is drawn into differently.
    QImage::Format format = QImage::Format_RGB32;
    const std::vector<ChartLimits> limits = {{150, 60, 200}};
    const struct {
        const char* title;
        std::function<void()> change;
        bool redrawn;
    } steps[] = {
        {"empty, first drawing", [] {}, true},
        {"the same again", [] {}, false},
        {"900 timed samples", [&] { addSamples(900, 1); }, false},
        {"zoom 1", [&] { view.m_zoom = 1; }, false},
        {"bars", [&] { view.m_chartType = CHART_HISTOGRAM; }, false},
        {"best", [&] { view.OnMenuCommand(CHART_CMD_BEST); }, false},
        {"limits and alarm dots", [&] { view.SetAlarmLimits(limits); }, false},
        {"new scales", [&] { addSamples(3, 40); }, false},
        {"stopped", [&] { now += 60000; }, false},
        {"curve", [&] { view.m_chartType = CHART_CURVE; }, false},
        {"target 1", [&] { view.OnMenuCommand(CHART_CMD_TARGET + 1); }, true},
        {"smaller", [&] { size = QSize(640, 300); }, true},
        {"larger than before", [&] { size = QSize(1600, 1000); }, true},
        {"too low for the picture", [&] { size = QSize(400, 80); }, true},
        {"back to the usual size", [&] { size = QSize(1024, 500); }, true},
        {"pixels with alpha", [&] { format = QImage::Format_ARGB32_Premultiplied; }, true},
        {"target 0", [&] { view.OnMenuCommand(CHART_CMD_TARGET); }, true},
    };
    for (const auto& step : steps) {
        const int before = view.backdrop().builds();
        step.change();
        const QImage image = draw(view, size.width(), size.height(), format);
        EXPECT_EQ(view.backdrop().builds() - before, step.redrawn ? 1 : 0) << step.title;

        view.setCachedDrawing(false);
        const QImage direct = draw(view, size.width(), size.height(), format);
        view.setCachedDrawing(true);
        EXPECT_TRUE(image == direct) << step.title << ": " << firstDifference(image, direct);
    }
}

TEST(ChartView, ContextMenuListsTheRecordsTargets)
{
    CChartChildView view;
    Json::Value record;
    for (int i = 0; i < 3; ++i)
        record["targets"].append(target(i, i));
    view.UpdateTargets(record);
    view.OnMenuCommand(CHART_CMD_TARGET + 1);
    view.OnMenuCommand(CHART_CMD_BEST);

    QMenu menu;
    view.FillContextMenu(menu);
    const QList<QAction*> actions = menu.actions();
    ASSERT_EQ(actions.size(), 8);
    struct Item {
        const char* text;
        int command;
        bool checked;
    };
    const Item items[] = {{"Best", 2001, true},  {nullptr, 0, false},   {"放大", 2002, false},
                          {"缩小", 2003, false}, {nullptr, 0, false},   {"靶标0", 2020, false},
                          {"靶标1", 2021, true}, {"靶标2", 2022, false}};
    for (int i = 0; i < 8; ++i) {
        const Item& item = items[i];
        if (!item.text) {
            EXPECT_TRUE(actions[i]->isSeparator()) << i;
            continue;
        }
        EXPECT_EQ(actions[i]->text(), QString::fromUtf8(item.text)) << i;
        EXPECT_EQ(actions[i]->data().toInt(), item.command) << i;
        EXPECT_EQ(actions[i]->isChecked(), item.checked) << i;
    }

    CChartChildView empty;
    QMenu short_;
    empty.FillContextMenu(short_);
    EXPECT_EQ(short_.actions().size(), 5);
}

TEST(ChartView, WheelZoomsWithinLimitsAndRedraws)
{
    QWidget parent;
    parent.resize(1024, 500);
    CChartChildView view;
    ViewWindow* window = view.CreateViewWindow(&parent, QRect(0, 0, 1024, 500));
    ASSERT_NE(window, nullptr);
    parent.show();
    QApplication::processEvents();
    ASSERT_TRUE(view.hasWindow());

    auto wheel = [&](int delta) {
        QWheelEvent event(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(window, &event);
    };
    view.m_zoom = 31;
    wheel(120);
    EXPECT_EQ(view.m_zoom.load(), 32);
    wheel(120);
    EXPECT_EQ(view.m_zoom.load(), 32);
    PaintCounter counter(window);
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 1);
    view.m_zoom = 1;
    wheel(-120);
    EXPECT_EQ(view.m_zoom.load(), 1);
    wheel(-120);
    wheel(120);
    EXPECT_EQ(view.m_zoom.load(), 2);

    view.DestroyViewWindow();
    EXPECT_FALSE(view.hasWindow());
    view.DestroyViewWindow();
}
