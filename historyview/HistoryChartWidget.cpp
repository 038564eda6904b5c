/*
 * Keeps a shown time span and a value range for one camera's targets and turns each wheel, drag,
 * key or resize into a new span, which moveTo clamps, draws at once from the data in hand and
 * sends to HistoryReads as a numbered read. The reads' worker answers through callbacks posted
 * back to the widget, and takeRead accepts only the answer to the newest request (m_waitingFor).
 * paintEvent draws the plot, then stores the mapping in m_map, which the hover box is placed
 * against. During a pan, each move is worked out from the mapping saved at the press.
 */
#include "historyview/HistoryChartWidget.h"

#include <algorithm>
#include <cmath>

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include "historyview/PlotTicks.h"
#include "platform/Clock.h"
#include "platform/ui/GuiThread.h"
#include "runtime/HLog.h"

namespace {

// One notch of the wheel zooms by this factor; shorter steps (a touchpad) by their share.
constexpr double WHEEL_ZOOM = 0.8;
// A drag shorter than this (pixels) is a click, a rectangle thinner than this keeps its values.
constexpr int CLICK_SLOP = 4;
// How far the hover looks for a point, in pixels either side.
constexpr double HOVER_REACH = 24;

} // namespace

HistoryChartWidget::HistoryChartWidget(HistorySource source, QWidget* parent) : QWidget(parent)
{
    // Tracking delivers moves without a button held, which the hover needs; strong focus lets the
    // keys reach keyPressEvent.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(320, 200);
    // paintHistoryPlot is given the whole rect(), so nothing behind the widget needs painting
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_reads = std::make_unique<HistoryReads>(
        std::move(source),
        [this](uint64_t id, RangeResult result) {
            // The worker's results are posted to the widget rather than handled on the worker's
            // thread, because takeRead checks that it runs on the GUI thread.
            postToObject(
                this, [this, id, r = std::move(result)]() mutable { takeRead(id, std::move(r)); });
        },
        [this](HistoryCatalogue catalogue) {
            postToObject(this, [this, c = std::move(catalogue)]() mutable {
                // Only the latest callback is kept, so a catalogue asked for earlier but arriving
                // late is handed to the newest callback.
                if (m_catalogueThen)
                    m_catalogueThen(std::move(c));
            });
        });
}

HistoryChartWidget::~HistoryChartWidget()
{
    // Joins the worker while every member it delivers into still exists.
    m_reads.reset();
}

void HistoryChartWidget::setSeries(std::string camera, std::vector<int> targets, Quantity quantity,
                                   TimeSpan chosen, bool keepShown)
{
    GUI_THREAD_ONLY();
    m_camera = std::move(camera);
    m_targets = std::move(targets);
    m_quantity = quantity;
    m_chosen = chosen;
    // Data of other series must not be drawn as these.
    m_data = RangeResult{};
    m_hover.reset();
    // Only a span of nonzero length is kept; moveTo keeps any fixed value range, while showSpan
    // makes it automatic again.
    if (keepShown && m_shown.length() > 0)
        moveTo(m_shown);
    else
        showSpan(chosen);
}

void HistoryChartWidget::showSpan(TimeSpan span)
{
    m_fixedValues.reset();
    moveTo(span);
}

void HistoryChartWidget::returnToChosen()
{
    showSpan(m_chosen);
}

void HistoryChartWidget::moveTo(TimeSpan span)
{
    // The middle of the asked span goes with it, for example 50 for a span from 0 to 100, as the
    // point clampedSpan works about.
    m_shown = clampedSpan(span, span.from + span.length() / 2);
    m_hover.reset();
    requestRead();
    update();
}

void HistoryChartWidget::requestRead()
{
    GUI_THREAD_ONLY();
    // With nothing to read, any pending answer is disowned and the chart is emptied instead of
    // asking the worker.
    if (m_camera.empty() || m_targets.empty()) {
        m_waitingFor = 0;
        m_data = RangeResult{};
        return;
    }
    RangeQuery query;
    query.camera = m_camera;
    query.targets = m_targets;
    query.quantity = m_quantity;
    query.from = m_shown.from;
    query.to = m_shown.to;
    // The read is sized to the plot's width in pixels, at least 1 even when the widget has no
    // width yet.
    query.pixels = std::max(1, static_cast<int>(currentMapping().width()));
    m_waitingFor = m_reads->request(std::move(query));
    m_askedAtMs = platform::tickCountMs();
}

void HistoryChartWidget::takeRead(uint64_t id, RangeResult result)
{
    GUI_THREAD_ONLY();
    // A read that finished just as a newer one was asked for.
    if (id != m_waitingFor)
        return;
    m_waitingFor = 0;
    m_data = std::move(result);
    // Marks the result for paintEvent's timing line, which is written once for it.
    m_tookInAtMs = platform::tickCountMs();
    // The hovered point indexes into the old data, so it is cleared with it.
    m_hover.reset();
    update();
    if (onRead)
        onRead();
}

void HistoryChartWidget::askCatalogue(std::string camera,
                                      std::function<void(HistoryCatalogue)> then)
{
    m_catalogueThen = std::move(then);
    m_reads->requestCatalogue(std::move(camera));
}

PlotView HistoryChartWidget::plotView() const
{
    PlotView view;
    view.from = m_shown.from;
    view.to = m_shown.to;
    view.quantity = m_quantity;
    if (m_fixedValues) {
        view.autoValues = false;
        view.values = *m_fixedValues;
    }
    for (const RangeSeries& series : m_data.series)
        view.colours.push_back(colourOf(series.target));
    return view;
}

QColor HistoryChartWidget::colourOf(int target) const
{
    const auto at = std::find(m_targets.begin(), m_targets.end(), target);
    // A target not in m_targets gets the index m_targets.size(), the next colour after those
    // drawn.
    return historySeriesColour(static_cast<int>(at - m_targets.begin()));
}

PlotMapping HistoryChartWidget::currentMapping() const
{
    // The widget as the device, as its paint has it.
    return historyPlotMapping(font(), this, QRectF(rect()), m_data, plotView());
}

void HistoryChartWidget::paintChart(QPainter& painter, const QRectF& area) const
{
    paintHistoryPlot(painter, area, m_data, plotView());
}

void HistoryChartWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    const PlotView view = plotView();
    paintHistoryPlot(painter, QRectF(rect()), m_data, view);
    // Stored after painting so that drawHover, called below, and later mouse events read the
    // mapping of what is on screen.
    m_map = currentMapping();

    if (m_waitingFor != 0) {
        painter.setPen(QColor(150, 150, 150));
        painter.drawText(QRectF(m_map.left() + 6, m_map.top() + 4, 200, 40),
                         Qt::AlignLeft | Qt::AlignTop,
                         QCoreApplication::translate("HistoryChartWidget", "读取中…"));
    }
    if (m_drag == Drag::Rectangle) {
        painter.setPen(QPen(QColor(60, 60, 60), 1, Qt::DashLine));
        painter.setBrush(QColor(60, 60, 60, 30));
        painter.drawRect(QRect(m_pressAt, m_dragTo).normalized());
    }
    drawHover(painter);
    if (m_tookInAtMs != 0) {
        // How long a change of the span takes to reach the screen, for the operator's log.
        size_t points = 0;
        for (const RangeSeries& series : m_data.series)
            points += series.points.size();
        LOGF(LOG_DBG,
             "history chart: %zu points of %zu targets read in %llu ms, drawn %llu ms after the "
             "ask\n",
             points, m_data.series.size(),
             static_cast<unsigned long long>(m_tookInAtMs - m_askedAtMs),
             static_cast<unsigned long long>(platform::tickCountMs() - m_askedAtMs));
        m_tookInAtMs = 0;
    }
}

void HistoryChartWidget::drawHover(QPainter& painter) const
{
    // The index is checked against the current data, so a hover left over from other data draws
    // nothing.
    if (!m_hover || static_cast<size_t>(m_hover->series) >= m_data.series.size())
        return;
    const RangeSeries& series = m_data.series[static_cast<size_t>(m_hover->series)];
    const RangePoint& p = m_hover->point;
    const QColor colour = colourOf(series.target);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(colour, 2));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(m_hover->x, m_hover->y), 4, 4);

    QString text = QCoreApplication::translate("HistoryChartWidget", "靶标[%1]  %2")
                       .arg(series.target)
                       .arg(QString::fromStdString(secondText(p.at)));
    if (series.resolution == Resolution::Raw)
        text += QStringLiteral("\n%1 mm").arg(p.last, 0, 'f', 3);
    else
        text += QCoreApplication::translate("HistoryChartWidget",
                                            " 起 %1\n均值 %2 mm  最小 %3  最大 %4  (%5 次)")
                    .arg(series.resolution == Resolution::Minute
                             ? QCoreApplication::translate("HistoryChartWidget", "1 分钟")
                             : QCoreApplication::translate("HistoryChartWidget", "1 小时"))
                    .arg(p.mean, 0, 'f', 3)
                    .arg(p.min, 0, 'f', 3)
                    .arg(p.max, 0, 'f', 3)
                    .arg(p.count);
    const QFontMetricsF metrics(painter.font(), painter.device());
    QRectF box = metrics.boundingRect(QRectF(0, 0, 1000, 200), Qt::AlignLeft, text);
    box.adjust(-6, -4, 6, 4);
    // Beside the point, kept inside the plot.
    double x = m_hover->x + 12, y = m_hover->y - box.height() - 8;
    if (x + box.width() > m_map.right())
        x = m_hover->x - 12 - box.width();
    if (y < m_map.top())
        y = m_hover->y + 12;
    box.moveTo(std::max(m_map.left(), x), std::min(y, m_map.bottom() - box.height()));
    painter.setPen(QColor(120, 120, 120));
    painter.setBrush(QColor(255, 255, 240, 235));
    painter.drawRect(box);
    painter.setPen(QColor(30, 30, 30));
    painter.drawText(box.adjusted(6, 4, -6, -4), Qt::AlignLeft, text);
}

void HistoryChartWidget::resizeEvent(QResizeEvent*)
{
    // The number of points worth reading follows the plot's width.
    if (!m_camera.empty())
        requestRead();
}

void HistoryChartWidget::wheelEvent(QWheelEvent* event)
{
    // 120 angle units are one notch, so a touchpad step of 60 gives 0.5 notch and a factor of
    // 0.8^0.5, about 0.894; a notch the other way gives 1.25.
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0)
        return;
    const PlotMapping map = currentMapping();
    moveTo(map.zoomedAbout(event->position().x(), std::pow(WHEEL_ZOOM, notches)));
    event->accept();
}

void HistoryChartWidget::mousePressEvent(QMouseEvent* event)
{
    // The right button, or Shift with the left, draws a rectangle; the left alone pans; other
    // buttons are ignored.
    const bool rectangle =
        event->button() == Qt::RightButton ||
        (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier));
    if (!rectangle && event->button() != Qt::LeftButton)
        return;
    m_drag = rectangle ? Drag::Rectangle : Drag::Pan;
    m_pressAt = m_dragTo = event->position().toPoint();
    // Saved so that every move of this drag is mapped through the span as it was at the press, not
    // through the span the pan has already moved.
    m_pressMap = currentMapping();
    m_hover.reset();
    if (m_drag == Drag::Pan)
        setCursor(Qt::ClosedHandCursor);
    update();
}

void HistoryChartWidget::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    switch (m_drag) {
    case Drag::Pan:
        m_dragTo = at;
        // The whole offset since the press is applied to the press mapping each time, so the pan
        // does not add up per-event rounding.
        moveTo(m_pressMap.pannedBy(at.x() - m_pressAt.x()));
        return;
    case Drag::Rectangle:
        m_dragTo = at;
        update();
        return;
    case Drag::None:
        break;
    }
    const PlotMapping map = currentMapping();
    std::optional<NearestPoint> hover;
    if (map.contains(at.x(), at.y()))
        hover = nearestPoint(map, m_data, at.x(), at.y(), HOVER_REACH);
    // Only a change of series or of the point's time repaints; moving near the same point does
    // not.
    const bool changed =
        hover.has_value() != m_hover.has_value() ||
        (hover && (hover->series != m_hover->series || hover->point.at != m_hover->point.at));
    m_hover = hover;
    if (changed)
        update();
}

void HistoryChartWidget::mouseReleaseEvent(QMouseEvent* event)
{
    const Drag drag = m_drag;
    m_drag = Drag::None;
    unsetCursor();
    // A pan ends with a repaint only, since each move already read its span.
    if (drag != Drag::Rectangle) {
        update();
        return;
    }
    const QPoint to = event->position().toPoint();
    const QRect r = QRect(m_pressAt, to).normalized();
    // A rectangle narrower than 4 px counts as a click and changes nothing; one that is wide but
    // shorter than 4 px, say 200 by 2, changes the times and keeps the value range.
    if (r.width() < CLICK_SLOP) {
        update();
        return;
    }
    if (r.height() >= CLICK_SLOP)
        m_fixedValues = m_pressMap.valuesBetween(r.top(), r.bottom());
    moveTo(m_pressMap.spanBetween(r.left(), r.right()));
}

void HistoryChartWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        returnToChosen();
}

void HistoryChartWidget::keyPressEvent(QKeyEvent* event)
{
    const PlotMapping map = currentMapping();
    const double middle = map.left() + map.width() / 2;
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        moveTo(map.zoomedAbout(middle, WHEEL_ZOOM));
        break;
    case Qt::Key_Minus:
        moveTo(map.zoomedAbout(middle, 1 / WHEEL_ZOOM));
        break;
    case Qt::Key_Left:
        // Left passes +width/10 and Right −width/10, a tenth of the plot width in pixels per
        // press.
        moveTo(map.pannedBy(map.width() / 10));
        break;
    case Qt::Key_Right:
        moveTo(map.pannedBy(-map.width() / 10));
        break;
    case Qt::Key_Home:
        returnToChosen();
        break;
    default:
        // Other keys go to QWidget, and the event is not accepted here.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void HistoryChartWidget::leaveEvent(QEvent*)
{
    // Repaints only if a hover box was drawn.
    if (m_hover) {
        m_hover.reset();
        update();
    }
}
