// The menu commands of the main window. Everything here runs on the GUI thread; the exchanges
// with the camera run on the camera's command worker (app/CameraCommandRun.h), one at a time,
// so a slow or silent camera holds up its own commands only. A settings dialog opens once its
// read has come back, and its confirming exchange runs on the worker too.

#include "app/MainFrame.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include <QAction>
#include <QCoreApplication>
#include <QTimer>

#include "TorvexVersion.h"
#include "app/CAlarmList.h"
#include "app/CDialogAlarmLimits.h"
#include "app/CDialogExport.h"
#include "app/CameraCommandRun.h"
#include "app/MainFrameIds.h"
#include "app/MainWindow.h"
#include "app/StationWindow.h"
#include "chart/ChartChildView.h"
#include "config/CameraCommands.h"
#include "config/dialogs/CDialogConnection.h"
#include "config/dialogs/CDialogExposure.h"
#include "config/dialogs/CDialogNetwork.h"
#include "config/dialogs/CDialogTpd.h"
#include "config/dialogs/CDialogUpload.h"
#include "history/History.h"
#include "history/SqliteJournal.h"
#include "historyview/HistoryWindow.h"
#include "liveview/CDialogAddTarget.h"
#include "liveview/CameraView.h"
#include "liveview/TargetCommands.h"
#include "platform/ui/GuiThread.h"
#include "platform/ui/MessageBox.h"
#include "report/ReportDialog.h"
#include "runtime/CameraContext.h"
#include "runtime/CommandQueue.h"
#include "runtime/DataDir.h"
#include "runtime/HLock.h"
#include "runtime/HLog.h"
#include "runtime/StationState.h"

namespace {

// The commands that talk to the camera.
constexpr int CAMERA_COMMANDS[] = {CMD_EXPOSURE,      CMD_TRIGGER,   CMD_AUTO_TRIGGER,
                                   CMD_VIDEO_TRIGGER, CMD_NETWORK,   CMD_UPLOAD,
                                   CMD_REBOOT,        CMD_DETECTION, CMD_TARGET_SAVE};

// GUI thread only.
int g_commandDepth = 0;
std::atomic<bool> g_askBeforeStop{false};

class CommandScope final {
public:
    CommandScope() { ++g_commandDepth; }
    ~CommandScope() { --g_commandDepth; }
    CommandScope(const CommandScope&) = delete;
    CommandScope& operator=(const CommandScope&) = delete;
};

void setTick(MainFrameState* frame, int id, bool ticked)
{
    if (QAction* action = MainFrameAction(frame, id))
        action->setChecked(ticked);
}

void connectToCamera(MainFrameState* frame)
{
    CDialogConnection dialog(frame->window);
    dialog.m_address = QString::fromStdString(cameraIp());
    if (dialog.exec() != QDialog::Accepted)
        return;
    setCameraIp(dialog.m_address.toStdString());
    // The run loop ends this cycle and starts the next one with the new address.
    currentCamera().reconnect = 1;
    currentCamera().quit = 1;
}

void toggleView(MainFrameState* frame, int bit, int id)
{
    const int32_t flags = frame->viewFlags.fetch_xor(bit) ^ bit;
    setTick(frame, id, (flags & bit) != 0);
    MainFrameLayout(frame);
}

// The plot changes at the chart's next drawing; nothing is redrawn here.
void setChartType(MainFrameState* frame, int32_t chartType)
{
    if (frame->chartView)
        frame->chartView->m_chartType = chartType;
    setTick(frame, CMD_CHART_CURVE, chartType == CHART_CURVE);
    setTick(frame, CMD_CHART_HISTOGRAM, chartType == CHART_HISTOGRAM);
}

// Ends this cycle's connections; the run loop then asks for an address (cancel ends the
// program).
void disconnectCamera(MainFrameState* frame)
{
    if (!MainFrameStopConfirmed(frame, QT_TRANSLATE_NOOP("MainFrameCommands", "断开")))
        return;
    currentCamera().reconnect = RECONNECT_ASK;
    currentCamera().quit = 1;
}

// Closes the window as its close box does, once this command has returned.
// 历史曲线: a window of its own, reading the journal on its own thread; its CSV export opens
// the export dialog with what the chart shows.
void openHistoryChart(MainFrameState* frame)
{
    const History* history = g_history.load();
    const std::string journal = history ? history->journalPath() : dataPath(HISTORY_FILE);
    QWidget* parent = frame->window;
    OpenHistoryWindow(
        journal, cameraIp(),
        [parent, journal](const HistoryCsvRequest& shown) {
            const auto local = [](WallMs at) {
                const QDateTime wall = QDateTime::fromMSecsSinceEpoch(at, Qt::UTC);
                return QDateTime(wall.date(), wall.time());
            };
            RunCsvExport(
                parent, journal,
                ExportPrefill{shown.camera, shown.targets, local(shown.from), local(shown.to - 1)});
        },
        parent);
}

void exitProgram(MainFrameState* frame)
{
    if (frame->window &&
        MainFrameStopConfirmed(frame, QT_TRANSLATE_NOOP("MainFrameCommands", "退出")))
        QTimer::singleShot(0, frame->window, &MainWindow::requestClose);
}

// TORVEX_FILE_DESCRIPTION, marked for translation where the about box shows it.
[[maybe_unused]] constexpr const char* FILE_DESCRIPTION_SOURCE =
    QT_TRANSLATE_NOOP("MainFrameCommands", "TORVEX 位移监测客户端");
static_assert(std::string_view(FILE_DESCRIPTION_SOURCE) == TORVEX_FILE_DESCRIPTION);

void showAbout(MainFrameState* frame)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const HLog* log = g_log;
    const std::string logFolder = log ? fs::absolute(log->folder(), error).string() : "";
    const std::string recordFolder = fs::absolute(dataPath("record"), error).string();
    const QString text =
        QCoreApplication::translate("MainFrameCommands",
                                    "%1\n版本 %2\nQt %3\n\n日志文件夹: %4\n记录文件夹: %5")
            .arg(QCoreApplication::translate("MainFrameCommands", TORVEX_FILE_DESCRIPTION),
                 QStringLiteral(TORVEX_VERSION_TEXT), QStringLiteral(QT_VERSION_STR),
                 QString::fromStdString(logFolder), QString::fromStdString(recordFolder));
    showMessageBox(frame->window, text,
                   QCoreApplication::translate("MainFrameCommands", "关于TORVEX"));
}

bool confirmed(MainFrameState* frame, const char* question)
{
    return askYesNo(frame->window, QCoreApplication::translate("MainFrameCommands", question),
                    applicationTitle());
}

// The chart starts its histories afresh when the records' target count changes, so saving a
// list of another length than the one being measured clears them.
bool targetSaveConfirmed(MainFrameState* frame)
{
    if (!frame->cameraView || !frame->chartView)
        return true;
    int32_t saved = 0;
    {
        HLockGuard guard(*frame->cameraView);
        saved = frame->cameraView->m_targetCount;
    }
    int32_t measured = 0;
    {
        HLockGuard guard(*frame->chartView);
        measured = frame->chartView->m_recordTargets;
    }
    if (measured == 0 || saved == measured)
        return true;
    return confirmed(
        frame,
        QT_TRANSLATE_NOOP("MainFrameCommands",
                          "保存的靶标数量与相机当前的不同，图表的历史数据将被清除。\n是否继续？"));
}

void triggerAndZero(MainFrameState* frame, CameraContext& camera)
{
    if (!confirmed(frame, QT_TRANSLATE_NOOP("MainFrameCommands",
                                            "手动抓拍/清零将清除图表的历史数据。\n是否继续？")))
        return;
    camera.commands().post([] { camera_trigger(); });
    if (frame->chartView) {
        HLockGuard guard(*frame->chartView);
        frame->chartView->ResetSeries();
    }
}

// The setting and the tick keep their new value whatever the camera answers; the worker sends
// the camera's settings as they are when it runs (nothing changes them meanwhile: the item is
// greyed while the camera's commands run).
void toggleTrigger(MainFrameState* frame, CameraContext& camera, int32_t& setting, int32_t onValue,
                   int id)
{
    setting = setting != 0 ? 0 : onValue;
    setTick(frame, id, setting != 0);
    camera.commands().post([] { camera_set_trigger(); });
}

void reboot(MainFrameState* frame, CameraContext& camera)
{
    if (confirmed(frame, QT_TRANSLATE_NOOP("MainFrameCommands",
                                           "确定要重启相机吗？\n重启期间相机将断开连接。")))
        camera.commands().post([] { camera_reboot(); });
}

// The view's list as it is now goes out; the view reloads it as the camera took it.
void saveTargets(MainFrameState* frame, CameraContext& camera)
{
    CameraView* view = frame->cameraView;
    if (!view || !targetSaveConfirmed(frame))
        return;
    runOnCamera(
        camera, view->window(), [list = TakeTargetList(*view)] { return SendTargetList(list); },
        [view](const TargetSave& save) {
            if (save.document)
                view->LoadTargets(*save.document);
        });
}

// The settings dialogs open over the window once the camera's values are read on its worker;
// the dialog lives on the stack of the GUI thread's handling of that result.
void openExposure(MainFrameState* frame, CameraContext& camera)
{
    QWidget* window = frame->window;
    runOnCamera(
        camera, window, [] { return CDialogExposure::readCamera(); },
        [window, &camera](const CDialogExposure::Reading& reading) {
            const CommandScope scope;
            CDialogExposure dialog(window);
            StationWindowNameDialog(&dialog, camera);
            dialog.m_opening = reading;
            dialog.m_runner = cameraRunner(camera, window);
            dialog.OnInitDialog();
            dialog.exec();
        });
}

template <typename Dialog, typename Reading>
void openSettings(MainFrameState* frame, CameraContext& camera, Reading (*read)())
{
    QWidget* window = frame->window;
    runOnCamera(camera, window, read, [window, &camera](const Reading& reading) {
        const CommandScope scope;
        Dialog dialog(window);
        StationWindowNameDialog(&dialog, camera);
        dialog.m_cameraIp = camera.address();
        dialog.m_opening.emplace(reading);
        dialog.m_runner = cameraRunner(camera, window);
        dialog.exec();
    });
}

void openDetection(MainFrameState* frame, CameraContext& camera)
{
    QWidget* window = frame->window;
    const std::string address = camera.address();
    runOnCamera(
        camera, window, [address] { return CDialogTpd::readCamera(address); },
        [window, &camera, address](const std::optional<Json::Value>& reading) {
            const CommandScope scope;
            CDialogTpd dialog(window);
            StationWindowNameDialog(&dialog, camera);
            dialog.m_cameraIp = address;
            dialog.m_opening.emplace(reading);
            dialog.m_runner = cameraRunner(camera, window);
            dialog.exec();
        });
}

} // namespace

bool MainFrameTalksToCamera(int id)
{
    return std::find(std::begin(CAMERA_COMMANDS), std::end(CAMERA_COMMANDS), id) !=
           std::end(CAMERA_COMMANDS);
}

void MainFrameShowCommandsBusy(MainFrameState* frame, CameraContext& camera)
{
    GUI_THREAD_ONLY();
    if (!frame)
        return;
    // The items are the window's, shared by every camera's frame. Only an item greyed here
    // is enabled again here: one greyed for another reason stays so.
    const char* const GREYED = "greyedWhileBusy";
    const bool queued = camera.commands().busy();
    for (const int id : CAMERA_COMMANDS) {
        QAction* action = MainFrameAction(frame, id);
        if (!action)
            continue;
        if (queued && action->isEnabled()) {
            action->setEnabled(false);
            action->setProperty(GREYED, true);
        } else if (!queued && action->property(GREYED).toBool()) {
            action->setEnabled(true);
            action->setProperty(GREYED, false);
        }
    }
    if (frame->cameraView)
        frame->cameraView->setCommandBusy(queued);
}

void MainFrameSetAskBeforeStop(bool ask)
{
    g_askBeforeStop = ask;
}

bool MainFrameStopConfirmed(MainFrameState* frame, const char* what)
{
    GUI_THREAD_ONLY();
    if (!g_askBeforeStop || !stationState().snapshot().cameraOnline)
        return true;
    const QString question =
        QCoreApplication::translate("MainFrameCommands",
                                    "相机 %1 正在监测中。\n%2后将停止监测和记录，确定要%2吗？")
            .arg(QString::fromStdString(cameraIp()),
                 QCoreApplication::translate("MainFrameCommands", what));
    return askYesNo(frame ? frame->window : nullptr, question, applicationTitle());
}

bool MainFrameInCommand()
{
    return g_commandDepth > 0;
}

void MainFrameOnCommand(int id)
{
    GUI_THREAD_ONLY();
    CameraContext& camera = currentCamera();
    MainFrameState* frame = camera.mainFrame;
    if (!frame)
        return;
    // The items are greyed meanwhile; a shortcut or a menu opened just before gets here too.
    if (MainFrameTalksToCamera(id) && camera.commands().busy()) {
        LOGF(LOG_MSG, "camera %s busy: command %d not started\n", camera.address().c_str(), id);
        return;
    }
    const CommandScope scope;
    if (MainFrameTalksToCamera(id))
        camera.commands().setIdleHandler([] {
            // The items come back as soon as the camera is free, not at the next refresh.
            postToGuiThread([] {
                CameraContext& open = currentCamera();
                MainFrameState* shown = open.mainFrame;
                if (shown && shown->window)
                    MainFrameShowCommandsBusy(shown, open);
            });
        });
    switch (id) {
    case CMD_CONNECT:
        connectToCamera(frame);
        break;
    case CMD_VIEW_VIDEO:
        toggleView(frame, VIEW_VIDEO, CMD_VIEW_VIDEO);
        break;
    case CMD_VIEW_CHART:
        toggleView(frame, VIEW_CHART, CMD_VIEW_CHART);
        break;
    case CMD_CHART_CURVE:
        setChartType(frame, CHART_CURVE);
        break;
    case CMD_CHART_HISTOGRAM:
        setChartType(frame, CHART_HISTOGRAM);
        break;
    case CMD_EXPOSURE:
        openExposure(frame, camera);
        break;
    case CMD_TRIGGER:
        triggerAndZero(frame, camera);
        break;
    case CMD_AUTO_TRIGGER:
        toggleTrigger(frame, camera, camera.autoTrigger, AUTO_TRIGGER_INTERVAL_S, CMD_AUTO_TRIGGER);
        break;
    case CMD_VIDEO_TRIGGER:
        toggleTrigger(frame, camera, camera.videoTrigger, 1, CMD_VIDEO_TRIGGER);
        break;
    case CMD_NETWORK:
        openSettings<CDialogNetwork>(frame, camera, &CDialogNetwork::readCamera);
        break;
    case CMD_UPLOAD:
        openSettings<CDialogUpload>(frame, camera, &CDialogUpload::readCamera);
        break;
    case CMD_REBOOT:
        reboot(frame, camera);
        break;
    case CMD_DETECTION:
        openDetection(frame, camera);
        break;
    case CMD_TARGET_ADD:
        if (frame->cameraView)
            RunAddTargetDialog(frame->cameraView, frame->window);
        break;
    case CMD_TARGET_DELETE:
        // The camera keeps its targets until they are saved.
        DeleteChosenTarget(frame->cameraView, frame->window);
        break;
    case CMD_TARGET_SAVE:
        saveTargets(frame, camera);
        break;
    case CMD_DISCONNECT:
        disconnectCamera(frame);
        break;
    case CMD_EXIT:
        exitProgram(frame);
        break;
    case CMD_ABOUT:
        showAbout(frame);
        break;
    case CMD_ALARM_LIMITS: {
        size_t targets = 0;
        if (frame->cameraView) {
            HLockGuard guard(*frame->cameraView);
            targets = static_cast<size_t>(std::max(0, frame->cameraView->m_targetCount));
        }
        RunAlarmLimitsDialog(frame->window, targets);
        break;
    }
    case CMD_ALARM_LIST:
        ShowAlarmList(frame->window);
        break;
    case CMD_EXPORT_CSV: {
        const History* history = g_history.load();
        RunCsvExport(frame->window, history ? history->journalPath() : dataPath(HISTORY_FILE));
        break;
    }
    case CMD_HISTORY_CHART:
        openHistoryChart(frame);
        break;
    case CMD_REPORT: {
        const History* history = g_history.load();
        RunReportDialog(frame->window, history ? history->journalPath() : dataPath(HISTORY_FILE));
        break;
    }
    default:
        break;
    }
    if (MainFrameTalksToCamera(id))
        MainFrameShowCommandsBusy(frame, camera);
}
