// The camera commands run on each camera's command worker: a camera that takes its control
// connection and never answers holds up its own commands only (the GUI thread and the other
// camera's commands go on, its tile and view say it is busy), and a dialog that reads when it
// opens and writes when confirmed logs the same lines as when it ran on the GUI thread. The
// simulated cameras listen on the fixed control port.

#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "FrameFixture.h"
#include "StationFixture.h"
#include "TestSupport.h"
#include "app/MainFrame.h"
#include "app/MainFrameIds.h"
#include "app/MainWindow.h"
#include "app/StationCamera.h"
#include "app/StationWindow.h"
#include "chart/ChartChildView.h"
#include "config/dialogs/CDialogExposure.h"
#include "history/History.h"
#include "liveview/CameraView.h"
#include "overview/OverviewTile.h"
#include "overview/StationOverview.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/MessageBox.h"
#include "runtime/CommandQueue.h"
#include "runtime/HLog.h"
#include "runtime/RunState.h"
#include "sim/CameraSim.h"

namespace {

[[maybe_unused]] const bool g_logInstalled = (installLogEnvironment(), true);

// A quiet camera as newQuietCamera's (QuietCamera.h), on address, with faults switched on.
CameraSim* quietCameraAt(const char* address, std::vector<std::string> faults = {})
{
    SimOptions options;
    options.bindAddress = address;
    options.fps = 5;
    options.width = 640;
    options.height = 480;
    options.recordPort = 1;
    options.faults = std::move(faults);
    options.logSink = [](const std::string&) {};
    return new CameraSim(options);
}

const OverviewTile* tileOf(MainWindow* window, int index)
{
    // OverviewTile has no meta-object of its own: the overview hands out its tiles.
    const auto* overview = window->findChild<StationOverview*>();
    return overview ? dynamic_cast<const OverviewTile*>(overview->tile(index)) : nullptr;
}

bool tileBusy(MainWindow* window, int index)
{
    const OverviewTile* tile = tileOf(window, index);
    return tile && tile->status().busy;
}

} // namespace

TEST(CameraCommandWorker, ASilentCameraHoldsUpOnlyItsOwnCommands)
{
    apptest::application();
    setQuestionBoxHook([](QWidget*, const QString&, const QString&) { return true; });
    std::unique_ptr<CameraSim> silent(quietCameraAt("127.0.0.2", {"silent"}));
    std::unique_ptr<CameraSim> answering(quietCameraAt("127.0.0.3"));
    ASSERT_TRUE(silent->start());
    ASSERT_TRUE(answering->start());
    {
        TestStation fixture({{"north", "127.0.0.2"}, {"east", "127.0.0.3"}});
        StationCamera& north = fixture.camera(0);
        StationCamera& east = fixture.camera(1);
        MainWindow* window = fixture.window();
        ASSERT_NE(window, nullptr);
        StationWindow* station = fixture.station();
        QAction* reboot = MainFrameAction(&north.frame(), CMD_REBOOT);
        ASSERT_NE(reboot, nullptr);

        station->openCamera(0);
        MainFrameOnCommand(CMD_REBOOT);
        // The GUI thread is back while the camera says nothing.
        bool fired = false;
        QTimer::singleShot(0, window, [&fired] { fired = true; });
        EXPECT_TRUE(apptest::waitHandlingEvents([&] { return fired; }, 2000));
        EXPECT_TRUE(north.context().commands().busy());
        EXPECT_FALSE(reboot->isEnabled());
        EXPECT_TRUE(north.frame().cameraView->commandBusyShown());
        station->showOverview();
        EXPECT_TRUE(apptest::waitHandlingEvents([&] { return tileBusy(window, 0); }, 3000));
        EXPECT_FALSE(tileBusy(window, 1));

        // The other camera's items are its own, and its commands complete meanwhile.
        station->openCamera(1);
        EXPECT_TRUE(reboot->isEnabled());
        EXPECT_FALSE(east.frame().cameraView->commandBusyShown());
        MainFrameOnCommand(CMD_TRIGGER);
        EXPECT_TRUE(apptest::settleCommands(east.context(), 5000));
        EXPECT_EQ(answering->requestCount("trigger"), 1);
        EXPECT_TRUE(north.context().commands().busy());

        // The silent camera goes away: its command fails at once, and its marks clear.
        silent->stop();
        EXPECT_TRUE(apptest::settleCommands(north.context(), 5000));
        station->showOverview();
        EXPECT_TRUE(apptest::waitHandlingEvents([&] { return !tileBusy(window, 0); }, 3000));
        station->openCamera(0);
        EXPECT_FALSE(north.frame().cameraView->commandBusyShown());
        EXPECT_TRUE(reboot->isEnabled());
    }
    setQuestionBoxHook({});
}

// In a station, every dialog about one camera names it in its title: a dialog opens once its
// camera's values are read, possibly after the operator has moved on to another camera.
TEST(CameraCommandWorker, AStationsCameraDialogsNameTheirCamera)
{
    apptest::application();
    std::unique_ptr<CameraSim> answering(quietCameraAt("127.0.0.3"));
    ASSERT_TRUE(answering->start());
    TestStation fixture({{"north", "127.0.0.2"}, {"east", "127.0.0.3"}});
    ASSERT_NE(fixture.window(), nullptr);
    fixture.station()->openCamera(1);
    const QString camera = QStringLiteral(" - east (127.0.0.3)");
    for (const int command :
         {CMD_EXPOSURE, CMD_NETWORK, CMD_UPLOAD, CMD_DETECTION, CMD_ALARM_LIMITS}) {
        QString title;
        apptest::onNextModal([&title](QWidget* modal) {
            title = modal->windowTitle();
            static_cast<QDialog*>(modal)->reject();
        });
        MainFrameOnCommand(command);
        EXPECT_TRUE(apptest::waitHandlingEvents([&] { return !title.isEmpty(); }, 15000))
            << command;
        EXPECT_TRUE(title.endsWith(camera) && title.size() > camera.size())
            << command << ": " << title.toStdString();
        EXPECT_TRUE(apptest::settleCommands(fixture.camera(1).context(), 5000));
    }
}

// The window of one simulated camera on 127.0.0.1, with the faults the fixture names.
class SimulatedCameraFrame : public FrameFixture {
protected:
    explicit SimulatedCameraFrame(std::vector<std::string> faults = {})
        : m_faults(std::move(faults))
    {
    }
    void SetUp() override
    {
        camera.reset(quietCameraAt("127.0.0.1", m_faults));
        ASSERT_TRUE(camera->start());
        setCameraIp("127.0.0.1");
        FrameFixture::SetUp();
    }
    void TearDown() override
    {
        FrameFixture::TearDown();
        camera.reset();
        setCameraIp(CameraContext::DEFAULT_ADDRESS);
    }

    std::unique_ptr<CameraSim> camera;

private:
    std::vector<std::string> m_faults;
};

class DialogOnWorker : public SimulatedCameraFrame {
protected:
    static void enterShutter(CDialogExposure& dialog, const char* shutter)
    {
        auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("edit1000"));
        ASSERT_NE(edit, nullptr);
        edit->setText(QString::fromLatin1(shutter));
    }
};

TEST_F(DialogOnWorker, ExposureReadAndWriteLogAsOnTheGuiThread)
{
    takeLoggedLines();
    const Json::Value before = camera->configObject("exposure_cfg");
    // The dialog on its own, reading and writing on the GUI thread.
    {
        CDialogExposure dialog;
        dialog.OnInitDialog();
        enterShutter(dialog, "2000");
        dialog.OnCommand(CDialogExposure::ID_OK);
    }
    const std::vector<LoggedLine> direct = commandLines(takeLoggedLines());
    const StationSnapshot::Control directOutcome = stationState().snapshot().control;

    // From the menu: the read before it opens and the write after OK on the camera's worker,
    // from the same settings (the dumps show them).
    ASSERT_TRUE(camera->setConfigObject("exposure_cfg", before));
    bool opened = false;
    apptest::onNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<CDialogExposure*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_FALSE(dialog->windowTitle().contains(QStringLiteral("127.0.0.1")))
            << "one camera's window names no camera";
        opened = true;
        enterShutter(*dialog, "2000");
        dialog->accept();
    });
    MainFrameOnCommand(CMD_EXPOSURE);
    EXPECT_TRUE(apptest::settleCommands());
    EXPECT_TRUE(opened);
    const std::vector<LoggedLine> worker = commandLines(takeLoggedLines());
    const StationSnapshot::Control workerOutcome = stationState().snapshot().control;

    ASSERT_EQ(worker.size(), direct.size());
    for (size_t i = 0; i < direct.size(); ++i) {
        EXPECT_EQ(worker[i].level, direct[i].level) << i;
        EXPECT_EQ(worker[i].location, direct[i].location) << i;
        EXPECT_EQ(worker[i].text, direct[i].text) << i;
    }
    std::vector<std::string> outcomes;
    for (const LoggedLine& line : worker)
        if (line.level == LOG_MSG)
            outcomes.push_back(line.text);
    EXPECT_EQ(outcomes, (std::vector<std::string>{"get_configure_exposure successed.",
                                                  "set_configure_exposure successed."}));
    EXPECT_EQ(workerOutcome.command, directOutcome.command);
    EXPECT_EQ(workerOutcome.command, "camera_set_exposure");
    EXPECT_TRUE(workerOutcome.ok);
    EXPECT_EQ(camera->configObject("exposure_cfg")["max_shutter"].asInt(), 2000);
}

class SilentCameraFrame : public SimulatedCameraFrame {
protected:
    SilentCameraFrame() : SimulatedCameraFrame({"silent"}) {}
};

// The window closes while a dialog's read waits on a camera that never answers: stopping the
// camera's worker (as the run loop does once the window is gone) cuts the read short, and the
// dialog it would have opened never appears over the gone window.
TEST_F(SilentCameraFrame, ClosingWhileADialogsReadWaitsOpensNothingAndStopsTheWorker)
{
    CameraContext& camera = currentCamera();
    takeLoggedLines();
    MainFrameOnCommand(CMD_EXPOSURE);
    // The read is on the wire: the worker's task and its exchange both count.
    EXPECT_TRUE(apptest::waitHandlingEvents([&] { return camera.commandsRunning.load() == 2; }));
    delete frame->window;
    EXPECT_EQ(frame->window, nullptr);
    camera.commands().stop();
    EXPECT_FALSE(camera.commands().busy());
    EXPECT_EQ(camera.commandsRunning.load(), 0);
    apptest::waitHandlingEvents([] { return false; }, 100);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    const std::vector<LoggedLine> lines = takeLoggedLines();
    EXPECT_TRUE(anyLine(lines, LOG_ERR, "get_configure_exposure failed.\n"));
}
