// The window of a station of two cameras, offscreen: the overview gets both cameras' frames;
// opening a camera binds the GUI thread (menus, dialogs, camera commands, status bar) and the
// window's views to that camera and takes the tiles away; Ctrl+0's action goes back.

#include <QAction>
#include <QFile>
#include <QFont>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "app/MainFrame.h"
#include "app/MainWindow.h"
#include "app/StationCamera.h"
#include "app/StationStatusBar.h"
#include "app/StationWindow.h"
#include "app/WindowPlacement.h"
#include "chart/ChartChildView.h"
#include "history/History.h"
#include "liveview/CameraView.h"
#include "liveview/VideoStream.h"
#include "platform/ui/Fonts.h"
#include "runtime/RunState.h"

namespace {

void destroyViews(MainFrameState& frame)
{
    if (frame.cameraView) {
        frame.cameraView->DestroyViewWindow();
        delete frame.cameraView;
        frame.cameraView = nullptr;
    }
    if (frame.chartView) {
        frame.chartView->DestroyViewWindow();
        delete frame.chartView;
        frame.chartView = nullptr;
    }
}

} // namespace

TEST(StationWindow, OpeningACameraBindsMenusViewsAndTilesToIt)
{
    apptest::application();
    QFile::remove(windowPlacementFile());
    HistoryOptions historyOptions;
    historyOptions.journalPath = "measurements.sqlite";
    History history(historyOptions);
    const AlarmCenterOptions alarmOptions;
    {
        StationCamera north({"north", "127.0.0.2"}, true, history, alarmOptions);
        StationCamera east({"", "127.0.0.3"}, false, history, alarmOptions);
        EXPECT_EQ(north.context().recordFolder(), "record/north");
        EXPECT_EQ(east.context().recordFolder(), "record/127.0.0.3");

        MainFrameState& first = north.frame();
        first.font = new QFont(platformFont("lucida console", 48, 400));
        MainFrameRun(&first);
        MainWindow* window = first.window;
        ASSERT_NE(window, nullptr);
        auto* station = new StationWindow(window, {&north, &east});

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
        destroyViews(first);
        destroyViews(east.frame());
        delete first.font;
    }
    g_quit = 0;
    g_stationQuit = 0;
    setCameraIp(CameraContext::DEFAULT_ADDRESS);
    QFile::remove(windowPlacementFile());
}
