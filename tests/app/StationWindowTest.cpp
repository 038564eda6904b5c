// The window of a station of two cameras, offscreen: the overview gets both cameras' frames;
// opening a camera binds the GUI thread (menus, dialogs, camera commands, status bar) and the
// window's views to that camera and takes the tiles away; Ctrl+0's action goes back.

#include <QAction>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "StationFixture.h"
#include "app/MainFrame.h"
#include "app/MainFrameIds.h"
#include "app/MainWindow.h"
#include "app/StationCamera.h"
#include "app/StationStatusBar.h"
#include "app/StationWindow.h"
#include "app/WindowPlacement.h"
#include "chart/ChartChildView.h"
#include "history/History.h"
#include "history/JournalCounts.h"
#include "history/SqliteJournal.h"
#include "liveview/CameraView.h"
#include "liveview/VideoStream.h"
#include "overview/OverviewTile.h"
#include "overview/StationOverview.h"
#include "platform/ui/Fonts.h"
#include "runtime/RunState.h"
#include "runtime/WallTime.h"

namespace {

void click(QWidget* widget)
{
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
}

} // namespace

TEST(StationWindow, OpeningACameraBindsMenusViewsAndTilesToIt)
{
    apptest::application();
    {
        TestStation fixture({{"north", "127.0.0.2"}, {"", "127.0.0.3"}});
        StationCamera& north = fixture.camera(0);
        StationCamera& east = fixture.camera(1);
        EXPECT_EQ(north.context().recordFolder(), "record/north");
        EXPECT_EQ(east.context().recordFolder(), "record/127.0.0.3");

        MainWindow* window = fixture.window();
        ASSERT_NE(window, nullptr);
        StationWindow* station = fixture.station();

        // The overview: every camera's frames go to its tile.
        EXPECT_EQ(station->openIndex(), -1);
        EXPECT_NE(processVideoStream().tile(), nullptr);
        EXPECT_NE(east.context().video->tile(), nullptr);
        const QMenu* cameras = window->menuBar()->findChild<QMenu*>(QStringLiteral("menuCameras"));
        ASSERT_NE(cameras, nullptr);
        EXPECT_EQ(cameras->actions().size(), 3);

        station->openCamera(1);
        EXPECT_EQ(station->openIndex(), 1);
        EXPECT_EQ(window->frame(), &east.frame());
        // The GUI thread now works on the east camera: what a menu command reads.
        EXPECT_EQ(cameraIp(), "127.0.0.3");
        EXPECT_EQ(currentCamera().mainFrame.load(), &east.frame());
        EXPECT_EQ(east.frame().window, window);
        EXPECT_EQ(processVideoStream().tile(), nullptr);
        EXPECT_EQ(east.context().video->tile(), nullptr);
        window->refreshStatus();
        const QLabel* open = window->stationStatusBar()->field(QStringLiteral("statusOpenCamera"));
        ASSERT_NE(open, nullptr);
        EXPECT_TRUE(open->property("wanted").toBool());
        const QLabel* online = window->stationStatusBar()->field(QStringLiteral("statusCamera"));
        ASSERT_NE(online, nullptr);
        EXPECT_TRUE(online->text().startsWith(QString::fromUtf8("相机在线 0/2")))
            << online->text().toStdString();

        QAction* back = window->findChild<QAction*>(QStringLiteral("showOverview"));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_0));
        back->trigger();
        EXPECT_EQ(station->openIndex(), -1);
        EXPECT_NE(east.context().video->tile(), nullptr);
        window->refreshStatus();
        EXPECT_FALSE(open->property("wanted").toBool());

        delete window; // the station window goes with it
        EXPECT_EQ(east.frame().window, nullptr);
    }
}

// On the overview the menus act on the selected tile's camera, never on the one opened last: the
// tile is marked, the menu bar's corner names the camera, and a command that works on the views
// opens that camera first.
TEST(StationWindow, OnTheOverviewTheMenusActOnTheSelectedTile)
{
    apptest::application();
    {
        TestStation fixture({{"north", "127.0.0.2"}, {"", "127.0.0.3"}, {"south", "127.0.0.4"}});
        StationCamera& east = fixture.camera(1);
        StationCamera& south = fixture.camera(2);
        MainWindow* window = fixture.window();
        ASSERT_NE(window, nullptr);
        StationWindow* station = fixture.station();
        auto* overview = window->findChild<StationOverview*>();
        ASSERT_NE(overview, nullptr);
        const auto* corner = qobject_cast<QLabel*>(window->menuBar()->cornerWidget());
        ASSERT_NE(corner, nullptr);
        const auto selected = [&] {
            std::vector<int> marked;
            for (int i = 0; i < overview->cameraCount(); ++i)
                if (static_cast<OverviewTile*>(overview->tile(i))->selected())
                    marked.push_back(i);
            return marked;
        };
        EXPECT_EQ(selected(), std::vector<int>{0});
        EXPECT_EQ(cameraIp(), "127.0.0.2");
        EXPECT_TRUE(corner->text().contains(QStringLiteral("north (127.0.0.2)")))
            << corner->text().toStdString();

        // South opened last, then back to the overview and east chosen by a click.
        station->openCamera(2);
        station->showOverview();
        EXPECT_EQ(selected(), std::vector<int>{2}) << "coming back selects the camera left";
        EXPECT_EQ(cameraIp(), "127.0.0.4");
        click(overview->tile(1));
        EXPECT_EQ(selected(), std::vector<int>{1});
        EXPECT_EQ(station->openIndex(), -1);
        // What every menu command reads: the camera, its window record and its ticks.
        EXPECT_EQ(cameraIp(), "127.0.0.3");
        EXPECT_EQ(currentCamera().mainFrame.load(), &east.frame());
        EXPECT_EQ(window->frame(), &east.frame());
        EXPECT_TRUE(corner->text().contains(QStringLiteral("127.0.0.3")))
            << corner->text().toStdString();
        EXPECT_FALSE(corner->isHidden());
        EXPECT_GE(corner->width(), corner->sizeHint().width()) << "the whole name shown";

        // A command on the views opens the selected camera and acts on its views.
        const int32_t southFlags = south.frame().viewFlags;
        QAction* chart = MainFrameAction(&east.frame(), CMD_VIEW_CHART);
        ASSERT_NE(chart, nullptr);
        chart->trigger();
        EXPECT_EQ(station->openIndex(), 1);
        EXPECT_EQ(east.frame().viewFlags.load(), VIEW_VIDEO);
        EXPECT_EQ(south.frame().viewFlags.load(), southFlags);
        EXPECT_FALSE(chart->isChecked());
        chart->trigger();
        EXPECT_EQ(east.frame().viewFlags.load(), VIEW_VIDEO | VIEW_CHART);
    }
}

// Each camera's free space is that of its own record folder, which may lie on a file system of
// its own (here a tmpfs); the station's storage field names the camera with the least left.
TEST(StationWindow, EveryCameraMeasuresTheFreeSpaceOfItsOwnFolder)
{
    apptest::application();
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/torvex-station-XXXXXX"));
    if (!elsewhere.isValid() ||
        QStorageInfo(elsewhere.path()).device() == QStorageInfo(QDir::currentPath()).device())
        GTEST_SKIP() << "no tmpfs apart from the working folder's file system";
    QDir(QStringLiteral("record")).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("record")));
    ASSERT_TRUE(QFile::link(elsewhere.path(), QStringLiteral("record/127.0.0.3")));
    {
        TestStation fixture({{"north", "127.0.0.2"}, {"", "127.0.0.3"}});
        StationCamera& north = fixture.camera(0);
        StationCamera& east = fixture.camera(1);
        MainWindow* window = fixture.window();
        ASSERT_NE(window, nullptr);
        const auto storage = [](StationCamera& camera) {
            return camera.context().state().snapshot().storage;
        };
        const QDeadlineTimer deadline(5000);
        while (!(storage(north).spaceKnown && storage(east).spaceKnown) && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        ASSERT_TRUE(storage(north).spaceKnown);
        ASSERT_TRUE(storage(east).spaceKnown);
        // North's folder is not made yet: its images will go to the working folder's disk.
        EXPECT_EQ(storage(north).totalBytes,
                  static_cast<uint64_t>(QStorageInfo(QDir::currentPath()).bytesTotal()));
        EXPECT_EQ(storage(east).totalBytes,
                  static_cast<uint64_t>(QStorageInfo(elsewhere.path()).bytesTotal()));

        window->refreshStatus();
        const QLabel* field = window->stationStatusBar()->field(QStringLiteral("statusStorage"));
        ASSERT_NE(field, nullptr);
        const bool eastLeast = storage(east).freeBytes < storage(north).freeBytes;
        EXPECT_TRUE(field->toolTip().startsWith(eastLeast ? QStringLiteral("127.0.0.3: ")
                                                          : QStringLiteral("north: ")))
            << field->toolTip().toStdString();
    }
    QDir(QStringLiteral("record")).removeRecursively();
}

// Today's records of the station count every camera's records of the day from before this run,
// as one camera's status bar does (each camera's own count, from the journal).
TEST(StationWindow, TodaysRecordsCountEveryCamerasEarlierOnes)
{
    apptest::application();
    const std::string journalPath = "station-counts.sqlite";
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(QString::fromStdString(journalPath + suffix));
    const WallMs now = wallNowMs();
    {
        SqliteJournal journal(journalPath);
        ASSERT_TRUE(journal.open());
        HistoryBatch batch;
        int second = 0;
        for (const char* camera : {"127.0.0.2", "127.0.0.3", "127.0.0.3", "127.0.0.9"}) {
            MeasurementRecord record;
            record.station = "st";
            record.camera = camera;
            record.measuredAt = dayText(now) + "T00:00:0" + std::to_string(second++) + ".000";
            record.timeText = record.measuredAt;
            record.receivedAt = utcIsoFromWall(now - 1000);
            record.targets.push_back({0, 0, 0.1, 0.2, 0, 0, 80, 0.9});
            batch.measurements.push_back(record);
        }
        ASSERT_TRUE(journal.store(batch));
    }
    {
        TestStation fixture({{"north", "127.0.0.2"}, {"", "127.0.0.3"}}, journalPath.c_str());
        MainWindow* window = fixture.window();
        ASSERT_NE(window, nullptr);
        // The other station's camera (127.0.0.9) is none of these.
        const QString wanted = QString::fromUtf8("今日 3 条");
        const QLabel* field = nullptr;
        const QDeadlineTimer deadline(5000);
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            window->refreshStatus();
            field = window->stationStatusBar()->field(QStringLiteral("statusRecords"));
        } while (!(field && field->text().contains(wanted)) && !deadline.hasExpired());
        ASSERT_NE(field, nullptr);
        EXPECT_TRUE(field->text().contains(wanted)) << field->text().toStdString();
    }
}
