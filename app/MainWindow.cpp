#include "app/MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QTimer>

#include "alarms/AlarmCenter.h"
#include "app/CAlarmList.h"
#include "app/MainFrame.h"
#include "app/StationStatusBar.h"
#include "app/StatusProbe.h"
#include "app/WindowPlacement.h"
#include "chart/ChartChildView.h"
#include "history/JournalCounts.h"
#include "liveview/CameraView.h"
#include "platform/ui/ViewWindow.h"
#include "records/RecordFiles.h"
#include "runtime/CameraContext.h"
#include "runtime/DataDir.h"
#include "runtime/HLog.h"
#include "runtime/StationState.h"

namespace {

constexpr int STATUS_REFRESH_MS = 500;
constexpr int KEEP_PLACEMENT_MS = 1000;

// The client area under the views: black wherever no view covers it.
class ClientArea final : public QWidget {
public:
    explicit ClientArea(MainWindow* window) : QWidget(window), m_window(window)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (m_window->frame()->font)
            painter.setFont(*m_window->frame()->font);
        painter.setBackgroundMode(Qt::TransparentMode);
        painter.setPen(Qt::black);
        painter.setBrush(Qt::black);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }

    void resizeEvent(QResizeEvent*) override
    {
        // Sizes set while the window is being built wait for the views to exist.
        if (m_window->frame()->window == m_window)
            MainFrameLayout(m_window->frame());
    }

private:
    MainWindow* m_window;
};

} // namespace

MainWindow::MainWindow(MainFrameState* frame) : m_frame(frame)
{
    setAttribute(Qt::WA_DeleteOnClose);
    m_client = new ClientArea(this);
    setCentralWidget(m_client);
    // Below the client area: the views split what is left above it.
    m_statusBar = new StationStatusBar(this);
    setStatusBar(m_statusBar);
    MainFrameBuildMenus(this);
    // A menu opened while its camera's commands run shows their items greyed at once.
    for (QMenu* menu : {m_frame->menuControl, m_frame->menuTargets})
        connect(menu, &QMenu::aboutToShow, this, [this] {
            if (m_frame->window == this)
                MainFrameShowCommandsBusy(m_frame, currentCamera());
        });
    const std::string records =
        QDir(QString::fromStdString(recordFolderPath())).absolutePath().toStdString();
    stationState().setRecordFolder(records);
    const History* history = g_history.load();
    m_probe = std::make_unique<StatusProbe>(
        records, history ? history->journalPath() : std::string(), cameraIp(),
        utcIsoFromWall(stationState().snapshot().startedAt));
    m_keepPlacement = new QTimer(this);
    m_keepPlacement->setSingleShot(true);
    m_keepPlacement->setInterval(KEEP_PLACEMENT_MS);
    connect(m_keepPlacement, &QTimer::timeout, this,
            [this] { keepWindowPlacement(this, windowPlacementFile()); });
    auto* refresh = new QTimer(this);
    connect(refresh, &QTimer::timeout, this, &MainWindow::refreshStatus);
    refresh->start(STATUS_REFRESH_MS);
    refreshStatus();
}

void MainWindow::refreshStatus()
{
    StationState& state = stationState();
    // The figures a disk gives come from the probe's worker: a hung mount never stops this.
    const StatusProbe::Figures figures = m_probe->figures();
    // Several cameras: each camera's own probe measures its own folder (app/StationWindow).
    if (figures.spaceKnown && !m_stationFields)
        state.setDiskSpace(figures.freeBytes, figures.totalBytes);
    StationSnapshot snapshot = state.snapshot();
    // Today's records stored before this run, and this run's on top of them.
    if (figures.earlierToday && figures.day == dayText(snapshot.now))
        snapshot.records.recordsToday += static_cast<int32_t>(*figures.earlierToday);
    std::vector<StatusField> fields = statusFields(snapshot, cameraIp());
    if (const History* history = g_history.load())
        fields.push_back(historyField(history->status(), history->journalPath()));
    const AlarmCenter* alarms = currentCamera().alarms.load();
    if (alarms)
        fields.insert(fields.begin(), alarmField(alarms->alarms(), alarms->notes()));
    if (m_stationFields)
        fields = m_stationFields(std::move(fields));
    m_statusBar->setFields(fields);
    if (QLabel* label = m_statusBar->field(QStringLiteral("statusAlarm"));
        label && !label->property("opensList").toBool()) {
        label->setProperty("opensList", true);
        label->setCursor(Qt::PointingHandCursor);
        label->installEventFilter(this);
    }
    // The views draw the alarmed targets and the limits; they follow each change.
    const uint64_t generation = alarms ? alarms->generation() : 0;
    if (alarms && generation != m_alarmGeneration && m_frame->window == this) {
        m_alarmGeneration = generation;
        if (m_frame->cameraView)
            m_frame->cameraView->setAlarmedTargets(alarms->alarmedTargets(MAX_TARGETS));
        if (m_frame->chartView) {
            std::vector<ChartLimits> limits;
            for (const TargetLimits& limit : alarms->limits()) {
                const auto hundredths = [](const std::optional<double>& mm) {
                    return mm ? toHundredths(static_cast<float>(*mm)) : 0;
                };
                limits.push_back(
                    {hundredths(limit.x), hundredths(limit.y), hundredths(limit.total)});
            }
            m_frame->chartView->SetAlarmLimits(limits);
        }
    }
    if (m_frame->window == this && m_frame->cameraView) {
        if (snapshot.video.live)
            m_frame->cameraView->setNoSignal(std::nullopt);
        else
            m_frame->cameraView->setNoSignal(snapshot.video.lastFrame);
    }
    if (m_frame->window == this && m_frame->chartView)
        m_frame->chartView->RefreshStopped();
    if (m_frame->window == this)
        MainFrameShowCommandsBusy(m_frame, currentCamera());
}

MainWindow::~MainWindow()
{
    if (m_frame->window == this) {
        m_frame->window = nullptr;
        m_frame->menuBar = nullptr;
        m_frame->menuConnect = nullptr;
        m_frame->menuView = nullptr;
        m_frame->menuControl = nullptr;
        m_frame->menuTargets = nullptr;
        m_frame->menuAbout = nullptr;
        m_frame->menuChartType = nullptr;
    }
    // The window's end is the end of the cycle: the run loop sees g_quit and tears down (with
    // several cameras, g_stationQuit ends them all).
    g_quit = 1;
    g_stationQuit = 1;
    MainFrameRunEnded();
}

void MainWindow::setViewWindows(ViewWindow* video, ViewWindow* chart)
{
    m_videoWindow = video;
    m_chartWindow = chart;
}

void MainWindow::requestClose()
{
    // Dialogs of menu commands live on the command's stack, and pop-up menus run inside a
    // view's handler: the window may only go once they have all returned.
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
    else if (modal)
        modal->close();
    QWidget* popup = QApplication::activePopupWidget();
    if (popup)
        popup->close();
    if (modal || popup || MainFrameInCommand()) {
        QTimer::singleShot(10, this, &MainWindow::requestClose);
        return;
    }
    m_closeRequested = true;
    close();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // A close box clicked while a camera command runs (the busy cursor lets pending events
    // through once) waits for the command to return.
    if (MainFrameInCommand()) {
        event->ignore();
        QTimer::singleShot(10, this, &MainWindow::requestClose);
        return;
    }
    // The close box (not 退出, 断开 or the run loop, which come through requestClose) asks.
    if (!m_closeRequested &&
        !MainFrameStopConfirmed(m_frame, QT_TRANSLATE_NOOP("MainFrameCommands", "退出"))) {
        event->ignore();
        return;
    }
    keepWindowPlacement(this, windowPlacementFile());
    if (!m_screenshotPath.isEmpty()) {
        const QPixmap picture = grab();
        if (picture.save(m_screenshotPath, "PNG"))
            LOGF(LOG_MSG, "screenshot saved: %s\n", m_screenshotPath.toLocal8Bit().constData());
        else
            LOGF(LOG_ERR, "screenshot not saved: %s\n", m_screenshotPath.toLocal8Bit().constData());
    }
    event->accept();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease &&
        watched == m_statusBar->field(QStringLiteral("statusAlarm"))) {
        ShowAlarmList(this);
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::moveEvent(QMoveEvent*)
{
    if (m_frame->window == this) {
        MainFrameLayout(m_frame);
        m_keepPlacement->start();
    }
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (m_frame->window == this)
        m_keepPlacement->start();
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && m_frame->window == this)
        m_keepPlacement->start();
}
