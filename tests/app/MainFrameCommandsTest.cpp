// Each menu command against the camera simulator running in this process (fixed ports). The
// exchanges run on the camera's command worker: each check waits for them (command()).

#include <QLineEdit>

#include "FrameFixture.h"
#include "QuietCamera.h"
#include "app/MainFrameIds.h"
#include "config/CameraCommands.h"
#include "config/dialogs/CDialogConnection.h"
#include "config/dialogs/CDialogExposure.h"
#include "config/dialogs/CDialogNetwork.h"
#include "config/dialogs/CDialogTpd.h"
#include "config/dialogs/CDialogUpload.h"
#include "liveview/CDialogAddTarget.h"
#include "platform/ui/MessageBox.h"
#include "runtime/HLog.h"
#include "sim/CameraSim.h"

namespace {

class MainFrameCommands : public FrameFixture {
protected:
    static void SetUpTestSuite()
    {
        // The application is made before the simulator starts and the log is opened under gtest's
        // temporary folder.
        apptest::application();
        sim = newQuietCamera();
        ASSERT_TRUE(sim->start());
        log = new HLog(::testing::TempDir() + "/app_commands_log");
    }

    static void TearDownTestSuite()
    {
        // Both statics are cleared after deletion, since they outlive the suite.
        delete sim;
        sim = nullptr;
        delete log;
        log = nullptr;
    }

    void SetUp() override
    {
        // The address is set before FrameFixture::SetUp builds the frame, so the window and its
        // dialogs start with the simulator's address.
        setCameraIp("127.0.0.1");
        boxes.clear();
        // Message boxes are recorded instead of shown, so a test never blocks on a modal box and
        // can check afterwards which texts appeared.
        setMessageBoxHook([](QWidget*, const QString& text, const QString&) {
            boxes.push_back(text.toStdString());
        });
        FrameFixture::SetUp();
    }

    void TearDown() override
    {
        // The frame is torn down first, while the hook still records any box it raises. The
        // address is reset because several tests point it elsewhere.
        FrameFixture::TearDown();
        setMessageBoxHook({});
        setCameraIp("127.0.0.1");
    }

    // Runs the command while the next modal dialog is inspected, then cancelled.
    QString runWithDialog(int id, const std::function<void(QWidget*)>& inspect = {})
    {
        // The callback runs when the command opens its dialog: it records the title, lets the
        // caller inspect the dialog, then rejects it, so the command returns as if the operator
        // cancelled. caption and seen are read only after the command and settleCommands are done.
        QString caption;
        bool seen = false;
        apptest::onNextModal([&](QWidget* modal) {
            seen = true;
            caption = modal->windowTitle();
            if (inspect)
                inspect(modal);
            apptest::rejectModal(modal);
        });
        MainFrameOnCommand(id);
        EXPECT_TRUE(apptest::settleCommands());
        EXPECT_TRUE(seen) << "no dialog for " << id;
        return caption;
    }

    // Runs the command and waits until its exchanges with the camera are done.
    static void command(int id)
    {
        // The check fails, naming the command id, if settleCommands reports false.
        MainFrameOnCommand(id);
        EXPECT_TRUE(apptest::settleCommands()) << id;
    }

    // Shared by every test of the suite. boxes is static because the hook's lambda captures
    // nothing and reaches it through the class.
    static CameraSim* sim;
    static HLog* log;
    static std::vector<std::string> boxes;
};

CameraSim* MainFrameCommands::sim = nullptr;
HLog* MainFrameCommands::log = nullptr;
std::vector<std::string> MainFrameCommands::boxes;

TEST_F(MainFrameCommands, ConnectConfirmedTakesTheAddressAndEndsTheCycle)
{
    // A failed ASSERT here ends only this lambda, not the test.
    apptest::onNextModal([](QWidget* modal) {
        auto* dialog = qobject_cast<CDialogConnection*>(modal);
        ASSERT_NE(dialog, nullptr);
        auto* edit = dialog->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        // Pre-filled with the current address.
        EXPECT_EQ(edit->text(), QStringLiteral("127.0.0.1"));
        // Accepting with a changed address stores it and sets both g_reconnect and g_quit to 1.
        edit->setText(QStringLiteral("127.0.0.2"));
        dialog->accept();
    });
    command(CMD_CONNECT);
    EXPECT_EQ(cameraIp(), "127.0.0.2");
    EXPECT_EQ(g_reconnect.load(), 1);
    EXPECT_EQ(g_quit.load(), 1);
    // The window stays until the run loop closes it.
    EXPECT_NE(frame->window, nullptr);
}

TEST_F(MainFrameCommands, ConnectCancelledChangesNothing)
{
    runWithDialog(CMD_CONNECT, [](QWidget* modal) {
        if (auto* edit = modal->findChild<QLineEdit*>())
            edit->setText(QStringLiteral("127.0.0.2"));
    });
    EXPECT_EQ(cameraIp(), "127.0.0.1");
    EXPECT_EQ(g_reconnect.load(), 0);
    EXPECT_EQ(g_quit.load(), 0);
}

// For each settings command, the dialog that opens has the right class, reads its configuration
// from the camera exactly once, and, once cancelled, writes nothing.
TEST_F(MainFrameCommands, EachSettingsCommandOpensItsDialogOnTheCamera)
{
    struct Case {
        int id;
        const char* method; // what the dialog reads when it opens
        bool (*isTheDialog)(QWidget*);
    };
    const Case cases[] = {
        {CMD_EXPOSURE, "get_configure_exposure",
         [](QWidget* w) { return qobject_cast<CDialogExposure*>(w) != nullptr; }},
        {CMD_NETWORK, "get_configure_network",
         [](QWidget* w) { return qobject_cast<CDialogNetwork*>(w) != nullptr; }},
        {CMD_UPLOAD, "get_configure_upload",
         [](QWidget* w) { return qobject_cast<CDialogUpload*>(w) != nullptr; }},
        {CMD_DETECTION, "get_configure_tpd",
         [](QWidget* w) { return qobject_cast<CDialogTpd*>(w) != nullptr; }},
    };
    for (const Case& c : cases) {
        // The write method is the read method with its first three letters replaced, so
        // get_configure_tpd becomes set_configure_tpd.
        std::string setMethod = c.method;
        setMethod.replace(0, 3, "set");
        // Counts are taken before each command because the simulator's counters run across the
        // whole suite.
        const int before = sim->requestCount(c.method);
        const int setsBefore = sim->requestCount(setMethod);
        bool right = false;
        runWithDialog(c.id, [&](QWidget* modal) {
            right = c.isTheDialog(modal);
            // The dialogs that talk to the camera themselves know its address.
            if (auto* network = qobject_cast<CDialogNetwork*>(modal)) {
                EXPECT_EQ(network->m_cameraIp, "127.0.0.1");
            }
            if (auto* tpd = qobject_cast<CDialogTpd*>(modal)) {
                EXPECT_EQ(tpd->m_cameraIp, "127.0.0.1");
            }
            if (auto* upload = qobject_cast<CDialogUpload*>(modal)) {
                EXPECT_EQ(upload->m_cameraIp, "127.0.0.1");
            }
        });
        EXPECT_TRUE(right) << c.id;
        EXPECT_EQ(sim->requestCount(c.method), before + 1) << c.id;
        // Cancelled: nothing written.
        EXPECT_EQ(sim->requestCount(setMethod), setsBefore) << c.id;
    }
    // No command of the loop showed a message box.
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MainFrameCommands, AddTargetOpensDialog107OnTheCameraView)
{
    bool right = false;
    runWithDialog(CMD_TARGET_ADD,
                  [&](QWidget* modal) { right = qobject_cast<CDialogAddTarget*>(modal); });
    EXPECT_TRUE(right);
    // Cancelled, the dialog adds no target to the camera view.
    EXPECT_EQ(frame->cameraView->m_targetCount, 0);
}

// The capture clears the chart's histories: asked first, and No leaves camera and chart be.
TEST_F(MainFrameCommands, ManualCaptureAsksAndNoDoesNothing)
{
    // The question the capture asks is answered No.
    answerYes = false;
    {
        HLockGuard guard(*frame->chartView);
        // One sample in the first series, written under the chart view's lock, shows afterwards
        // whether the capture cleared it.
        frame->chartView->m_series[0].push_back(ChartSample{1, 2, 3, 4});
    }
    const int before = sim->requestCount("trigger");
    command(CMD_TRIGGER);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_TRUE(questions[0].contains(QStringLiteral("清除图表的历史数据")));
    // No means no trigger request and the sample still in place.
    EXPECT_EQ(sim->requestCount("trigger"), before);
    HLockGuard guard(*frame->chartView);
    EXPECT_EQ(frame->chartView->m_series[0].size(), 1u);
}

TEST_F(MainFrameCommands, ManualCaptureTriggersAndZeroesTheChartWhateverTheOutcome)
{
    // Nothing listens on 127.0.0.9.
    const std::pair<const char*, int> cases[] = {{"127.0.0.1", 1}, {"127.0.0.9", 0}};
    // A reachable camera gets one trigger request and an unreachable one none, yet in both cases
    // every series ends empty.
    for (const auto& [address, sent] : cases) {
        setCameraIp(address);
        {
            HLockGuard guard(*frame->chartView);
            frame->chartView->m_series[0].push_back(ChartSample{1, 2, 3, 4});
            frame->chartView->m_series[5].push_back(ChartSample{5, 6, 7, 8});
        }
        const int before = sim->requestCount("trigger");
        command(CMD_TRIGGER);
        EXPECT_EQ(sim->requestCount("trigger"), before + sent) << address;
        HLockGuard guard(*frame->chartView);
        for (const auto& series : frame->chartView->m_series)
            EXPECT_TRUE(series.empty()) << address;
    }
}

TEST_F(MainFrameCommands, AutomaticCaptureAlternatesBetween30And0)
{
    QAction* item = MainFrameAction(frame, CMD_AUTO_TRIGGER);
    // The camera reported 10 at the start of the cycle: the first choice sends 0.
    g_autoTrigger = 10;
    item->setChecked(true);
    command(CMD_AUTO_TRIGGER);
    EXPECT_EQ(g_autoTrigger, 0);
    EXPECT_FALSE(item->isChecked());
    // The simulator's stored configuration shows what reached the camera, not just the client's
    // own state.
    EXPECT_EQ(sim->configObject("trigger_cfg")["auto_trigger"].asInt(), 0);

    // trigger() goes through the menu item rather than MainFrameOnCommand, so the wait that
    // command() would do is done here.
    item->trigger(); // through the menu item
    EXPECT_TRUE(apptest::settleCommands());
    EXPECT_EQ(g_autoTrigger, 30);
    EXPECT_TRUE(item->isChecked());
    EXPECT_EQ(sim->configObject("trigger_cfg")["auto_trigger"].asInt(), 30);

    // A camera that cannot be reached still leaves the new value and tick.
    setCameraIp("127.0.0.9");
    // The set count taken here shows that no write reached the simulator, while the value and the
    // tick still flip to 0.
    const int sets = sim->requestCount("set_configure_trigger");
    command(CMD_AUTO_TRIGGER);
    EXPECT_EQ(g_autoTrigger, 0);
    EXPECT_FALSE(item->isChecked());
    EXPECT_EQ(sim->requestCount("set_configure_trigger"), sets);
}

// Each command flips g_videoTrigger between 0 and 1, and the tick and the camera's
// video_trigger.enable follow it.
TEST_F(MainFrameCommands, LiveDetectionTogglesBetween1And0)
{
    QAction* item = MainFrameAction(frame, CMD_VIDEO_TRIGGER);
    g_videoTrigger = 0;
    item->setChecked(false);
    command(CMD_VIDEO_TRIGGER);
    EXPECT_EQ(g_videoTrigger, 1);
    EXPECT_TRUE(item->isChecked());
    EXPECT_EQ(sim->configObject("trigger_cfg")["video_trigger"]["enable"].asInt(), 1);
    command(CMD_VIDEO_TRIGGER);
    EXPECT_EQ(g_videoTrigger, 0);
    EXPECT_FALSE(item->isChecked());
    EXPECT_EQ(sim->configObject("trigger_cfg")["video_trigger"]["enable"].asInt(), 0);
}

TEST_F(MainFrameCommands, RebootAsksFirstAndIsSentOnceOnYes)
{
    // The question is asked both times; only Yes adds one reboot request.
    for (const bool yes : {false, true}) {
        questions.clear();
        answerYes = yes;
        const int before = sim->requestCount("reboot");
        command(CMD_REBOOT);
        EXPECT_EQ(questions.size(), 1u);
        EXPECT_EQ(sim->requestCount("reboot"), before + (yes ? 1 : 0)) << yes;
    }
}

TEST_F(MainFrameCommands, SaveSendsTheViewsTargetsAfterDeletes)
{
    // Three targets with target_pixels 90, 91 and 92, roi.left 10, 60 and 110, and type
    // alternating 0, 1, 0.
    Json::Value document(Json::objectValue);
    for (int i = 0; i < 3; ++i) {
        Json::Value target(Json::objectValue);
        target["type"] = i % 2;
        target["target_mm"] = 90;
        target["target_pixels"] = 90 + i;
        target["target_ddp"] = 0.3;
        Json::Value roi(Json::objectValue);
        roi["left"] = 10 + 50 * i;
        roi["top"] = 10 + 50 * i;
        roi["right"] = 210 + 50 * i;
        roi["bottom"] = 210 + 50 * i;
        target["roi"] = roi;
        document["targets"].append(target);
    }
    frame->cameraView->LoadTargets(document);
    const int sets = sim->requestCount("set_configure_tpd");
    // Deleting asks first, naming the target, and alone sends nothing: the camera keeps its
    // configuration until the save.
    answerYes = true;
    // Delete drops the last target, the one numbered 2, leaving the targets with pixels 90 and 91.
    command(CMD_TARGET_DELETE);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_TRUE(questions[0].contains(QStringLiteral("删除靶标 2")));
    questions.clear();
    EXPECT_EQ(sim->requestCount("set_configure_tpd"), sets);
    // The chart measures three targets; saving two would clear its histories: asked first.
    {
        HLockGuard guard(*frame->chartView);
        // The chart records three targets while only two would be saved, which makes the save ask
        // first.
        frame->chartView->m_recordTargets = 3;
    }
    answerYes = false;
    command(CMD_TARGET_SAVE);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_TRUE(questions[0].contains(QStringLiteral("图表的历史数据将被清除")));
    EXPECT_EQ(sim->requestCount("set_configure_tpd"), sets);
    answerYes = true;
    // Yes sends one set_configure_tpd holding the two remaining targets, the second with roi.left
    // 60.
    command(CMD_TARGET_SAVE);
    EXPECT_EQ(sim->requestCount("set_configure_tpd"), sets + 1);
    const Json::Value targets = sim->configObject("tpd_cfg")["targets"];
    ASSERT_TRUE(targets.isArray());
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0]["target_pixels"].asInt(), 90);
    EXPECT_EQ(targets[1]["target_pixels"].asInt(), 91);
    EXPECT_EQ(targets[1]["roi"]["left"].asInt(), 60);
}

} // namespace
