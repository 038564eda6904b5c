/*
 * Builds and runs the several-camera station window on top of the first camera's main window. The
 * constructor gives every further camera its own frame state and a hidden view pair in the shared
 * client area. It then lays the overview over that area, adds the tab bar, a Ctrl+0 action and a
 * camera menu, and installs the station's status-bar fields. showOverview and openCamera switch
 * between the overview tiles and one camera's views, and each ends in bindCamera, which points the
 * main window, its menus and a CameraScope at one camera. m_open (-1 on the overview) decides what
 * the menus, the before-command hook and the status fields follow, while a timer feeds each
 * camera's probe figures and snapshot into its tile.
 */
#include "app/StationWindow.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QInputDialog>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>

#include "alarms/AlarmCenter.h"
#include "app/MainFrame.h"
#include "app/MainFrameIds.h"
#include "app/MainWindow.h"
#include "app/StationCamera.h"
#include "app/StationSummary.h"
#include "app/StatusProbe.h"
#include "chart/ChartChildView.h"
#include "history/History.h"
#include "history/JournalCounts.h"
#include "liveview/CameraView.h"
#include "liveview/VideoStream.h"
#include "overview/StationOverview.h"
#include "platform/ui/GuiThread.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/ViewWindow.h"
#include "runtime/CommandQueue.h"
#include "runtime/DataDir.h"
#include "runtime/HLog.h"

#include <algorithm>
#include <cstddef>

namespace {

// Period of the tile refresh timer: two refreshes a second, so an online change reaches its tile
// and the log within about half a second.
constexpr int REFRESH_MS = 500;

// Commands that work on a camera's views: on the overview they open the chosen camera first.
bool needsView(int id)
{
    switch (id) {
    case CMD_VIEW_VIDEO:
    case CMD_VIEW_CHART:
    case CMD_CHART_CURVE:
    case CMD_CHART_HISTOGRAM:
    case CMD_TARGET_ADD:
    case CMD_TARGET_DELETE:
    case CMD_TARGET_SAVE:
        return true;
    // Every other command acts on the bound camera without leaving the overview.
    default:
        return false;
    }
}

// A camera with no stream of its own falls back to the one processVideoStream returns, so setTile
// calls for all such cameras reach that same stream.
VideoStream& streamOf(CameraContext& camera)
{
    return camera.video ? *camera.video : processVideoStream();
}

// One snapshot is copied so that every field of the tile comes from the same moment.
TileStatus tileStatus(StationCamera& camera)
{
    CameraContext& context = camera.context();
    const StationSnapshot snapshot = context.state().snapshot();
    TileStatus status;
    status.name = context.name();
    status.address = context.address();
    status.online = snapshot.cameraOnline;
    status.since = snapshot.since;
    status.fps = snapshot.video.framesLastSecond;
    status.lastRecord = snapshot.records.lastRecord;
    status.busy = context.commands().busy();
    // The loop does not stop at a match, so alarmText ends up describing the last active
    // unacknowledged alarm in the list; alarmed stays false when every alarm is acknowledged or
    // cleared.
    for (const Alarm& alarm : camera.alarms().alarms()) {
        if (alarm.active() && !alarm.acknowledged()) {
            status.alarmed = true;
            status.alarmText = alarmText(alarm);
        }
    }
    return status;
}

// The camera as the operator reads it: its name and address, or the address alone.
QString shownCamera(const CameraContext& camera)
{
    // For example, name "East" with address A gives "East (A)", and an empty name gives just A.
    const std::string name = camera.name();
    const std::string address = camera.address();
    return QString::fromStdString(name.empty() ? address : name + " (" + address + ")");
}

} // namespace

StationWindow::StationWindow(MainWindow* window, std::vector<StationCamera*> cameras)
    : QObject(window), m_window(window), m_cameras(std::move(cameras))
{
    // Creates widgets and rebinds the main window, so it must run on the GUI thread.
    GUI_THREAD_ONLY();
    QWidget* client = window->clientArea();
    MainFrameState* first = window->frame();
    // Entry 0 of both view lists is the first camera's existing windows, so m_videoWindows[i] and
    // m_chartWindows[i] belong to m_cameras[i] for every i.
    m_videoWindows.emplace_back(window->videoWindow());
    m_chartWindows.emplace_back(window->chartWindow());
    // The other cameras' view pairs share the client area, hidden until their camera opens.
    const History* history = g_history.load();
    // Each record folder is resolved under the data directory and made absolute, and the state
    // keeps that path for the storage field. One probe per camera is pushed in the same order as
    // m_cameras, which refreshTiles and the status callback rely on when they index m_probes. The
    // journal path is empty without a history.
    for (StationCamera* camera : m_cameras) {
        CameraContext& context = camera->context();
        const QString folder = QString::fromStdString(dataPath(context.recordFolder()));
        const std::string absolute = QDir(folder).absolutePath().toStdString();
        context.state().setRecordFolder(absolute);
        // The folders may lie on different file systems (a disk or a mount of their own).
        m_probes.push_back(std::make_unique<StatusProbe>(
            absolute, history ? history->journalPath() : std::string(), context.address(),
            utcIsoFromWall(context.state().snapshot().startedAt)));
    }
    // Starts at 1 because camera 0 already owns the window's frame. The others copy its font,
    // window and menu pointers, so the shared menus work through whichever frame is bound. Each
    // also gets new video and chart views in the client area, created hidden.
    for (size_t i = 1; i < m_cameras.size(); ++i) {
        MainFrameState& frame = m_cameras[i]->frame();
        frame.font = first->font;
        frame.window = window;
        frame.menuBar = first->menuBar;
        frame.menuConnect = first->menuConnect;
        frame.menuView = first->menuView;
        frame.menuControl = first->menuControl;
        frame.menuTargets = first->menuTargets;
        frame.menuAbout = first->menuAbout;
        frame.menuChartType = first->menuChartType;
        frame.cameraView = new CameraView;
        m_videoWindows.emplace_back(frame.cameraView->CreateViewWindow(client, QRect()));
        frame.chartView = new CChartChildView;
        m_chartWindows.emplace_back(frame.chartView->CreateViewWindow(client, QRect()));
        showViews(static_cast<int>(i), false);
        frame.windowCreated = 1;
    }

    m_client = client;
    m_overview = new StationOverview(client);
    m_overview->setCameraCount(static_cast<int>(m_cameras.size()));
    m_overview->setGeometry(client->rect());
    // The filter keeps the overview covering the whole client area after every resize.
    client->installEventFilter(this);
    connect(m_overview, &StationOverview::cameraOpened, this,
            [this](int index) { openCamera(index); });
    // While a camera is open, moving the tile selection leaves the menus on the open camera.
    connect(m_overview, &StationOverview::currentChanged, this, [this](int index) {
        if (m_open < 0)
            bindCamera(index);
    });
    // On the overview, a view command first opens the selected tile's camera; with no tile
    // selected (currentTile below 0) camera 0 is opened.
    MainFrameSetBeforeCommand([this](int id) {
        if (m_open < 0 && needsView(id))
            openCamera(std::max(0, m_overview->currentTile()));
    });
    m_menuCamera = new QLabel(window->menuBar());
    m_menuCamera->setObjectName(QStringLiteral("menuCamera"));
    m_menuCamera->setContentsMargins(8, 0, 8, 0);
    m_menuCamera->setToolTip(
        QCoreApplication::translate("StationWindow", "菜单中的命令作用于此相机"));
    window->menuBar()->setCornerWidget(m_menuCamera, Qt::TopRightCorner);

    auto* bar = new QToolBar(window);
    bar->setObjectName(QStringLiteral("stationBar"));
    bar->setMovable(false);
    // Tab 0 is the overview and tab i+1 is camera i, the same mapping openCamera and showOverview
    // use when they set the tab back.
    m_tabs = new QTabBar(bar);
    m_tabs->setObjectName(QStringLiteral("stationTabs"));
    m_tabs->addTab(QCoreApplication::translate("StationWindow", "总览"));
    for (StationCamera* camera : m_cameras)
        m_tabs->addTab(QString::fromStdString(camera->context().label()));
    bar->addWidget(m_tabs);
    window->addToolBar(Qt::TopToolBarArea, bar);
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int tab) {
        if (tab == 0)
            showOverview();
        else
            openCamera(tab - 1);
    });
    auto* back = new QAction(QCoreApplication::translate("StationWindow", "总览"), window);
    back->setObjectName(QStringLiteral("showOverview"));
    back->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
    // Application-wide, so Ctrl+0 works even while a view window or dialog has the focus.
    back->setShortcutContext(Qt::ApplicationShortcut);
    window->addAction(back);
    connect(back, &QAction::triggered, this, [this] { showOverview(); });

    // Called with the open camera's own fields and rebuilt from every camera's current snapshot on
    // each call.
    window->setStationFields([this](std::vector<StatusField> cameraFields) {
        std::vector<CameraSummary> cameras;
        std::vector<Alarm> alarms;
        AlarmNotes notes;
        for (size_t i = 0; i < m_cameras.size(); ++i) {
            StationCamera* camera = m_cameras[i];
            CameraContext& context = camera->context();
            StationSnapshot snapshot = context.state().snapshot();
            // Today's records stored before this run, and this run's on top of them.
            const StatusProbe::Figures figures = m_probes[i]->figures();
            // The earlier count is added only when the probe's day matches the snapshot's day, so
            // after midnight yesterday's count is not carried over. For example, 40 stored earlier
            // today plus 5 this run shows 45.
            if (figures.earlierToday && figures.day == dayText(snapshot.now))
                snapshot.records.recordsToday += static_cast<int32_t>(*figures.earlierToday);
            cameras.push_back({context.name(), context.address(), snapshot});
            for (Alarm& alarm : camera->alarms().alarms())
                alarms.push_back(std::move(alarm));
            const AlarmNotes own = camera->alarms().notes();
            // Merged notes: limits pending if any camera has them pending, the first non-empty
            // command failure in camera order, and the unlisted counts summed.
            notes.limitsPending = notes.limitsPending || own.limitsPending;
            if (notes.commandFailure.empty())
                notes.commandFailure = own.commandFailure;
            notes.unlisted += own.unlisted;
        }
        const History* history = g_history.load();
        // Without a history, stationSummaryFields gets a null status and an empty journal path.
        const HistoryStatus status = history ? history->status() : HistoryStatus{};
        std::vector<StatusField> fields =
            stationSummaryFields(cameras, alarms, notes, history ? &status : nullptr,
                                 history ? history->journalPath() : std::string());
        // The open camera's own video, command and camera fields after the station's; hidden
        // while the overview is shown (the bar keeps a field until told otherwise).
        for (StatusField& field : cameraFields) {
            // The open camera's own camera field is renamed before the name check, so it is not
            // dropped as a duplicate of a station field named "statusCamera". Any other field
            // whose name the station list already has is skipped.
            if (field.name == "statusCamera")
                field.name = "statusOpenCamera";
            const bool shared =
                std::any_of(fields.begin(), fields.end(),
                            [&](const StatusField& f) { return f.name == field.name; });
            if (shared)
                continue;
            // Visible only while a camera is open; a field already hidden stays hidden.
            field.visible = field.visible && m_open >= 0;
            fields.push_back(std::move(field));
        }
        return fields;
    });
    window->setWindowTitle(
        QCoreApplication::translate("StationWindow", "TORVEX v1.02 - 站点 (%1 台相机)")
            .arg(m_cameras.size()));

    buildCameraMenu();
    auto* refresh = new QTimer(this);
    connect(refresh, &QTimer::timeout, this, &StationWindow::refreshTiles);
    refresh->start(REFRESH_MS);
    // refreshTiles runs once at once, so the tiles are filled before the first timer tick.
    showOverview();
    refreshTiles();
}

StationWindow::~StationWindow()
{
    // Clears the before-command hook so no command calls into this object after it is gone, and
    // detaches every stream from its tile.
    MainFrameSetBeforeCommand({});
    for (StationCamera* camera : m_cameras) {
        streamOf(camera->context()).setTile(nullptr);
        // The window is going (this is its child): the cycles must not reach it any more.
        camera->frame().window = nullptr;
    }
}

void StationWindow::showViews(int index, bool shown)
{
    const auto at = static_cast<size_t>(index);
    // QPointer::data() is null once a view window has been destroyed, and those are skipped.
    for (ViewWindow* view : {m_videoWindows[at].data(), m_chartWindows[at].data()})
        if (view)
            view->setVisible(shown);
}

void StationWindow::showOverview()
{
    GUI_THREAD_ONLY();
    for (size_t i = 0; i < m_cameras.size(); ++i) {
        showViews(static_cast<int>(i), false);
        // On the overview every camera's stream draws into its own tile.
        streamOf(m_cameras[i]->context()).setTile(m_overview->tileSurface(static_cast<int>(i)));
    }
    m_overview->show();
    m_overview->raise();
    m_overview->setFocus();
    // setCurrentTile runs while m_open still names the open camera, so the currentChanged handler
    // does not bind. The explicit bindCamera after m_open is reset then binds once, to that
    // camera's tile.
    if (m_open >= 0)
        m_overview->setCurrentTile(m_open);
    m_open = -1;
    bindCamera(std::max(0, m_overview->currentTile()));
    // Signals are blocked so that selecting tab 0 does not call showOverview again through
    // currentChanged.
    const QSignalBlocker quiet(m_tabs);
    m_tabs->setCurrentIndex(0);
}

void StationWindow::openCamera(int index)
{
    GUI_THREAD_ONLY();
    // Out-of-range indices are ignored.
    if (index < 0 || index >= static_cast<int>(m_cameras.size()))
        return;
    StationCamera& camera = *m_cameras[static_cast<size_t>(index)];
    m_overview->hide();
    for (size_t i = 0; i < m_cameras.size(); ++i) {
        if (static_cast<int>(i) != index)
            showViews(static_cast<int>(i), false);
        // Every stream is detached from its tile, the opened one included, because an open camera
        // draws into its view rather than its tile.
        streamOf(m_cameras[i]->context()).setTile(nullptr);
    }
    bindCamera(index);
    showViews(index, true);
    MainFrameLayout(&camera.frame());
    // m_open is set only after binding and layout, so the currentChanged handler sees the overview
    // state until the switch is complete.
    m_open = index;
    const QSignalBlocker quiet(m_tabs);
    m_tabs->setCurrentIndex(index + 1);
    LOGF(LOG_MSG, "station: camera %s opened\n", camera.context().label().c_str());
}

void StationWindow::bindCamera(int index)
{
    // at() throws on an index outside the camera list.
    StationCamera& camera = *m_cameras.at(static_cast<size_t>(index));
    // From here the menus, dialogs and status bar act on this camera.
    m_bound.reset();
    m_bound.emplace(camera.context());
    MainFrameState& frame = camera.frame();
    frame.window = m_window;
    m_window->setFrame(&frame);
    m_window->setViewWindows(m_videoWindows[static_cast<size_t>(index)],
                             m_chartWindows[static_cast<size_t>(index)]);
    // Checkable menu actions are set from this camera's triggers and view flags, so the shared
    // menus show its settings. Ids with no action in this frame are skipped.
    for (const auto& [id, on] : {std::pair{CMD_AUTO_TRIGGER, camera.context().autoTrigger != 0},
                                 std::pair{CMD_VIDEO_TRIGGER, camera.context().videoTrigger != 0},
                                 std::pair{CMD_VIEW_VIDEO, (frame.viewFlags & VIEW_VIDEO) != 0},
                                 std::pair{CMD_VIEW_CHART, (frame.viewFlags & VIEW_CHART) != 0}})
        if (QAction* action = MainFrameAction(&frame, id))
            action->setChecked(on);
    m_menuCamera->setText(QCoreApplication::translate("StationWindow", "当前相机: %1")
                              .arg(shownCamera(camera.context())));
    // The menu bar lays its corner out again only when the corner is shown or hidden.
    m_menuCamera->hide();
    m_menuCamera->show();
    MainFrameShowCommandsBusy(&frame, camera.context());
}

void StationWindow::refreshTiles()
{
    // Only newly added entries get -1, the marker for a camera not seen yet.
    m_online.resize(m_cameras.size(), -1);
    for (size_t i = 0; i < m_cameras.size(); ++i) {
        const StatusProbe::Figures space = m_probes[i]->figures();
        // Disk space is updated only when the probe knows it; otherwise the state keeps its last
        // figures.
        if (space.spaceKnown)
            m_cameras[i]->context().state().setDiskSpace(space.freeBytes, space.totalBytes);
        const TileStatus status = tileStatus(*m_cameras[i]);
        m_overview->setTileStatus(static_cast<int>(i), status);
        // The first look says nothing: every camera starts offline.
        const int online = status.online ? 1 : 0;
        // A line is logged only for a change after the first look. For example, 0 then 1 logs
        // "online", while -1 then 0 logs nothing.
        if (m_online[i] >= 0 && online != m_online[i])
            LOGF(LOG_MSG, "station: camera %s (%s) %s\n", m_cameras[i]->context().label().c_str(),
                 status.address.c_str(), online ? "online" : "offline");
        m_online[i] = online;
    }
}

void StationWindow::buildCameraMenu()
{
    QMenuBar* bar = m_window->menuBar();
    auto* menu = new QMenu(QCoreApplication::translate("StationWindow", "相机(&M)"), bar);
    menu->setObjectName(QStringLiteral("menuCameras"));
    const QList<QAction*> menus = bar->actions();
    // The new menu goes before the bar's second menu, so it becomes the second; with one menu or
    // none it is appended at the end.
    bar->insertMenu(menus.size() > 1 ? menus.at(1) : nullptr, menu);
    const auto add = [this, menu](const char* text, const char* name,
                                  void (StationWindow::*run)()) {
        // The texts are marked with QT_TRANSLATE_NOOP and translated here in the same
        // "StationWindow" context.
        QAction* action = menu->addAction(QCoreApplication::translate("StationWindow", text));
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this, run);
    };
    add(QT_TRANSLATE_NOOP("StationWindow", "添加相机(&A)…"), "cameraAdd",
        &StationWindow::addCamera);
    add(QT_TRANSLATE_NOOP("StationWindow", "移除相机(&R)"), "cameraRemove",
        &StationWindow::removeCamera);
    add(QT_TRANSLATE_NOOP("StationWindow", "重命名(&N)…"), "cameraRename",
        &StationWindow::renameCamera);
}

int StationWindow::chosenCamera() const
{
    // With no tile selected this is camera 0.
    return m_open >= 0 ? m_open : std::max(0, m_overview->currentTile());
}

std::vector<CameraEntry> StationWindow::runningList() const
{
    std::vector<CameraEntry> list;
    for (StationCamera* camera : m_cameras)
        list.push_back({camera->context().name(), camera->context().address()});
    return list;
}

void StationWindow::saveList(const std::vector<CameraEntry>& list, const std::string& change)
{
    // The list is checked, then written to the cameras file in the data directory. A failure at
    // either step shows its message, logs nothing and leaves the running station unchanged.
    // Success only takes effect at the next start.
    if (const std::string error = checkStationCameras(list); !error.empty()) {
        showMessageBox(m_window, QString::fromStdString(error), applicationTitle());
        return;
    }
    if (!saveStationCameras(dataPath(CAMERAS_FILE), list)) {
        showMessageBox(m_window, QCoreApplication::translate("StationWindow", "相机列表无法保存"),
                       applicationTitle());
        return;
    }
    LOGF(LOG_MSG, "camera list saved (%s), %zu cameras from the next start\n", change.c_str(),
         list.size());
    showMessageBox(m_window,
                   QCoreApplication::translate(
                       "StationWindow", "相机列表已保存，下次启动时生效（命令行给出的相机优先）。"),
                   applicationTitle());
}

void StationWindow::addCamera()
{
    bool ok = false;
    const QString text =
        QInputDialog::getText(m_window, QCoreApplication::translate("StationWindow", "添加相机"),
                              QCoreApplication::translate("StationWindow", "地址，或 名称=地址:"),
                              QLineEdit::Normal, QString(), &ok);
    // Cancelling or entering only blanks does nothing.
    if (!ok || text.trimmed().isEmpty())
        return;
    std::string error;
    const CameraEntry entry = parseCameraArgument(text.toStdString(), error);
    if (!error.empty()) {
        showMessageBox(m_window, QString::fromStdString(error), applicationTitle());
        return;
    }
    // The new entry is added to the list as it runs now, not to the file's contents.
    std::vector<CameraEntry> list = runningList();
    list.push_back(entry);
    saveList(list, "added " + entry.address);
}

void StationWindow::removeCamera()
{
    std::vector<CameraEntry> list = runningList();
    const auto index = static_cast<size_t>(chosenCamera());
    // at() throws when the chosen index is outside the list. The entry is copied because the erase
    // below would invalidate a reference to it.
    const CameraEntry gone = list.at(index);
    const QString question =
        QCoreApplication::translate("StationWindow", "从站点移除相机 %1 (%2)?")
            .arg(QString::fromStdString(gone.name), QString::fromStdString(gone.address));
    // The list is changed and saved only after the operator confirms.
    if (!askYesNo(m_window, question, applicationTitle()))
        return;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    saveList(list, "removed " + gone.address);
}

void StationWindow::renameCamera()
{
    std::vector<CameraEntry> list = runningList();
    CameraEntry& entry = list.at(static_cast<size_t>(chosenCamera()));
    bool ok = false;
    const QString name =
        QInputDialog::getText(m_window, QCoreApplication::translate("StationWindow", "重命名"),
                              QCoreApplication::translate("StationWindow", "相机 %1 的名称:")
                                  .arg(QString::fromStdString(entry.address)),
                              QLineEdit::Normal, QString::fromStdString(entry.name), &ok);
    if (!ok)
        return;
    // The name is trimmed; an empty name is saved as is, and the camera is then shown by its
    // address.
    entry.name = name.trimmed().toStdString();
    saveList(list, "renamed " + entry.address);
}

bool StationWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Compared by the pointer kept at the start: while the main window is destroyed it is no
    // longer a MainWindow, and its client area may still be resized on the way.
    if (watched == m_client && event->type() == QEvent::Resize && m_overview)
        m_overview->setGeometry(m_client->rect());
    return QObject::eventFilter(watched, event);
}

void StationWindowNameDialog(QWidget* dialog, const CameraContext& camera)
{
    GUI_THREAD_ONLY();
    QWidget* owner = dialog->parentWidget();
    if (!owner)
        return;
    // StationWindow has no meta-object of its own, so findChild would match any child.
    const QObjectList& children = owner->window()->children();
    // Titles are changed only when a StationWindow is a direct child of the dialog's top-level
    // window, as the constructor makes it of the main window.
    if (std::none_of(children.begin(), children.end(), [](const QObject* child) {
            return dynamic_cast<const StationWindow*>(child) != nullptr;
        }))
        return;
    dialog->setWindowTitle(
        QStringLiteral("%1 - %2").arg(dialog->windowTitle(), shownCamera(camera)));
}

void StationWindowBuild(std::vector<StationCamera*> cameras)
{
    runOnGuiThread([&cameras] {
        // front() requires at least one camera. Nothing is built when the first camera's frame has
        // no window.
        MainFrameState& first = cameras.front()->frame();
        if (first.window)
            new StationWindow(first.window, cameras);
    });
}
