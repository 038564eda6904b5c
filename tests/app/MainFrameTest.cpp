// The main window without a camera: the split rule, the window, the menu tree, the commands
// that need no camera, and closing.

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <QAction>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <thread>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "FrameFixture.h"
#include "TorvexVersion.h"
#include "app/CDialogExport.h"
#include "app/MainFrameIds.h"
#include "app/WindowPlacement.h"
#include "config/CameraCommands.h"
#include "history/SqliteJournal.h"
#include "historyview/HistoryWindow.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/ViewWindow.h"
#include "runtime/DataDir.h"
#include "runtime/HLog.h"
#include "runtime/StationState.h"
#include "support/WaitUntil.h"

namespace {

// One split case: the client rectangle, the view flags, and the rectangles expected for video and
// chart.
struct SplitCase {
    QRect client;
    int32_t flags;
    QRect video;
    QRect chart;
};

// As the cases show, with both views a client narrower than 3:2 stacks, both views taking the
// height less the cut. 1003 rows cut at 500 give two views of 503 rows that overlap by three, and
// a 3x3 client gives both views the whole rectangle. From 3:2 the video takes the full height and
// 4:3 of it in width while the chart keeps a third: 1920x960 gives 1280 and 640, while 1500x1000
// gives 1000 and 500.
TEST(MainFrameSplit, FollowsTheRuleForEveryFlagCombination)
{
    const QRect empty(0, 0, 0, 0);
    const std::vector<SplitCase> cases = {
        // 1000 rows: 0-500 and 500-1000.
        {QRect(0, 0, 1024, 1000), 3, QRect(0, 0, 1024, 500), QRect(0, 500, 1024, 500)},
        // 1002 rows: h = 500, so 0-502 and 500-1002 overlap by two rows.
        {QRect(0, 0, 1024, 1002), 3, QRect(0, 0, 1024, 502), QRect(0, 500, 1024, 502)},
        {QRect(0, 0, 1024, 1003), 3, QRect(0, 0, 1024, 503), QRect(0, 500, 1024, 503)},
        // An offset client rectangle keeps its origin.
        {QRect(10, 20, 10, 7), 3, QRect(10, 20, 10, 5), QRect(10, 22, 10, 5)},
        {QRect(0, 0, 1024, 1024), 3, QRect(0, 0, 1024, 512), QRect(0, 512, 1024, 512)},
        // Just under 3:2 stacks; from 3:2 the chart goes beside the video, which keeps the
        // picture's 4:3 at the full height and leaves the chart at least a third.
        {QRect(0, 0, 1499, 1000), 3, QRect(0, 0, 1499, 500), QRect(0, 500, 1499, 500)},
        {QRect(0, 0, 1500, 1000), 3, QRect(0, 0, 1000, 1000), QRect(1000, 0, 500, 1000)},
        {QRect(0, 0, 1920, 960), 3, QRect(0, 0, 1280, 960), QRect(1280, 0, 640, 960)},
        {QRect(5, 40, 1366, 650), 3, QRect(5, 40, 866, 650), QRect(871, 40, 500, 650)},
        {QRect(0, 0, 3, 3), 3, QRect(0, 0, 3, 3), QRect(0, 0, 3, 3)},
        {QRect(0, 0, 1024, 1000), VIEW_VIDEO, QRect(0, 0, 1024, 1000), empty},
        {QRect(0, 0, 1024, 1000), VIEW_CHART, empty, QRect(0, 0, 1024, 1000)},
        {QRect(0, 0, 1024, 1000), 0, empty, empty},
    };
    for (const SplitCase& c : cases) {
        // Outputs start non-empty, so a case expecting an empty rectangle fails if the function
        // leaves that output unwritten.
        QRect video(1, 1, 1, 1);
        QRect chart(1, 1, 1, 1);
        MainFrameSplit(c.client, c.flags, video, chart);
        EXPECT_EQ(video, c.video) << "height " << c.client.height() << " flags " << c.flags;
        EXPECT_EQ(chart, c.chart) << "height " << c.client.height() << " flags " << c.flags;
    }
}

TEST(Framework, PutsNumbersBackToTheCConvention)
{
    // The framework takes every category from the environment when it starts.
    setenv("LC_ALL", "C.UTF-8", 1);
    // LC_ALL is set before the application is made, since it is read at start. Afterwards
    // LC_NUMERIC must read back as exactly C, and 0.3 printed with %.2f must give 0.30 with a
    // point.
    apptest::application();
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    char text[32];
    std::snprintf(text, sizeof(text), "%.2f", 0.3);
    EXPECT_STREQ(text, "0.30");
}

using MainFrameWindow = FrameFixture;

TEST_F(MainFrameWindow, HasTitleSizePositionIconAndBothViews)
{
    MainWindow* window = frame->window;
    // The title is the version text followed by the address the frame was built with.
    EXPECT_EQ(window->windowTitle(), QString::fromStdString("TORVEX v1.02 - " + cameraIp()));
    // The default size where the screen has room for it, less where it has not: all of the
    // window, its border included, on the screen it opens on.
    const QRect available = window->screen()->availableGeometry();
    EXPECT_TRUE(available.contains(window->frameGeometry()))
        << "window " << window->frameGeometry().width() << "x" << window->frameGeometry().height()
        << " on a screen of " << available.width() << "x" << available.height();
    // Too short a screen makes the square default smaller as a whole.
    EXPECT_EQ(window->width(), std::min({1024, available.width() - 8, available.height() - 34}));
    EXPECT_FALSE(window->windowIcon().isNull());
    ASSERT_NE(frame->cameraView, nullptr);
    ASSERT_NE(frame->chartView, nullptr);
    EXPECT_TRUE(frame->cameraView->hasWindow());
    EXPECT_TRUE(frame->chartView->hasWindow());
    // Both views start shown.
    EXPECT_EQ(frame->viewFlags.load(), VIEW_VIDEO | VIEW_CHART);
}

// One placement case: the wanted geometry (null for the default), the screen's available area, and
// the expected geometry. wanted and placed exclude the border.
struct FitCase {
    const char* title;
    QRect wanted;
    QRect available;
    QRect placed;
};

// With no wanted geometry, the 1024 square shrinks to min(1024, 1366-8, 740-34) = 706 and is
// centred: x = (1366-706)/2 = 330, y = 30 under the title border. Too tall keeps the shape, so the
// 1024 square becomes 706 at y 30; too wide scales 1900x950 to 1358x679. A window off every screen
// is pushed back until its border touches the right and bottom edges: 1366-4-800 = 562 and
// 740-4-500 = 236.
TEST(WindowPlacement, FitsTheScreenItOpensOn)
{
    const QMargins frame(4, 30, 4, 4);
    const FitCase cases[] = {
        {"default on 1366x768", QRect(), QRect(0, 0, 1366, 740), QRect(330, 30, 706, 706)},
        {"default on 1920x1080", QRect(), QRect(0, 0, 1920, 1050), QRect(452, 30, 1016, 1016)},
        {"kept where it fits", QRect(200, 150, 800, 500), QRect(0, 0, 1366, 740),
         QRect(200, 150, 800, 500)},
        {"too tall for the screen: smaller, same shape", QRect(100, 100, 1024, 1024),
         QRect(0, 0, 1366, 740), QRect(100, 30, 706, 706)},
        {"too wide for the screen", QRect(0, 0, 1900, 950), QRect(0, 0, 1366, 740),
         QRect(4, 30, 1358, 679)},
        {"left on a screen no longer there", QRect(3000, 2000, 800, 500), QRect(0, 0, 1366, 740),
         QRect(562, 236, 800, 500)},
        {"second screen to the right", QRect(1500, -50, 600, 400), QRect(1366, 0, 1920, 1050),
         QRect(1500, 30, 600, 400)},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.title);
        const QRect placed = fitWindow(c.wanted, c.available, frame);
        EXPECT_EQ(placed, c.placed)
            << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height();
        // In every case the placed window with its border lies inside the available area.
        EXPECT_TRUE(c.available.contains(placed.marginsAdded(frame)));
    }
}

TEST(WindowPlacement, KeptInAnIniFileAndReadBackWhateverItHolds)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("window.ini"));
    // Without a file, the normal rectangle is null.
    EXPECT_TRUE(loadWindowPlacement(file).normal.isNull()) << "no file: nothing kept";
    ASSERT_TRUE(saveWindowPlacement(file, {QRect(120, 80, 900, 600), true}));
    const WindowPlacement read = loadWindowPlacement(file);
    EXPECT_EQ(read.normal, QRect(120, 80, 900, 600));
    EXPECT_TRUE(read.maximised);
    QFile ini(file);
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray text = ini.readAll();
    EXPECT_TRUE(text.contains("[window]")) << text.constData();
    EXPECT_TRUE(text.contains("width=900")) << text.constData();
    ini.close();
    // A size an operator's editor broke is none at all.
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // With a non-numeric width and a negative height, the whole rectangle is dropped rather than
    // partly read.
    ini.write("[window]\nx=10\ny=10\nwidth=zero\nheight=-5\n");
    ini.close();
    EXPECT_TRUE(loadWindowPlacement(file).normal.isNull());
}

// The next window (the next start, or 连接 after 断开) takes up the size, place and maximised
// state the last one closed with.
TEST_F(MainFrameWindow, NextWindowOpensAsTheLastOneClosed)
{
    // Closes the window as the operator would and waits for its deletion. It then clears the
    // frame's pointer and views and resets g_quit, which the close set, so MainFrameRun builds the
    // next window as the run loop does. The final 400 ms lets the new geometry settle before the
    // checks.
    auto reopen = [this] {
        QPointer<MainWindow> window = frame->window;
        window->close();
        EXPECT_TRUE(apptest::waitHandlingEvents([&] { return window.isNull(); }, 3000));
        frame->window = nullptr;
        MainFrameDestroyViews(frame);
        g_quit = 0;
        MainFrameRun(frame);
        ASSERT_NE(frame->window, nullptr);
        apptest::waitHandlingEvents([] { return false; }, 400);
    };
    frame->window->setGeometry(QRect(60, 70, 640, 420));
    // The wait lets the geometry take effect before the close records it.
    apptest::waitHandlingEvents([&] { return frame->window->width() == 640; }, 1000);
    reopen();
    EXPECT_EQ(frame->window->geometry(), QRect(60, 70, 640, 420));
    EXPECT_FALSE(frame->window->isMaximized());

    frame->window->showMaximized();
    apptest::waitHandlingEvents([&] { return frame->window->isMaximized(); }, 1000);
    reopen();
    EXPECT_TRUE(frame->window->isMaximized());
    // Reopened maximised, the window's frame fills the available area.
    EXPECT_EQ(frame->window->frameGeometry().size(),
              frame->window->screen()->availableGeometry().size());
    // Restored, it returns to the size it had before it was maximised.
    frame->window->showNormal();
    EXPECT_TRUE(apptest::waitHandlingEvents(
        [&] { return frame->window->geometry() == QRect(60, 70, 640, 420); }, 1000))
        << frame->window->geometry().width() << "x" << frame->window->geometry().height();
}

TEST_F(MainFrameWindow, LaysTheViewsOutOnEveryResize)
{
    MainWindow* window = frame->window;
    // 1024x1000 is under 3:2 and stacks into two views of 500 rows; 1002 rows give 502-row views
    // that overlap by two.
    ASSERT_TRUE(setClientWidth(1024));
    ASSERT_TRUE(setClientHeight(1000));
    EXPECT_EQ(window->videoWindow()->geometry(), QRect(0, 0, 1024, 500));
    EXPECT_EQ(window->chartWindow()->geometry(), QRect(0, 500, 1024, 500));
    ASSERT_TRUE(setClientHeight(1002));
    EXPECT_EQ(window->videoWindow()->geometry(), QRect(0, 0, 1024, 502));
    EXPECT_EQ(window->chartWindow()->geometry(), QRect(0, 500, 1024, 502));
    // A move alone lays out again with the same result.
    window->move(150, 120);
    apptest::waitHandlingEvents([&] { return window->pos() == QPoint(150, 120); }, 1000);
    EXPECT_EQ(window->videoWindow()->geometry(), QRect(0, 0, 1024, 502));
    EXPECT_EQ(window->chartWindow()->geometry(), QRect(0, 500, 1024, 502));
}

TEST_F(MainFrameWindow, ViewTogglesGiveTheOtherViewTheWholeClientArea)
{
    MainWindow* window = frame->window;
    ASSERT_TRUE(setClientWidth(1024));
    ASSERT_TRUE(setClientHeight(1000));
    // The client area before any toggle; a view left alone must take all of it.
    const QRect client = clientRect();
    QAction* video = MainFrameAction(frame, CMD_VIEW_VIDEO);
    QAction* chart = MainFrameAction(frame, CMD_VIEW_CHART);
    ASSERT_NE(video, nullptr);
    ASSERT_NE(chart, nullptr);

    // Each command flips its own flag. Video off leaves the chart alone; video back on with chart
    // off leaves the video alone; chart back on returns to the stacked split.
    MainFrameOnCommand(CMD_VIEW_VIDEO);
    EXPECT_EQ(frame->viewFlags.load(), VIEW_CHART);
    EXPECT_FALSE(video->isChecked());
    EXPECT_EQ(window->videoWindow()->geometry(), QRect(0, 0, 0, 0));
    EXPECT_EQ(window->chartWindow()->geometry(), client);
    // The hidden view keeps its window; it is only made zero-sized.
    EXPECT_TRUE(frame->cameraView->hasWindow());

    MainFrameOnCommand(CMD_VIEW_VIDEO);
    MainFrameOnCommand(CMD_VIEW_CHART);
    EXPECT_EQ(frame->viewFlags.load(), VIEW_VIDEO);
    EXPECT_TRUE(video->isChecked());
    EXPECT_FALSE(chart->isChecked());
    EXPECT_EQ(window->videoWindow()->geometry(), client);
    EXPECT_EQ(window->chartWindow()->geometry(), QRect(0, 0, 0, 0));

    MainFrameOnCommand(CMD_VIEW_CHART);
    EXPECT_EQ(frame->viewFlags.load(), VIEW_VIDEO | VIEW_CHART);
    EXPECT_TRUE(chart->isChecked());
    EXPECT_EQ(window->videoWindow()->geometry(), QRect(0, 0, 1024, 500));
    EXPECT_EQ(window->chartWindow()->geometry(), QRect(0, 500, 1024, 500));
}

TEST_F(MainFrameWindow, HidingBothViewsLeavesABlackClientArea)
{
    MainWindow* window = frame->window;
    // Something other than black in the views, so a view left showing would be seen.
    for (ViewWindow* view : {window->videoWindow(), window->chartWindow()}) {
        QImage picture(view->size(), QImage::Format_RGB32);
        picture.fill(Qt::white);
        // present draws the picture into the view's surface, so the grab below sees white wherever
        // a view shows.
        view->surface()->present(picture);
    }
    QImage before = window->clientArea()->grab().toImage();
    // A non-black area before the toggles proves the grab sees the views at all.
    ASSERT_NE(before.pixel(10, 10), qRgb(0, 0, 0));

    // Through the menu items, both toggles off leave the flags at 0 and both views zero-sized.
    MainFrameAction(frame, CMD_VIEW_VIDEO)->trigger();
    MainFrameAction(frame, CMD_VIEW_CHART)->trigger();
    EXPECT_EQ(frame->viewFlags.load(), 0);
    EXPECT_EQ(window->videoWindow()->size(), QSize(0, 0));
    EXPECT_EQ(window->chartWindow()->size(), QSize(0, 0));
    const QImage client =
        window->clientArea()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(client.size(), clientRect().size());
    int notBlack = 0;
    // Each pixel is compared with its alpha byte masked off, so only colour counts.
    for (int y = 0; y < client.height(); ++y)
        for (int x = 0; x < client.width(); ++x)
            notBlack += (client.pixel(x, y) & 0xffffff) != 0;
    EXPECT_EQ(notBlack, 0);
}

// One line per menu entry, depth first: indentation, text, object name and state.
void describeMenu(const QMenu* menu, int depth, std::vector<std::string>& lines)
{
    // A submenu entry gets its text and " >", then its children one level deeper at two more
    // spaces. A leaf gets its object name, plus " disabled", " ticked" or " unticked" where they
    // apply.
    for (const QAction* action : menu->actions()) {
        std::string line(depth * 2, ' ');
        line += action->text().toStdString();
        if (action->menu()) {
            lines.push_back(line + " >");
            describeMenu(action->menu(), depth + 1, lines);
            continue;
        }
        line += " " + action->objectName().toStdString();
        if (!action->isEnabled())
            line += " disabled";
        if (action->isCheckable())
            line += action->isChecked() ? " ticked" : " unticked";
        lines.push_back(line);
    }
}

// Top-level menus are listed at depth 0 with " >" and their items at depth 1; each bar action is
// expected to carry a menu.
std::vector<std::string> describeMenuBar(const QMenuBar* bar)
{
    std::vector<std::string> lines;
    for (const QAction* action : bar->actions()) {
        lines.push_back(action->text().toStdString() + " >");
        describeMenu(action->menu(), 1, lines);
    }
    return lines;
}

// Only the automatic capture and live detection ticks vary. The curve type is ticked and the
// histogram not, with both views shown, as a fresh frame has them.
std::vector<std::string> expectedMenuTree(bool autoTicked, bool videoTicked)
{
    return {
        "连接(&C) >",
        "  连接(&O) cmd1001",
        "  断开(&D) cmd1002",
        "  退出(&X) cmd1003",
        "视图(&V) >",
        "  实时视频(&V) cmd1020 ticked",
        "  实时位移图表(&C) cmd1021 ticked",
        "  图表类型(&C) >",
        "    曲线(&L) cmd1022 ticked",
        "    直方图(&H) cmd1023 unticked",
        "控制(&T) >",
        "  曝光参数(&E) cmd1041",
        "  网络参数(&N) cmd1045",
        "  上传参数(&U) cmd1046",
        "  检测参数(&P) cmd1048",
        "  手动抓拍/清零(&C) cmd1042",
        std::string("  自动抓拍(1次/30秒)(&A) cmd1043 ") + (autoTicked ? "ticked" : "unticked"),
        std::string("  实时靶标检测(&D) cmd1044 ") + (videoTicked ? "ticked" : "unticked"),
        "  重启相机(&R) cmd1047",
        "靶标(&B) >",
        "  添加(&A) cmd1060",
        "  删除(&D) cmd1061",
        "  保存(&S) cmd1062",
        "  报警限值(&L)… cmd1063",
        "  报警列表(&W)… cmd1064",
        "数据(&D) >",
        "  导出CSV(&E)… cmd1070",
        "  历史曲线(&H)… cmd1071",
        "  生成报告(&R)… cmd1072",
        "关于(&A) >",
        "  关于TORVEX(&D) cmd2000",
    };
}

// Sets the two trigger values from the parameter before FrameFixture::SetUp builds the frame, so
// the menus are made reading them.
class MainFrameMenus : public FrameFixture,
                       public ::testing::WithParamInterface<std::pair<int32_t, int32_t>> {
protected:
    void SetUp() override
    {
        g_autoTrigger = GetParam().first;
        g_videoTrigger = GetParam().second;
        FrameFixture::SetUp();
    }
};

TEST_P(MainFrameMenus, HoldEveryItemAndTick)
{
    const auto [autoTrigger, videoTrigger] = GetParam();
    EXPECT_EQ(describeMenuBar(frame->window->menuBar()),
              expectedMenuTree(autoTrigger != 0, videoTrigger != 0));

    const QList<QAction*> bar = frame->window->menuBar()->actions();
    // There are six top-level menus; the fifth, 数据, has no member in the frame to compare.
    ASSERT_EQ(bar.size(), 6);
    EXPECT_EQ(frame->menuBar, frame->window->menuBar());
    EXPECT_EQ(frame->menuConnect, bar[0]->menu());
    EXPECT_EQ(frame->menuView, bar[1]->menu());
    EXPECT_EQ(frame->menuControl, bar[2]->menu());
    EXPECT_EQ(frame->menuTargets, bar[3]->menu());
    EXPECT_EQ(frame->menuAbout, bar[5]->menu());
    ASSERT_NE(frame->menuChartType, nullptr);
    EXPECT_EQ(frame->menuChartType->title(), QString::fromUtf8("图表类型(&C)"));

    // Every item that looks active does something; none is left disabled.
    for (QMenu* menu : {frame->menuConnect, frame->menuView, frame->menuChartType,
                        frame->menuControl, frame->menuTargets, frame->menuAbout}) {
        for (const QAction* action : menu->actions())
            EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
    }
}

// The camera reported an interval of 10 (ticked) or 0, live detection on or off.
INSTANTIATE_TEST_SUITE_P(TriggerSettings, MainFrameMenus,
                         ::testing::Values(std::pair<int32_t, int32_t>{10, 0},
                                           std::pair<int32_t, int32_t>{0, 1}));

using MainFrameCommandsOffline = FrameFixture;

// The two chart types act as one choice: choosing one unticks the other, and choosing the ticked
// one keeps it ticked.
TEST_F(MainFrameCommandsOffline, ChartTypeTicksAndSetsTheChartType)
{
    QAction* curve = MainFrameAction(frame, CMD_CHART_CURVE);
    QAction* histogram = MainFrameAction(frame, CMD_CHART_HISTOGRAM);
    // Through the menu item, as the operator chooses it.
    histogram->trigger();
    EXPECT_EQ(frame->chartView->m_chartType.load(), CHART_HISTOGRAM);
    EXPECT_FALSE(curve->isChecked());
    EXPECT_TRUE(histogram->isChecked());
    // Choosing the ticked item again keeps it ticked.
    histogram->trigger();
    EXPECT_TRUE(histogram->isChecked());
    curve->trigger();
    EXPECT_EQ(frame->chartView->m_chartType.load(), CHART_CURVE);
    EXPECT_TRUE(curve->isChecked());
    EXPECT_FALSE(histogram->isChecked());
}

// Builds count targets, with type alternating 0 and 1 and each ROI 200 pixels square, shifted by
// 50 per target.
Json::Value targetsDocument(int count)
{
    Json::Value document(Json::objectValue);
    Json::Value& targets = document["targets"];
    for (int i = 0; i < count; ++i) {
        Json::Value target(Json::objectValue);
        target["type"] = i % 2;
        target["target_mm"] = 90;
        target["target_pixels"] = 90;
        target["target_ddp"] = 0.3;
        Json::Value roi(Json::objectValue);
        roi["left"] = 10 + i * 50;
        roi["top"] = 10 + i * 50;
        roi["right"] = 210 + i * 50;
        roi["bottom"] = 210 + i * 50;
        target["roi"] = roi;
        targets.append(target);
    }
    return document;
}

TEST_F(MainFrameCommandsOffline, DeleteDropsTargetsFromTheEndUntilNoneIsLeft)
{
    frame->cameraView->LoadTargets(targetsDocument(3));
    ASSERT_EQ(frame->cameraView->m_targetCount, 3);
    const int32_t firstLeft = frame->cameraView->m_targets[0].roi.left;
    // Each delete drops the last target: 3, then 2, 1 and 0, and one more delete on none stays at
    // 0. The first target's ROI is untouched throughout.
    for (int expected : {2, 1, 0, 0}) {
        MainFrameOnCommand(CMD_TARGET_DELETE);
        EXPECT_EQ(frame->cameraView->m_targetCount, expected);
    }
    EXPECT_EQ(frame->cameraView->m_targets[0].roi.left, firstLeft);
}

TEST_F(MainFrameCommandsOffline, ExportCsvOffersTheLastDayAndWritesTheChosenTargets)
{
    QTemporaryDir dir;
    // The data folder points at the temporary one, so the journal and the offered export file live
    // there; it is set back to . afterwards.
    setDataDir(dir.path().toStdString());
    {
        SqliteJournal journal(dataPath(HISTORY_FILE));
        ASSERT_TRUE(journal.open());
        HistoryBatch batch;
        // Three measurements, two days, one hour and one minute old, each with targets 0 to 2
        // whose third field is 0.5 times the target number.
        for (int64_t secondsAgo : {2 * 86400, 3600, 60}) {
            MeasurementRecord record;
            record.station = "st";
            record.camera = "192.168.1.20";
            record.measuredAt = localNowIso(-secondsAgo);
            record.timeText = record.measuredAt;
            record.receivedAt = utcNowIso();
            for (int32_t target = 0; target < 3; ++target)
                record.targets.push_back({target, 0, 0.5 * target, -0.25, 0, 0, 80, 0.9});
            batch.measurements.push_back(record);
        }
        ASSERT_TRUE(journal.store(batch));
    }
    QString told;
    setMessageBoxHook([&told](QWidget*, const QString& text, const QString&) { told = text; });
    const QString file = dir.filePath(QStringLiteral("chosen.csv"));
    QDateTime offeredFrom;
    QString offeredFile;
    // The dialog runs modal inside trigger(), so a timer polling every 10 ms finds it. The timer
    // reads what the dialog offers, narrows it to targets 0 and 2, names the file and accepts.
    QTimer fill;
    QObject::connect(&fill, &QTimer::timeout, [&] {
        // The tick does nothing until the export dialog is the active modal widget.
        auto* dialog = dynamic_cast<CDialogExport*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        fill.stop();
        offeredFrom = dialog->m_from->dateTime();
        offeredFile = dialog->m_fileEdit->text();
        dialog->m_allTargets->setChecked(false);
        dialog->m_targets->setText(QStringLiteral("0,2"));
        dialog->m_fileEdit->setText(file);
        dialog->accept();
    });
    fill.start(10);
    MainFrameAction(frame, CMD_EXPORT_CSV)->trigger();
    setMessageBoxHook({});
    setDataDir(".");

    // The range is offered from one day back, within a minute, so the two-day-old record falls
    // outside. Two records times targets 0 and 2 give the 4 rows.
    EXPECT_LE(std::abs(offeredFrom.secsTo(QDateTime::currentDateTime().addDays(-1))), 60);
    EXPECT_TRUE(offeredFile.startsWith(dir.path() + QStringLiteral("/export-")) &&
                offeredFile.endsWith(QStringLiteral(".csv")))
        << offeredFile.toStdString();
    EXPECT_EQ(told, QString::fromUtf8("已导出 4 行到 %1").arg(file));
    QFile csv(file);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().split('\n');
    ASSERT_EQ(lines.size(), 6); // header, four rows, nothing after the last line break
    // Target 0's row carries 0.5*0 = 0, and target 2's carries 0.5*2 = 1.
    EXPECT_TRUE(lines[1].contains(",0,0,0,-0.25,0,0,80,0.9")) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].contains(",2,0,1,-0.25,0,0,80,0.9")) << lines[2].toStdString();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// 历史曲线 opens on the connected camera; its CSV export opens the export dialog filled in with
// what the chart shows.
TEST_F(MainFrameCommandsOffline, HistoryChartOpensOnTheCameraAndExportsTheShownRange)
{
    // Two cameras with two recent records each.
    QTemporaryDir dir;
    setDataDir(dir.path().toStdString());
    {
        SqliteJournal journal(dataPath(HISTORY_FILE));
        ASSERT_TRUE(journal.open());
        HistoryBatch batch;
        for (const char* camera : {"10.0.0.9", "192.168.1.20"})
            for (int64_t secondsAgo : {3600, 60}) {
                MeasurementRecord record;
                record.station = "st";
                record.camera = camera;
                record.measuredAt = localNowIso(-secondsAgo);
                record.timeText = record.measuredAt;
                record.receivedAt = utcNowIso();
                for (int32_t target = 0; target < 3; ++target)
                    record.targets.push_back({target, 0, 0.5 * target, -0.25, 0, 0, 80, 0.9});
                batch.measurements.push_back(record);
            }
        ASSERT_TRUE(journal.store(batch));
    }
    // The connected camera decides which camera the history window opens on.
    setCameraIp("192.168.1.20");
    MainFrameAction(frame, CMD_HISTORY_CHART)->trigger();
    QPointer<HistoryWindow> window;
    // The history window is found among the top-level widgets, since the command leaves it open.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* history = dynamic_cast<HistoryWindow*>(widget))
            window = history;
    ASSERT_TRUE(window);
    // Waits up to ten seconds, handling events in 20 ms slices, until the chart has finished
    // reading and holds a series.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return !window->chart()->reading() && !window->chart()->data().series.empty(); },
        10'000, [] { QApplication::processEvents(QEventLoop::AllEvents, 20); }));
    EXPECT_EQ(window->m_camera->currentText(), QStringLiteral("192.168.1.20"));
    EXPECT_EQ(window->chart()->data().series.at(0).points.size(), 2u);

    QString camera, targets;
    QDateTime from, to;
    QTimer read;
    // Same polling as in the export test: the dialog is modal inside the click, so it is read and
    // then rejected.
    QObject::connect(&read, &QTimer::timeout, [&] {
        auto* dialog = dynamic_cast<CDialogExport*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        read.stop();
        camera = dialog->m_camera->currentData().toString();
        targets = dialog->m_allTargets->isChecked() ? QString() : dialog->m_targets->text();
        from = dialog->m_from->dateTime();
        to = dialog->m_to->dateTime();
        dialog->reject();
    });
    read.start(10);
    window->m_csv->click();
    setDataDir(".");
    EXPECT_EQ(camera, QStringLiteral("192.168.1.20"));
    // Target 0 alone, not all targets, is passed on.
    EXPECT_EQ(targets, QStringLiteral("0"));
    const QDateTime now = QDateTime::currentDateTime();
    // The range runs from a day back to now, each end within a minute.
    EXPECT_LE(std::abs(from.secsTo(now.addDays(-1))), 60);
    EXPECT_LE(std::abs(to.secsTo(now)), 60);
    // Deleting through the QPointer deletes the window it guards.
    delete window;
}

TEST_F(MainFrameCommandsOffline, UnknownIdentifiersDoNothing)
{
    const std::string address = cameraIp();
    // Ids beside the known commands: 1004 follows 1003, and 2001 follows 2000.
    for (int id : {0, 1004, 2001, 65535}) {
        MainFrameOnCommand(id);
        // Events are handled once, so a dialog or close the command queued would show before the
        // checks.
        QCoreApplication::processEvents();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << id;
        EXPECT_EQ(frame->viewFlags.load(), VIEW_VIDEO | VIEW_CHART) << id;
        EXPECT_EQ(g_quit.load(), 0) << id;
        EXPECT_EQ(g_reconnect.load(), 0) << id;
        EXPECT_EQ(cameraIp(), address) << id;
        EXPECT_NE(frame->window, nullptr) << id;
    }
}

// 断开 ends the cycle and has the run loop ask for an address; 退出 closes the window as its
// close box does, which ends the program.
TEST_F(MainFrameCommandsOffline, DisconnectEndsTheCycleAndExitClosesTheWindow)
{
    // 断开 ends the cycle at once with g_quit 1 and RECONNECT_ASK, while the window stays for the
    // run loop.
    MainFrameAction(frame, CMD_DISCONNECT)->trigger();
    EXPECT_EQ(g_quit.load(), 1);
    EXPECT_EQ(g_reconnect.load(), RECONNECT_ASK);
    EXPECT_NE(frame->window, nullptr);

    g_quit = 0;
    g_reconnect = 0;
    QPointer<MainWindow> window = frame->window;
    // 退出 deletes the window and clears the frame's pointer, with g_reconnect left at 0 so no new
    // address is asked for.
    MainFrameAction(frame, CMD_EXIT)->trigger();
    EXPECT_TRUE(apptest::waitHandlingEvents([&] { return window.isNull(); }, 5000));
    EXPECT_EQ(frame->window, nullptr);
    EXPECT_EQ(g_quit.load(), 1);
    EXPECT_EQ(g_reconnect.load(), 0);
}

// While a camera is connected, 断开, 退出 and the close box ask, and 否 keeps the station
// monitoring; with the camera gone, or when the run asks nothing (unattended, timed), they act.
TEST_F(MainFrameCommandsOffline, StoppingAsksWhileACameraIsConnected)
{
    // Ask-before-stop is on, and a connected camera has sent a frame.
    MainFrameSetAskBeforeStop(true);
    stationState().videoConnected(true);
    stationState().videoFrame();
    QPointer<MainWindow> window = frame->window;
    answerYes = false;
    // Answered 否, disconnect, exit and the close box each ask once, the close box with exit's
    // question, and none of them stops anything.
    MainFrameAction(frame, CMD_DISCONNECT)->trigger();
    MainFrameAction(frame, CMD_EXIT)->trigger();
    window->close(); // as the close box does
    // Events are handled for 200 ms so the close request has been answered before the count.
    apptest::waitHandlingEvents([] { return false; }, 200);
    ASSERT_EQ(questions.size(), 3u);
    EXPECT_TRUE(questions[0].contains(QStringLiteral("确定要断开吗")))
        << questions[0].toStdString();
    EXPECT_TRUE(questions[1].contains(QStringLiteral("确定要退出吗")))
        << questions[1].toStdString();
    EXPECT_EQ(questions[2], questions[1]);
    EXPECT_EQ(g_quit.load(), 0);
    ASSERT_FALSE(window.isNull());
    EXPECT_TRUE(window->isVisible());

    answerYes = true;
    // Answered 是, disconnect is the fourth question and ends the cycle.
    MainFrameAction(frame, CMD_DISCONNECT)->trigger();
    EXPECT_EQ(g_quit.load(), 1);
    EXPECT_EQ(g_reconnect.load(), RECONNECT_ASK);
    g_quit = 0;
    g_reconnect = 0;

    MainFrameSetAskBeforeStop(false);
    // With ask-before-stop off, disconnect acts without a question.
    MainFrameAction(frame, CMD_DISCONNECT)->trigger();
    EXPECT_EQ(g_quit.load(), 1);
    g_quit = 0;
    g_reconnect = 0;
    MainFrameSetAskBeforeStop(true);
    stationState().videoConnected(false);
    // With the camera disconnected, the close box closes without asking, leaving four questions in
    // all.
    window->close();
    EXPECT_TRUE(apptest::waitHandlingEvents([&] { return window.isNull(); }, 5000));
    EXPECT_EQ(questions.size(), 4u);
    // Reset so later tests run with ask-before-stop off.
    MainFrameSetAskBeforeStop(false);
}

TEST_F(MainFrameCommandsOffline, AboutNamesVersionQtAndTheFolders)
{
    QTemporaryDir logFolder;
    ASSERT_TRUE(logFolder.isValid());
    // An HLog on a temporary folder; the About text must name that folder.
    const HLog log(logFolder.path().toStdString());
    std::vector<std::pair<QString, QString>> boxes;
    setMessageBoxHook([&boxes](QWidget*, const QString& text, const QString& caption) {
        boxes.emplace_back(caption, text);
    });
    MainFrameAction(frame, CMD_ABOUT)->trigger();
    setMessageBoxHook({});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first, QStringLiteral("关于TORVEX"));
    const QString& text = boxes[0].second;
    EXPECT_TRUE(text.contains(QStringLiteral(TORVEX_VERSION_TEXT))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Qt " QT_VERSION_STR))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("日志文件夹: ") + logFolder.path()))
        << text.toStdString();
    // The record folder is named as an absolute path under the data folder.
    const QString records =
        QString::fromStdString(std::filesystem::absolute(dataPath("record")).string());
    EXPECT_TRUE(text.contains(QStringLiteral("记录文件夹: ") + records)) << text.toStdString();
}

TEST_F(MainFrameCommandsOffline, CommandsWithoutAFrameDoNothing)
{
    // With no frame in g_mainFrame, commands reach no state. The frame is put back afterwards for
    // TearDown.
    g_mainFrame = nullptr;
    MainFrameOnCommand(CMD_VIEW_VIDEO);
    MainFrameOnCommand(CMD_TARGET_DELETE);
    EXPECT_EQ(frame->viewFlags.load(), VIEW_VIDEO | VIEW_CHART);
    g_mainFrame = frame;
}

using MainFrameClosing = FrameFixture;

TEST_F(MainFrameClosing, TheCloseBoxEndsTheCycleAndForgetsTheWindow)
{
    QPointer<MainWindow> window = frame->window;
    // The close box deletes the window and clears the frame's menu pointers. g_quit 1 with
    // g_reconnect 0 ends the program rather than a cycle.
    window->close();
    ASSERT_TRUE(apptest::waitHandlingEvents([&] { return window.isNull(); }, 3000));
    EXPECT_EQ(g_quit.load(), 1);
    EXPECT_EQ(g_reconnect.load(), 0);
    EXPECT_EQ(frame->window, nullptr);
    EXPECT_EQ(frame->menuBar, nullptr);
    EXPECT_EQ(frame->menuControl, nullptr);
    // The views outlive their windows until the run loop deletes them.
    ASSERT_NE(frame->cameraView, nullptr);
    EXPECT_FALSE(frame->cameraView->hasWindow());
    EXPECT_FALSE(frame->chartView->hasWindow());
}

TEST_F(MainFrameClosing, AClosingRequestWaitsForTheRunningCommandsDialog)
{
    QPointer<MainWindow> window = frame->window;
    bool sawDialog = false;
    // The close is requested while the add-target dialog is still open inside MainFrameOnCommand.
    apptest::onNextModal([&sawDialog, window](QWidget*) {
        sawDialog = true;
        window->requestClose();
    });
    // The add-target dialog lives on the command's stack: the window must not die under it.
    MainFrameOnCommand(CMD_TARGET_ADD);
    EXPECT_TRUE(sawDialog);
    // The command returns with the window alive and no target added. Only afterwards, as events
    // are handled, is the window deleted.
    EXPECT_FALSE(window.isNull());
    EXPECT_EQ(frame->cameraView->m_targetCount, 0);
    ASSERT_TRUE(apptest::waitHandlingEvents([&] { return window.isNull(); }, 3000));
    EXPECT_EQ(g_quit.load(), 1);
}

TEST(MainFrameCloseOptions, QuitAfterClosesTheWindowAndSavesItsPictureFirst)
{
    apptest::application();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString shot = dir.filePath(QStringLiteral("shot.png"));
    // With these options the window built by MainFrameRun closes on its own and writes its picture
    // to shot. They are reset right after MainFrameRun and still take effect for that window.
    MainFrameSetCloseOptions(1, shot.toStdString());
    MainFrameState frame;
    g_mainFrame = &frame;
    g_quit = 0;
    MainFrameRun(&frame);
    MainFrameSetCloseOptions(0, "");
    QPointer<MainWindow> window = frame.window;
    ASSERT_FALSE(window.isNull());
    // Nothing is written while the window has just opened; the picture comes with the close.
    EXPECT_FALSE(QFile::exists(shot));
    ASSERT_TRUE(apptest::waitHandlingEvents([&] { return window.isNull(); }, 5000));
    EXPECT_EQ(g_quit.load(), 1);

    QImage picture(shot);
    ASSERT_FALSE(picture.isNull());
    // The window as it opened: the default size as far as the screen has room for it.
    const QSize room = QGuiApplication::primaryScreen()->availableGeometry().size();
    // The picture's width is the default width as far as the screen allows: 1024 or less.
    EXPECT_EQ(picture.width(), std::min({1024, room.width() - 8, room.height() - 34}));
    EXPECT_LE(picture.height(), room.height());
    // The placement file the close wrote is removed, so later windows open at the default again.
    QFile::remove(windowPlacementFile());
    // The menu bar is drawn in the window's light colours.
    EXPECT_GT(qGray(picture.pixel(2, 2)), 128);

    // The views outlive the window and are destroyed here, and the globals are reset for the next
    // test.
    MainFrameDestroyViews(&frame);
    g_mainFrame = nullptr;
    g_quit = 0;
}

// MainFrameStart on this thread creates the window. MainFrameClose, called from another thread as
// the run loop calls it, must be served by this thread, so the test keeps handling events until
// that call returns.
TEST(MainFrameHandshake, TheRunLoopStartsAndClosesTheUiRunFromItsOwnThread)
{
    apptest::application();
    MainFrameState frame;
    g_mainFrame = &frame;
    g_quit = 0;
    MainFrameStart(&frame);
    // windowCreated reaches 1 only while events are handled here.
    ASSERT_TRUE(apptest::waitHandlingEvents([&] { return frame.windowCreated.load() == 1; }));
    ASSERT_NE(frame.cameraView, nullptr);

    std::atomic<bool> closed{false};
    // Plays the run loop's side; closed is set only once MainFrameClose has returned.
    std::thread runLoop([&] {
        MainFrameClose();
        closed = true;
    });
    ASSERT_TRUE(apptest::waitHandlingEvents([&] { return closed.load(); }));
    runLoop.join();
    // After the close, the window and both views are gone and g_quit is 1.
    EXPECT_EQ(frame.window, nullptr);
    EXPECT_EQ(frame.cameraView, nullptr);
    EXPECT_EQ(frame.chartView, nullptr);
    EXPECT_EQ(g_quit.load(), 1);
    g_mainFrame = nullptr;
    g_quit = 0;
}

} // namespace
