#pragma once

// The interactive history chart. The mouse wheel zooms about the pointer, a drag with the left
// button pans, a rectangle drawn with the right button (or with Shift and the left button)
// zooms to its times and values, a double-click returns to the chosen range; the keys + and -
// zoom, the arrows pan, Home returns. A hover shows the time and value of the nearest point.
// Every change of the span asks for a new read on the reads' worker; until it comes the last
// data is drawn on the new span, so the chart follows the mouse at once.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPoint>
#include <QWidget>

#include "historyview/HistoryPlot.h"
#include "historyview/HistoryReads.h"

class HistoryChartWidget final : public QWidget {
public:
    explicit HistoryChartWidget(HistorySource source, QWidget* parent = nullptr);
    ~HistoryChartWidget() override;

    // What to draw: camera, targets and quantity over the chosen span, which is shown anew
    // unless keepShown (other targets or another quantity over what the operator zoomed to).
    void setSeries(std::string camera, std::vector<int> targets, Quantity quantity, TimeSpan chosen,
                   bool keepShown = false);
    // Shows span (the value range automatic again) and reads it.
    void showSpan(TimeSpan span);
    // Back to the chosen span, the value range automatic.
    void returnToChosen();

    TimeSpan chosenSpan() const { return m_chosen; }
    TimeSpan shownSpan() const { return m_shown; }
    const std::string& camera() const { return m_camera; }
    const std::vector<int>& targets() const { return m_targets; }
    // The data drawn: the newest read that came, while a newer one may be under way.
    const RangeResult& data() const { return m_data; }
    bool reading() const { return m_waitingFor != 0; }
    // The mapping of the last paint (the mouse is read through it).
    const PlotMapping& mapping() const { return m_map; }
    PlotView plotView() const;
    // The colour of a target: by its place among the targets drawn, so any few chosen ones
    // differ.
    QColor colourOf(int target) const;
    // Draws the chart as shown (without the hover and the rectangle) into area of painter.
    void paintChart(QPainter& painter, const QRectF& area) const;

    // Reads the cameras and the targets of camera on the reads' worker; then runs on the GUI
    // thread.
    void askCatalogue(std::string camera, std::function<void(HistoryCatalogue)> then);
    // Called on the GUI thread whenever a read was taken in (tests wait on it).
    std::function<void()> onRead;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // Shows span keeping the value range as it is, and reads it.
    void moveTo(TimeSpan span);
    void requestRead();
    void takeRead(uint64_t id, RangeResult result);
    // The mapping for the widget as it is now (before a paint has happened too).
    PlotMapping currentMapping() const;
    void drawHover(QPainter& painter) const;

    std::string m_camera;
    std::vector<int> m_targets;
    Quantity m_quantity = Quantity::Total;
    TimeSpan m_chosen;
    TimeSpan m_shown;
    std::optional<ValueRange> m_fixedValues; // set by a rectangle; else automatic

    RangeResult m_data;
    uint64_t m_waitingFor = 0; // the read asked for last, 0 once it came
    uint64_t m_askedAtMs = 0;  // when it was asked for (steady clock)
    uint64_t m_tookInAtMs = 0; // when it came; 0 once its first paint was logged
    PlotMapping m_map;

    enum class Drag { None, Pan, Rectangle };
    Drag m_drag = Drag::None;
    QPoint m_pressAt;
    QPoint m_dragTo;
    PlotMapping m_pressMap;
    std::optional<NearestPoint> m_hover;

    std::function<void(HistoryCatalogue)> m_catalogueThen;
    // Last: its worker delivers into the members above, and is joined before they go.
    std::unique_ptr<HistoryReads> m_reads;
};
