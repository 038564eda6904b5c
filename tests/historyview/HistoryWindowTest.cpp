// The history window on a real journal: the camera and targets it offers, the 30-day view of
// a month with a one-sample spike, the mouse's zoom, pan, rectangle and double-click with the
// reads they cause, and the exports of what is shown.

#include "historyview/HistoryWindow.h"

#include <cmath>
#include <filesystem>
#include <string>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "history/HistoryRows.h"
#include "history/SqliteJournal.h"
#include "historyview/PlotTicks.h"
#include "support/ScratchDir.h"
#include "support/WaitUntil.h"

namespace {

// Two cameras in the journal, so the camera box must offer two entries.
constexpr const char* CAMERA = "192.168.1.100";
constexpr const char* OTHER = "10.0.0.2";
constexpr WallMs MINUTE = 60'000, HOUR = 60 * MINUTE;
constexpr WallMs END = 20'802 * MS_PER_DAY; // 2026-12-15 00:00
constexpr WallMs START = END - 30 * MS_PER_DAY;
// Three records per hour, 72 per day.
constexpr WallMs STEP = 20 * MINUTE;
// One record of target 0 at 25 mm: day 17, 05:20.
constexpr WallMs SPIKE = START + 17 * MS_PER_DAY + 5 * HOUR + 20 * MINUTE;
constexpr WallMs ALARM = END - 10 * MS_PER_DAY + 12 * HOUR; // 2026-12-05 12:00

// Seconds text with zero milliseconds appended, as the records' time field carries it.
std::string cameraClock(WallMs at)
{
    return secondText(at) + ".000";
}

// Builds one record with two targets, each with Retcode 0, offset x = the given value and y =
// 0.05.
Json::Value record(WallMs at, double x0, double x1)
{
    Json::Value r;
    r["trgsrc"] = 14;
    r["time"] = cameraClock(at);
    for (double x : {x0, x1}) {
        Json::Value t;
        t["Retcode"] = 0;
        t["offset"]["x"] = x;
        t["offset"]["y"] = 0.05;
        t["offset_best"]["x"] = x;
        t["offset_best"]["y"] = 0.05;
        r["targets"].append(t);
    }
    return r;
}

// Runs pending events for at most 20 ms, so finished reads can reach the chart between polls.
void pump()
{
    QApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool tinted(QRgb p)
{
    // The same chroma test as the plot tests: channel spread over 25.
    return std::max({qRed(p), qGreen(p), qBlue(p)}) - std::min({qRed(p), qGreen(p), qBlue(p)}) > 25;
}

class HistoryWindowTest : public ::testing::Test {
protected:
    // Every case runs in a process of its own: the journal is written for each.
    void writeJournal()
    {
        HistoryBatch batch;
        for (WallMs at = START; at < END; at += STEP) {
            batch.measurements.emplace_back();
            // (at / STEP) % 3 - 1 cycles -1, 0, 1, so the usual values of target 0 are -0.1, 0 and
            // 0.1.
            const double usual = 0.1 * static_cast<double>((at / STEP) % 3 - 1);
            // Target 0 carries the 25 mm spike at SPIKE; target 1 stays at 1.0.
            measurementFromRecord(record(at, at == SPIKE ? 25.0 : usual, 1.0), "st1", CAMERA,
                                  batch.measurements.back());
        }
        // A single record from the second camera, an hour before END.
        batch.measurements.emplace_back();
        measurementFromRecord(record(END - HOUR, 0, 0), "st1", OTHER, batch.measurements.back());
        AlarmRow alarm;
        alarm.station = "st1";
        alarm.camera = CAMERA;
        // Written as text; it must match ALARM, where the spike test looks for the mark.
        alarm.raisedAt = "2026-12-05T12:00:00.000";
        alarm.kind = "limit";
        alarm.target = 0;
        alarm.axis = "x";
        batch.alarms.push_back(alarm);
        // The journal is complete before the window opens and reads it.
        SqliteJournal journal(dir.file("measurements.sqlite"));
        ASSERT_TRUE(journal.open()) << journal.lastError();
        ASSERT_TRUE(journal.store(batch)) << journal.lastError();
    }

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(writeJournal());
        // The window opens on CAMERA, keeps the last CSV request, and takes END as the current
        // time, so every span is fixed.
        window = std::make_unique<HistoryWindow>(
            journalSource(dir.file("measurements.sqlite")), CAMERA,
            [this](const HistoryCsvRequest& r) { csv = r; }, [] { return END; });
        window->resize(1000, 640);
        window->show();
        chart = window->chart();
        ASSERT_TRUE(settled());
    }

    // Waits until the chart has taken in its newest read.
    bool settled()
    {
        // Polls until no read is pending and data has arrived, pumping events in between, for at
        // most 10 s.
        return testsupport::waitUntil(
            [&] { return !chart->reading() && !chart->data().series.empty(); }, 10'000, pump);
    }

    // The chart as on screen, its mapping brought up to date by the paint.
    QImage screen() { return chart->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    void send(QEvent::Type type, QPointF at, Qt::MouseButton button,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // A release reports no buttons still held; press and move report the button.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
        QMouseEvent event(type, at, chart->mapToGlobal(at), button, held, modifiers);
        QApplication::sendEvent(chart, &event);
    }

    testsupport::ScratchDir dir{"historyview"};
    std::unique_ptr<HistoryWindow> window;
    HistoryChartWidget* chart = nullptr;
    HistoryCsvRequest csv;
};

TEST_F(HistoryWindowTest, OffersTheJournalsCamerasAndTargetsWithTheOpenCameraChosen)
{
    // Two cameras, and two targets of which only target 0 starts checked.
    ASSERT_EQ(window->m_camera->count(), 2);
    EXPECT_EQ(window->m_camera->currentText().toStdString(), CAMERA);
    ASSERT_EQ(window->m_targets->count(), 2);
    EXPECT_EQ(window->m_targets->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(window->m_targets->item(1)->checkState(), Qt::Unchecked);
    // The last 24 hours first.
    EXPECT_EQ(chart->shownSpan(), (TimeSpan{END - MS_PER_DAY, END}));
    ASSERT_EQ(chart->data().series.size(), 1u);
    // A day of 20-minute records is 72 points.
    EXPECT_EQ(chart->data().series[0].points.size(), 72u);

    // Checking target 1 starts a new read.
    window->m_targets->item(1)->setCheckState(Qt::Checked);
    ASSERT_TRUE(settled());
    ASSERT_EQ(chart->data().series.size(), 2u);
    EXPECT_EQ(chart->data().series[1].target, 1);
    EXPECT_EQ(chart->targets(), (std::vector<int>{0, 1}));
}

TEST_F(HistoryWindowTest, ThirtyDaysShowTheOneSampleSpike)
{
    // Index 3 is the 30-day range, as the next check confirms.
    window->m_range->setCurrentIndex(3);
    ASSERT_TRUE(settled());
    EXPECT_EQ(chart->shownSpan(), (TimeSpan{START, END}));
    ASSERT_EQ(chart->data().series.size(), 1u);
    EXPECT_EQ(chart->data().series[0].resolution, Resolution::Hour);

    const QImage image = screen();
    const PlotMapping& map = chart->mapping();
    ASSERT_GE(map.values().high, 25);
    // The spike's hour begins 20 min before it; adding 30 min reaches that hour's middle.
    const int x = static_cast<int>(std::lround(map.xOf(SPIKE - 20 * MINUTE + 30 * MINUTE)));
    int top = -1;
    for (int y = static_cast<int>(map.top()) + 1; y < map.bottom() && top < 0; ++y)
        if (tinted(image.pixel(x, y)))
            top = y;
    EXPECT_NEAR(top, map.yOf(25), 1.0);
    // The alarm marked under the axis.
    EXPECT_TRUE(tinted(image.pixel(static_cast<int>(std::lround(map.xOf(ALARM))),
                                   static_cast<int>(map.bottom()) + 4)));
}

TEST_F(HistoryWindowTest, WheelDragRectangleAndDoubleClick)
{
    window->m_range->setCurrentIndex(3);
    ASSERT_TRUE(settled());
    // Called only for its paint, which refreshes the mapping.
    screen();
    PlotMapping map = chart->mapping();
    const double x = map.xOf(SPIKE);
    const double y = map.top() + map.height() / 2;

    // Ten notches in about the spike: about three days, read as raw rows.
    const TimeSpan zoomed = map.zoomedAbout(x, std::pow(0.8, 10));
    QWheelEvent wheel(QPointF(x, y), chart->mapToGlobal(QPointF(x, y)), QPoint(), QPoint(0, 1200),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(chart, &wheel);
    EXPECT_EQ(chart->shownSpan(), zoomed);
    // A read is pending right after the wheel.
    EXPECT_TRUE(chart->reading());
    ASSERT_TRUE(settled());
    ASSERT_EQ(chart->data().series[0].resolution, Resolution::Raw);
    EXPECT_NEAR(static_cast<double>(zoomed.length()), std::pow(0.8, 10) * 30 * MS_PER_DAY, 1000);
    // Another target joins over the span zoomed to.
    window->m_targets->item(1)->setCheckState(Qt::Checked);
    // Checking a target keeps the zoomed span.
    EXPECT_EQ(chart->shownSpan(), zoomed);
    ASSERT_TRUE(settled());
    EXPECT_EQ(chart->data().series.size(), 2u);
    screen();
    map = chart->mapping();
    // The spike stays under the same pixel after the new read.
    EXPECT_NEAR(map.xOf(SPIKE), x, 1.0);

    // Dragged 120 pixels to the right: earlier times come in.
    send(QEvent::MouseButtonPress, QPointF(300, y), Qt::LeftButton);
    send(QEvent::MouseMove, QPointF(360, y), Qt::LeftButton);
    send(QEvent::MouseMove, QPointF(420, y), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, QPointF(420, y), Qt::LeftButton);
    // The expected span comes from the mapping taken before the drag.
    EXPECT_EQ(chart->shownSpan(), map.pannedBy(120));
    ASSERT_TRUE(settled());
    screen();
    map = chart->mapping();

    // A rectangle with Shift: its times and values.
    // Whole pixels, as the mouse gives them.
    const QPointF a(std::round(map.left()) + 100, std::round(map.top()) + 40);
    const QPointF b(a.x() + 200, a.y() + 100);
    send(QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::ShiftModifier);
    send(QEvent::MouseMove, b, Qt::LeftButton, Qt::ShiftModifier);
    send(QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(chart->shownSpan(), map.spanBetween(a.x(), b.x()));
    EXPECT_FALSE(chart->plotView().autoValues);
    EXPECT_EQ(chart->plotView().values, map.valuesBetween(a.y(), b.y()));
    ASSERT_TRUE(settled());

    // The right button draws one too.
    screen();
    map = chart->mapping();
    // Without Shift; released 50 pixels right and 2 down.
    send(QEvent::MouseButtonPress, a, Qt::RightButton);
    send(QEvent::MouseButtonRelease, QPointF(a.x() + 50, a.y() + 2), Qt::RightButton);
    EXPECT_EQ(chart->shownSpan(), map.spanBetween(a.x(), a.x() + 50));
    ASSERT_TRUE(settled());

    // Back to the combo's 30 days with automatic values.
    send(QEvent::MouseButtonDblClick, QPointF(400, y), Qt::LeftButton);
    EXPECT_EQ(chart->shownSpan(), (TimeSpan{START, END}));
    EXPECT_TRUE(chart->plotView().autoValues);
    ASSERT_TRUE(settled());
    EXPECT_EQ(chart->data().series[0].resolution, Resolution::Hour);

    // The keys: + zooms about the middle, the arrows pan by a tenth, Home returns.
    screen();
    map = chart->mapping();
    const auto press = [&](int key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(chart, &event);
    };
    press(Qt::Key_Plus);
    EXPECT_EQ(chart->shownSpan(), map.zoomedAbout(map.left() + map.width() / 2, 0.8));
    press(Qt::Key_Home);
    press(Qt::Key_Right);
    // Home first, so map's span is again the one the arrow pans from.
    EXPECT_EQ(chart->shownSpan(), map.pannedBy(-map.width() / 10));
    press(Qt::Key_Home);
    EXPECT_EQ(chart->shownSpan(), (TimeSpan{START, END}));
}

TEST_F(HistoryWindowTest, ExportsWhatIsShown)
{
    window->m_targets->item(1)->setCheckState(Qt::Checked);
    // Index 2 is seven days, as the CSV request below shows.
    window->m_range->setCurrentIndex(2);
    ASSERT_TRUE(settled());
    const QImage shown = screen();

    const QString png = QString::fromStdString(dir.file("chart.png"));
    ASSERT_TRUE(window->exportPng(png));
    const QImage written(png);
    ASSERT_EQ(written.size(), shown.size());
    // The PNG matches the on-screen grab pixel for pixel.
    EXPECT_EQ(written.convertToFormat(QImage::Format_RGB32), shown);

    const QString pdf = QString::fromStdString(dir.file("chart.pdf"));
    ASSERT_TRUE(window->exportPdf(pdf));
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF-"));
    EXPECT_TRUE(bytes.trimmed().endsWith("%%EOF"));
    // A PDF header, an end-of-file trailer and more than 5000 bytes.
    EXPECT_GT(bytes.size(), 5000);
    // A folder that does not exist: refused, said in the status line.
    EXPECT_FALSE(window->exportPng(QString::fromStdString(dir.file("none/chart.png"))));
    EXPECT_TRUE(window->m_status->text().contains(QString::fromUtf8("导出失败")));

    // The CSV request carries the camera, the checked targets and the shown span.
    window->m_csv->click();
    EXPECT_EQ(csv.camera, CAMERA);
    EXPECT_EQ(csv.targets, (std::vector<int>{0, 1}));
    EXPECT_EQ(csv.from, END - 7 * MS_PER_DAY);
    EXPECT_EQ(csv.to, END);
}

} // namespace
