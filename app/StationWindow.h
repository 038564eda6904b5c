#pragma once

// The main window of a station of several cameras, on the GUI thread: the window the first
// camera's UI run made (app/MainFrame.h) gets a view pair (video and chart) for every camera, the
// station overview (a tile per camera) over its client area and a tab bar: "总览" and one tab
// per camera. Opening a camera (its tab, or double-click/Enter on its tile) shows today's video
// and chart layout for it and binds the GUI thread to it, so its menus, dialogs and status bar
// act on that camera; Ctrl+0 (or the "总览" tab) goes back to the overview. On the overview the
// GUI thread is bound to the selected tile's camera: the menus act on it, and the commands that
// work on a camera's views (视图, 靶标 添加/删除/保存) open its view first. The menu bar's corner
// names the camera the menus act on. While the overview
// is shown every camera's video thread draws into its tile; while a camera is open, it draws
// into that camera's view.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>

#include "platform/ui/ViewWindow.h"

#include "app/StationCameras.h"
#include "runtime/CameraContext.h"

class MainWindow;
class QLabel;
class QTabBar;
class QTimer;
class StationCamera;
class StationOverview;
class StatusProbe;

class StationWindow final : public QObject {
public:
    // window: the first camera's, already shown with its views.
    StationWindow(MainWindow* window, std::vector<StationCamera*> cameras);
    ~StationWindow() override;

    void showOverview();
    void openCamera(int index);
    // -1 while the overview is shown.
    int openIndex() const { return m_open; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshTiles();
    void buildCameraMenu();
    // The camera the 相机 menu's 移除 and 重命名 act on: the open one, else the tile last chosen.
    int chosenCamera() const;
    // The station's list as it runs now.
    std::vector<CameraEntry> runningList() const;
    void saveList(const std::vector<CameraEntry>& list, const std::string& change);
    void addCamera();
    void removeCamera();
    void renameCamera();
    void showViews(int index, bool shown);
    // Binds the GUI thread, the window's menus and its view record to a camera.
    void bindCamera(int index);

    MainWindow* m_window;
    std::vector<StationCamera*> m_cameras;
    // Each camera's video and chart windows.
    std::vector<QPointer<ViewWindow>> m_videoWindows;
    std::vector<QPointer<ViewWindow>> m_chartWindows;
    QPointer<QWidget> m_client;
    QPointer<StationOverview> m_overview;
    QTabBar* m_tabs = nullptr;
    QLabel* m_menuCamera = nullptr;
    int m_open = -1;
    // What each tile last showed of its camera being online (for the log's line per change).
    std::vector<int> m_online;
    std::optional<CameraScope> m_bound;
    // Each camera's free space (of its own record folder) and its records of today from before
    // this run, read on a worker of its own.
    std::vector<std::unique_ptr<StatusProbe>> m_probes;
};

// In a station's window a dialog about one camera names it in its title, as the menu bar's
// corner does ("曝光参数 - 北墩 (127.0.0.11)"): a dialog opened from one camera's view may show
// after the operator has moved on to another. A window of one camera keeps the title as it is.
// GUI thread.
void StationWindowNameDialog(QWidget* dialog, const CameraContext& camera);

// Run loop: builds the station window on the first camera's window (whose UI run the run loop
// started) and returns once it is there.
void StationWindowBuild(std::vector<StationCamera*> cameras);
