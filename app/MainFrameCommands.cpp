// The menu commands of the main window. Everything here runs on the GUI thread; the camera
// commands and the dialogs' exchanges block it for as long as they take, as they always have.

#include "app/MainFrame.h"

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>

#include <QAction>
#include <QTimer>

#include "TorvexVersion.h"
#include "app/BusyCursor.h"
#include "app/CAlarmList.h"
#include "app/CDialogAlarmLimits.h"
#include "app/CDialogExport.h"
#include "app/MainFrameIds.h"
#include "app/MainWindow.h"
#include "chart/ChartChildView.h"
#include "config/CameraCommands.h"
#include "config/dialogs/CDialogConnection.h"
#include "config/dialogs/CDialogExposure.h"
#include "config/dialogs/CDialogNetwork.h"
#include "config/dialogs/CDialogTpd.h"
#include "config/dialogs/CDialogUpload.h"
#include "history/History.h"
#include "history/SqliteJournal.h"
#include "liveview/CDialogAddTarget.h"
#include "liveview/CameraView.h"
#include "liveview/TargetCommands.h"
#include "platform/ui/GuiThread.h"
#include "platform/ui/MessageBox.h"
#include "runtime/CameraContext.h"
#include "runtime/DataDir.h"
#include "runtime/HLock.h"
#include "runtime/HLog.h"
#include "runtime/StationState.h"

namespace {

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
    if (!MainFrameStopConfirmed(frame, "断开"))
        return;
    currentCamera().reconnect = RECONNECT_ASK;
    currentCamera().quit = 1;
}

// Closes the window as its close box does, once this command has returned.
void exitProgram(MainFrameState* frame)
{
    if (frame->window && MainFrameStopConfirmed(frame, "退出"))
        QTimer::singleShot(0, frame->window, &MainWindow::requestClose);
}

void showAbout(MainFrameState* frame)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const HLog* log = g_log;
    const std::string logFolder = log ? fs::absolute(log->folder(), error).string() : "";
    const std::string recordFolder = fs::absolute(dataPath("record"), error).string();
    const QString text =
        QStringLiteral("%1\n版本 %2\nQt %3\n\n日志文件夹: %4\n记录文件夹: %5")
            .arg(QString::fromUtf8(TORVEX_FILE_DESCRIPTION), QStringLiteral(TORVEX_VERSION_TEXT),
                 QStringLiteral(QT_VERSION_STR), QString::fromStdString(logFolder),
                 QString::fromStdString(recordFolder));
    showMessageBox(frame->window, text, QStringLiteral("关于TORVEX"));
}

bool confirmed(MainFrameState* frame, const char* question)
{
    return askYesNo(frame->window, QString::fromUtf8(question), applicationTitle());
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
    return confirmed(frame, "保存的靶标数量与相机当前的不同，图表的历史数据将被清除。\n是否继续？");
}

void triggerAndZero(MainFrameState* frame)
{
    if (!confirmed(frame, "手动抓拍/清零将清除图表的历史数据。\n是否继续？"))
        return;
    camera_trigger();
    if (frame->chartView) {
        HLockGuard guard(*frame->chartView);
        frame->chartView->ResetSeries();
    }
}

// The global and the tick keep their new value whatever the camera answers.
void toggleTrigger(MainFrameState* frame, int32_t& setting, int32_t onValue, int id)
{
    setting = setting != 0 ? 0 : onValue;
    setTick(frame, id, setting != 0);
    camera_set_trigger();
}

// Commands that talk to the camera and may keep the GUI thread for seconds.
bool talksToCamera(int id)
{
    switch (id) {
    case CMD_EXPOSURE:
    case CMD_TRIGGER:
    case CMD_AUTO_TRIGGER:
    case CMD_VIDEO_TRIGGER:
    case CMD_NETWORK:
    case CMD_UPLOAD:
    case CMD_REBOOT:
    case CMD_DETECTION:
    case CMD_TARGET_SAVE:
        return true;
    default:
        return false;
    }
}

} // namespace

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
        QStringLiteral("相机 %1 正在监测中。\n%2后将停止监测和记录，确定要%2吗？")
            .arg(QString::fromStdString(cameraIp()), QString::fromUtf8(what));
    return askYesNo(frame ? frame->window : nullptr, question, applicationTitle());
}

bool MainFrameInCommand()
{
    return g_commandDepth > 0;
}

void MainFrameOnCommand(int id)
{
    GUI_THREAD_ONLY();
    MainFrameState* frame = currentCamera().mainFrame;
    if (!frame)
        return;
    const CommandScope scope;
    std::optional<BusyCursor> busy;
    if (talksToCamera(id))
        busy.emplace(frame->window);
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
        RunExposureDialog(frame->window);
        break;
    case CMD_TRIGGER:
        triggerAndZero(frame);
        break;
    case CMD_AUTO_TRIGGER:
        toggleTrigger(frame, currentCamera().autoTrigger, AUTO_TRIGGER_INTERVAL_S,
                      CMD_AUTO_TRIGGER);
        break;
    case CMD_VIDEO_TRIGGER:
        toggleTrigger(frame, currentCamera().videoTrigger, 1, CMD_VIDEO_TRIGGER);
        break;
    case CMD_NETWORK: {
        CDialogNetwork dialog(frame->window);
        dialog.m_cameraIp = cameraIp();
        dialog.exec();
        break;
    }
    case CMD_UPLOAD: {
        CDialogUpload dialog(frame->window); // takes the camera address itself
        dialog.exec();
        break;
    }
    case CMD_REBOOT:
        if (confirmed(frame, "确定要重启相机吗？\n重启期间相机将断开连接。"))
            camera_reboot();
        break;
    case CMD_DETECTION: {
        CDialogTpd dialog(frame->window);
        dialog.m_cameraIp = cameraIp();
        dialog.exec();
        break;
    }
    case CMD_TARGET_ADD:
        if (frame->cameraView)
            RunAddTargetDialog(frame->cameraView, frame->window);
        break;
    case CMD_TARGET_DELETE:
        // The camera keeps its targets until they are saved.
        DeleteChosenTarget(frame->cameraView, frame->window);
        break;
    case CMD_TARGET_SAVE:
        if (targetSaveConfirmed(frame))
            SaveTargets(frame->cameraView);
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
    default:
        break;
    }
}
