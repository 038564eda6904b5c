#pragma once

// The displacement chart: the lower view of the main window. It plots the history of one
// target at a time, X on top and Y below, as a curve or as one bar per sample.

#include <atomic>
#include <functional>
#include <vector>

#include <QFont>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <json/json.h>

#include "chart/ChartBackdrop.h"
#include "chart/ChartLabels.h"
#include "chart/ChartModel.h"
#include "platform/ui/ViewSurface.h"
#include "platform/ui/ViewWindow.h"
#include "runtime/HLock.h"

class QMenu;
class QPainter;
class QWidget;
class WindowDC;

// The HLock base guards the data of the ChartModel base (see ChartModel for the exceptions).
class CChartChildView final : public HLock, public ViewHandler, public ChartModel {
public:
    // GUI thread (the label font is made here).
    CChartChildView();
    ~CChartChildView() override;

    // GUI thread; creates the view's window as a visible child of parent.
    ViewWindow* CreateViewWindow(QWidget* parent, const QRect& rect);
    // GUI thread; harmless when the window is already gone.
    void DestroyViewWindow();
    bool hasWindow() const;

    // Record server thread: takes the record's samples (takes the lock itself), then asks the
    // window, if there is one, to paint. The chart is drawn by that paint, straight into the
    // window: records that come faster than the window paints are drawn once together.
    void UpdateTargets(const Json::Value& record);

    // Draws the whole view into dc (any thread); takes the lock while it reads the history.
    void DrawChart(WindowDC& dc);
    // The same drawing onto any painter of the given client size (the window, an image).
    void DrawChart(QPainter& painter, const QSize& size);

    // Fills menu with the context menu for the current state; each command's identifier is
    // its action's data().
    void FillContextMenu(QMenu& menu);
    // Applies a chosen context menu command under the lock and asks the window to paint.
    void OnMenuCommand(int command);

    const ViewSurfacePtr& surface() const { return m_surface; }
    // The picture of the frames, grids and captions each drawing starts from.
    const ChartBackdrop& backdrop() const { return m_backdrop; }
    // Off: the fixed elements and the texts are drawn afresh each time, as the picture and the
    // kept layouts are made.
    void setCachedDrawing(bool cached);

    // GUI thread: the alarm limits by target (millimetres, 0: none), drawn as dashed lines of
    // the shown target with its samples past them in red. Repaints when they changed.
    void SetAlarmLimits(const std::vector<ChartLimits>& limits);

    // GUI thread, from a timer: repaints when the "stopped" note of the label column would
    // appear or go (no record arrives to redraw the chart when they stop).
    void RefreshStopped();
    // True when the note as drawn last differs from what the clock says now.
    bool StoppedChanged();
    // The clock the "stopped" note is judged by; tests replace it. Empty: the local wall clock.
    void setClock(std::function<WallMs()> clock) { m_clock = std::move(clock); }

    void onContextMenu(QContextMenuEvent* event) override;
    void onWheel(QWheelEvent* event) override;
    bool paintsInto() const override { return true; }
    void onPaintInto(QPainter& painter, const QSize& size) override;
    void onWindowDestroyed() override;

private:
    // Gap marks, the times of the window's edges and the "stopped" note.
    void drawTimes(QPainter& painter, const ChartGeometry& g,
                   const std::vector<ChartSample>& visible,
                   const std::function<int(int)>& columnOf);

    ViewSurfacePtr m_surface;
    QPointer<ViewWindow> m_window;
    QFont m_labelFont;
    // What the drawing keeps from one paint to the next. Each has a mutex of its own, taken
    // only while the view's lock is not held.
    ChartBackdrop m_backdrop;
    ChartLabels m_labels; // the times and the "stopped" note

    std::function<WallMs()> m_clock;
    std::atomic<bool> m_stoppedShown{false};
};
