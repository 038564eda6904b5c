#pragma once

// The main window: a menu bar over a black client area that holds the two view windows.

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

#include "app/StatusFields.h"
#include "platform/ui/ViewWindow.h"
#include "runtime/RunState.h"

class QCloseEvent;
class StationStatusBar;
class StatusProbe;
class QMoveEvent;
class QResizeEvent;
class QTimer;

class MainWindow final : public QMainWindow {
public:
    explicit MainWindow(MainFrameState* frame);
    ~MainWindow() override;

    MainFrameState* frame() const { return m_frame; }
    // Several cameras: the window shows (and its menus act on) the views of frame from now on.
    void setFrame(MainFrameState* frame) { m_frame = frame; }
    // Several cameras: the fields the status bar shows, made from those of the camera the GUI
    // thread is bound to (the station's summary, and that camera's details while it is open).
    using StationFields = std::function<std::vector<StatusField>(std::vector<StatusField>)>;
    void setStationFields(StationFields fields) { m_stationFields = std::move(fields); }
    // The client area the views share; its paint is the frame's black background.
    QWidget* clientArea() const { return m_client; }

    void setViewWindows(ViewWindow* video, ViewWindow* chart);
    ViewWindow* videoWindow() const { return m_videoWindow; }
    ViewWindow* chartWindow() const { return m_chartWindow; }

    // Closes the window as its close box does. A modal dialog still open on it is cancelled
    // first, so the window never dies under a running dialog.
    void requestClose();

    StationStatusBar* stationStatusBar() const { return m_statusBar; }
    // Reads the station state into the status bar and the camera view's "no signal" mark;
    // a timer calls it twice a second.
    void refreshStatus();

    // Where the picture of the window is saved just before it closes (empty: nowhere).
    void setScreenshotPath(const QString& path) { m_screenshotPath = path; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    // A click on the status bar's alarm field opens the alarm list.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MainFrameState* m_frame;
    QWidget* m_client;
    QPointer<ViewWindow> m_videoWindow;
    QPointer<ViewWindow> m_chartWindow;
    QString m_screenshotPath;
    StationStatusBar* m_statusBar;
    std::unique_ptr<StatusProbe> m_probe;
    // Keeps the placement a moment after it last changed: a station often ends by a power cut,
    // not by closing its window.
    QTimer* m_keepPlacement;
    uint64_t m_alarmGeneration = UINT64_MAX;
    bool m_closeRequested = false; // a close by requestClose, not by the close box
    StationFields m_stationFields;
};
