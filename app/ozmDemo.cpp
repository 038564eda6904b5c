#include "app/ozmDemo.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>

#include <QAction>
#include <QCoreApplication>
#include <QFont>
#include <QString>

#include "alarms/AlarmCenter.h"
#include "app/CameraWait.h"
#include "app/CycleSteps.h"
#include "app/MainFrame.h"
#include "app/MainFrameIds.h"
#include "app/StationRun.h"
#include "chart/ChartChildView.h"
#include "chart/ChartRefill.h"
#include "config/CameraCommands.h"
#include "config/dialogs/CDialogConnection.h"
#include "history/History.h"
#include "history/SqliteJournal.h"
#include "link/CListenSocket.h"
#include "liveview/CameraView.h"
#include "liveview/VideoClient.h"
#include "platform/net/SocketUtil.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/GuiThread.h"
#include "platform/ui/MessageBox.h"
#include "records/RecordServer.h"
#include "runtime/CameraContext.h"
#include "runtime/CommandQueue.h"
#include "runtime/DataDir.h"
#include "runtime/HLock.h"
#include "runtime/HLog.h"
#include "runtime/HThread.h"
#include "runtime/RunState.h"
#include "runtime/Text.h"

namespace {

void pauseMs(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// The connection dialog, pre-filled with the current address; the entered text on OK.
std::optional<std::string> askForAddress()
{
    return runOnGuiThread([]() -> std::optional<std::string> {
        CDialogConnection dialog;
        dialog.m_address = QString::fromStdString(cameraIp());
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return dialog.m_address.toStdString();
    });
}

// Returns the exit status of the program should it end here.
int reportConnectFailure(const AppOptions& options)
{
    const std::string text = connectFailureText(cameraIp());
    if (options.unattended) {
        LOGF(LOG_ERR, "%s\n", text.c_str());
        std::fprintf(stderr, "%s\n", text.c_str());
        return 1;
    }
    // The log keeps the source text; the box speaks the operator's language.
    runOnGuiThread([] {
        showMessageBox(nullptr,
                       QCoreApplication::translate(
                           "ozmDemo", "连接相机%1失败，请确认IP地址是否正确，网线连接是否正常!")
                           .arg(QString::fromStdString(cameraIp())),
                       applicationTitle());
    });
    return 0;
}

// How a cycle may start: the camera takes this client's records, an unattended station waits
// for a camera that is not up yet, or the program ends.
enum class CameraStart { Ready, Wait, Stop };

// Points the camera's records at this client. Interactively a camera that cannot be reached
// (often a mistyped address) shows the failure and then the connection dialog again,
// pre-filled with the address that failed; ask starts with that dialog. An unattended run waits
// for the camera (failed and reason say how the first attempt went), or with --once ends with
// status 1. Stop: the dialog was cancelled (status 0), or an unattended --once run failed.
CameraStart connectCamera(const AppOptions& options, bool ask, int& status, int& failed,
                          std::string& reason)
{
    for (;;) {
        if (ask) {
            const std::optional<std::string> address = askForAddress();
            if (!address) {
                status = 0;
                return CameraStart::Stop;
            }
            setCameraIp(*address);
        }
        if (options.unattended && !options.once) {
            reason = tryCamera();
            failed = reason.empty() ? 0 : 1;
            return reason.empty() ? CameraStart::Ready : CameraStart::Wait;
        }
        if (camera_set_record_host())
            return CameraStart::Ready;
        status = reportConnectFailure(options);
        if (options.unattended)
            return CameraStart::Stop;
        ask = true;
    }
}

MainFrameState* createFrame()
{
    auto* frame = new (std::nothrow) MainFrameState;
    if (!frame)
        return nullptr;
    frame->viewFlags = VIEW_VIDEO | VIEW_CHART;
    runOnGuiThread([frame] { frame->font = new QFont(platformFont("lucida console", 48, 400)); });
    return frame;
}

// The menus went with the window; what is left is the font and the record itself.
void freeFrame()
{
    MainFrameState* frame = g_mainFrame.exchange(nullptr);
    if (!frame)
        return;
    runOnGuiThread([frame] {
        delete frame->font;
        frame->font = nullptr;
    });
    delete frame;
}

} // namespace

std::string connectFailureText(const std::string& address)
{
    char text[1024];
    formatInto(text, sizeof(text), "连接相机%s失败，请确认IP地址是否正确，网线连接是否正常!",
               address.c_str());
    return text;
}

int AppRun(const AppOptions& options)
{
    auto log = std::make_unique<HLog>();
    log->StartDisplay();
    LOGF(LOG_MSG, "app run...\n");
    g_quit = 0;
    g_reconnect = 0;
    MainFrameSetCloseOptions(options.quitAfterSeconds, options.screenshotPath);
    // Nobody is there to answer under --yes, and --quit-after closes on purpose.
    MainFrameSetAskBeforeStop(!options.unattended && options.quitAfterSeconds == 0);

    // After the logger (its failures are logged) and before any record thread; stopped, with
    // its queue committed, after the last one.
    HistoryOptions historyOptions;
    historyOptions.journalPath = dataPath(HISTORY_FILE);
    historyOptions.station = options.station;
    historyOptions.database = options.database;
    historyOptions.keepDays = options.keepDays;
    auto history = std::make_unique<History>(historyOptions);
    history->start();
    g_history = history.get();
    AlarmCenterOptions alarmOptions;
    alarmOptions.settings.lostCount = options.alarmLostCount;
    alarmOptions.settings.silenceMs = int64_t{options.alarmSilenceSeconds} * 1000;
    alarmOptions.settings.noMeasurementMs = int64_t{options.alarmNoMeasurementSeconds} * 1000;
    alarmOptions.command = options.alarmCommand;
    alarmOptions.station = history->station();
    if (options.cameras.size() > 1) {
        const int stationStatus = StationRun(options, options.cameras, *history, alarmOptions);
        g_history = nullptr;
        history.reset();
        pauseMs(100);
        log->Stop();
        log.reset();
        return stationStatus;
    }
    auto alarms = std::make_unique<AlarmCenter>(alarmOptions, history.get());
    g_alarms = alarms.get();
    // A journal that was not a database has been set aside and a fresh one started: storage
    // failed once, and the operator is told so.
    if (const std::string setAside = history->status().setAside; !setAside.empty())
        alarms->imageStored(false, cameraIp(), "history journal " + setAside);

    int status = 0;
    std::unique_ptr<HThread> recordThread;
    std::unique_ptr<HThread> videoThread;
    int failed = 0;
    std::string reason;
    CameraStart start = connectCamera(options, !options.unattended, status, failed, reason);

    bool normalEnd = false;
    while (start != CameraStart::Stop) {
        if (start == CameraStart::Ready)
            configureCamera();

        MainFrameState* frame = createFrame();
        if (!frame) {
            LOGF(LOG_ERR, "main frame create failed.\n");
            break;
        }
        g_mainFrame = frame;
        MainFrameStart(frame);
        while (!frame->windowCreated)
            pauseMs(100);

        // The window is open while the station waits, so the wait can be seen and the
        // program closed.
        const bool cameraReady =
            start == CameraStart::Ready || waitForCamera(frame, failed, reason);
        if (cameraReady) {
            if (start == CameraStart::Wait) {
                configureCamera();
                showTriggerTicks(frame);
            }
            if (frame->cameraView)
                frame->cameraView->LoadTargets(currentCamera().tpdConfig);
            refillChart(*frame, history->journalPath());
            alarms->loadLimits(cameraIp(), targetCount(*frame));
            recordThread = std::make_unique<HThread>("tcp record server thread", RecordServerProc);
            recordThread->Start();
            videoThread = std::make_unique<HThread>("tcp video client thread", VideoClientProc);
            videoThread->Start();

            // The camera was told to push its records here: from now on it may fall silent.
            alarms->setRecordsExpected(true, cameraIp());
        }
        while (!g_quit) {
            pauseMs(100);
            if (cameraReady)
                alarms->tick(cameraIp());
        }
        if (cameraReady)
            alarms->setRecordsExpected(false, cameraIp());

        // A receiving record server wakes when its connection closes; one still waiting for
        // the camera to connect wakes when the listener shuts down (the next cycle reopens it).
        platform::closeSocketOnce(g_recordSocket);
        g_listener.Shutdown();
        if (recordThread)
            recordThread->Stop();
        if (videoThread)
            videoThread->Stop();
        pauseMs(100);
        MainFrameClose();
        freeFrame();
        // The window is gone: a command still running ends at its exchange's deadline, and
        // those queued behind it are dropped (a new cycle may talk to another address).
        currentCamera().commands().stop();

        if (!g_reconnect) {
            normalEnd = true;
            break;
        }
        const bool ask = g_reconnect == RECONNECT_ASK;
        g_quit = 0;
        g_reconnect = 0;
        recordThread.reset();
        videoThread.reset();
        start = connectCamera(options, ask, status, failed, reason);
    }

    g_alarms = nullptr;
    alarms.reset();
    g_history = nullptr;
    history.reset();
    if (normalEnd) {
        pauseMs(100);
        log->Stop();
    }
    recordThread.reset();
    videoThread.reset();
    log.reset();
    return status;
}
