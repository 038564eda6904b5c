#include "chart/ChartChildView.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

#include <QAction>
#include <QColor>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QLine>
#include <QMenu>
#include <QPainter>
#include <QPen>
#include <QPolygon>
#include <QWheelEvent>

#include "platform/ui/Fonts.h"
#include "platform/ui/GuiThread.h"
#include "platform/ui/WindowDC.h"
#include "runtime/Text.h"

namespace {

const QColor TIME_COLOUR(160, 160, 160);
const QColor GAP_COLOUR(220, 200, 0);
const QColor STOPPED_COLOUR(255, 96, 64);
const QColor LIMIT_COLOUR(255, 160, 0);
// A ring around each sample past a limit: white with a black edge stands out on the red and
// green traces and on the black ground alike.
const QColor ALARM_RING_COLOUR(255, 255, 255);
constexpr int ALARM_RING_RADIUS = 4;
// The tick that ties a time label to the column of the sample it names.
constexpr int TIME_TICK_ROWS = 4;

// The slots of the texts drawn over the samples.
enum { OLDEST_LABEL, NEWEST_LABEL, STOPPED_LABEL, STOPPED_TIME_LABEL, LABEL_SLOTS };

int plotRow(int zeroLine, int32_t value, float scale)
{
    return zeroLine - static_cast<int>(std::trunc(static_cast<float>(value) * scale));
}

} // namespace

CChartChildView::CChartChildView()
    : m_surface(std::make_shared<ViewSurface>()),
      m_labelFont(platformFont("lucida console", 16, 400)), m_backdrop(m_labelFont),
      m_labels(LABEL_SLOTS)
{
}

CChartChildView::~CChartChildView()
{
    DestroyViewWindow();
}

ViewWindow* CChartChildView::CreateViewWindow(QWidget* parent, const QRect& rect)
{
    GUI_THREAD_ONLY();
    DestroyViewWindow();
    auto* window = new ViewWindow(this, m_surface, parent);
    window->setGeometry(rect);
    window->show();
    m_window = window;
    return window;
}

void CChartChildView::DestroyViewWindow()
{
    GUI_THREAD_ONLY();
    ViewWindow* window = m_window;
    m_window = nullptr;
    delete window;
}

bool CChartChildView::hasWindow() const
{
    return m_surface->hasWindow();
}

void CChartChildView::UpdateTargets(const Json::Value& record)
{
    {
        HLockGuard guard(*this);
        ApplyRecord(record);
    }
    // The paint reads the samples under the lock after this request, so it shows this
    // record's.
    m_surface->requestPaint();
}

void CChartChildView::DrawChart(WindowDC& dc)
{
    if (!dc.isValid())
        return;
    HMemDC memDC(dc);
    DrawChart(memDC.painter(), QSize(memDC.width(), memDC.height()));
}

void CChartChildView::DrawChart(QPainter& painter, const QSize& size)
{
    const int left = 0;
    const int top = 0;
    const int right = size.width();
    const int bottom = size.height();

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    // A rectangular clip lets the raster engine write the lines' pixels straight into the
    // picture instead of handing each one to the span blender: the same pixels in a fraction
    // of the time. (Intersected, so a paint's own region still applies.)
    painter.setClipRect(QRect(QPoint(0, 0), size), Qt::IntersectClip);
    painter.setBackgroundMode(Qt::TransparentMode);

    const ChartGeometry g = chartGeometry(left, top, right, bottom);
    // The visible samples are copied out so that the lock is not held while text and lines
    // are rasterised: the record server thread adds samples under it meanwhile.
    thread_local std::vector<ChartSample> visible;
    int32_t curTarget = 0;
    int32_t showBest = 0;
    int32_t chartType = CHART_CURVE;
    int32_t zoom = 1;
    ChartLimits limits;
    {
        HLockGuard guard(*this);
        curTarget = std::clamp(m_curTarget, 0, MAX_TARGETS - 1);
        limits = m_limits[static_cast<size_t>(curTarget)];
        showBest = m_showBest;
        chartType = m_chartType.load();
        zoom = m_zoom.load();
        const History& history = m_series[static_cast<size_t>(curTarget)];
        const VisibleWindow window =
            visibleWindow(static_cast<int>(history.size()), g.x1 - g.x0, chartType, zoom);
        visible.assign(history.begin() + window.start,
                       history.begin() + window.start + window.count);
    }

    long long maxX = 1;
    long long maxY = 1;
    for (const ChartSample& s : visible) {
        maxX = std::max(maxX, std::llabs(static_cast<long long>(showBest ? s.bestX : s.x)));
        maxY = std::max(maxY, std::llabs(static_cast<long long>(showBest ? s.bestY : s.y)));
    }
    // The limit lines stay inside the panels: the scale reaches the larger of value and limit.
    maxX = std::max<long long>(maxX, std::max(limits.x, limits.total));
    maxY = std::max<long long>(maxY, std::max(limits.y, limits.total));
    const float maxXmm = static_cast<float>(maxX) / 100.0f;
    const float maxYmm = static_cast<float>(maxY) / 100.0f;

    m_backdrop.draw(painter, size, g, curTarget, maxXmm, maxYmm);
    painter.setFont(m_labelFont);

    // The largest absolute value in view just reaches the panel's frame.
    const float scaleX = static_cast<float>(g.h1) * 0.5f / static_cast<float>(maxX);
    const float scaleY = static_cast<float>(g.h2) * 0.5f / static_cast<float>(maxY);
    const QPen xPen(CHART_X_COLOUR, 1, Qt::SolidLine);
    const QPen yPen(CHART_Y_COLOUR, 1, Qt::SolidLine);
    const int count = static_cast<int>(visible.size());
    auto columnOf = [&](int k) {
        if (chartType != CHART_CURVE)
            return g.x0 + 1 + k;
        return g.x0 + 1 + (k == 0 ? 0 : (k + 1) * zoom);
    };
    drawTimes(painter, g, visible, columnOf);

    // The limits at ± their value: |x| and |y| dashed in their panel, the total dotted in both.
    const auto limitLines = [&](int mid, float scale, int32_t axis) {
        for (const auto& [limit, style] :
             {std::pair{axis, Qt::DashLine}, std::pair{limits.total, Qt::DotLine}}) {
            if (limit <= 0)
                continue;
            painter.setPen(QPen(LIMIT_COLOUR, 1, style));
            for (const int32_t sign : {1, -1}) {
                const int row = plotRow(mid, sign * limit, scale);
                painter.drawLine(g.x0 + 1, row, g.x1 - 1, row);
            }
        }
    };
    limitLines(g.midA, scaleX, limits.x);
    limitLines(g.midB, scaleY, limits.y);

    if (chartType == CHART_CURVE) {
        if (count > 1) {
            // The first segment spans two zoom steps, so the newest sample of a full window
            // lands at x1 - 1 at most.
            QPolygon xs(count);
            QPolygon ys(count);
            for (int k = 0; k < count; ++k) {
                const int column = columnOf(k);
                const ChartSample& s = visible[static_cast<size_t>(k)];
                xs.setPoint(k, column, plotRow(g.midA, showBest ? s.bestX : s.x, scaleX));
                ys.setPoint(k, column, plotRow(g.midB, showBest ? s.bestY : s.y, scaleY));
            }
            painter.setPen(xPen);
            painter.drawPolyline(xs);
            painter.setPen(yPen);
            painter.drawPolyline(ys);
        }
    } else {
        std::vector<QLine> xBars;
        std::vector<QLine> yBars;
        xBars.reserve(static_cast<size_t>(count));
        yBars.reserve(static_cast<size_t>(count));
        for (int k = 0; k < count; ++k) {
            const int column = g.x0 + 1 + k;
            const ChartSample& s = visible[static_cast<size_t>(k)];
            xBars.emplace_back(column, g.midA, column,
                               plotRow(g.midA, showBest ? s.bestX : s.x, scaleX));
            yBars.emplace_back(column, g.midB, column,
                               plotRow(g.midB, showBest ? s.bestY : s.y, scaleY));
        }
        painter.setPen(xPen);
        painter.drawLines(xBars.data(), count);
        painter.setPen(yPen);
        painter.drawLines(yBars.data(), count);
    }
    // The samples past a limit, ringed in their panel only, never over a panel's frame.
    if (limits.x > 0 || limits.y > 0 || limits.total > 0) {
        const auto ring = [&painter](int column, int row) {
            for (const auto& [colour, width] :
                 {std::pair{QColor(Qt::black), 4}, std::pair{ALARM_RING_COLOUR, 2}}) {
                painter.setPen(QPen(colour, width));
                painter.drawEllipse(QPoint(column, row), ALARM_RING_RADIUS, ALARM_RING_RADIUS);
            }
        };
        painter.setBrush(Qt::NoBrush);
        for (const bool xPanel : {true, false}) {
            painter.save();
            painter.setClipRect(
                xPanel ? QRect(QPoint(g.x0 + 1, g.yA0 + 1), QPoint(g.x1 - 1, g.yA1 - 1))
                       : QRect(QPoint(g.x0 + 1, g.yB0 + 1), QPoint(g.x1 - 1, g.yB1 - 1)),
                Qt::IntersectClip);
            for (int k = 0; k < count; ++k) {
                const ChartSample& s = visible[static_cast<size_t>(k)];
                const PastAxes past = pastAxes(s, limits);
                if (xPanel && past.x)
                    ring(columnOf(k), plotRow(g.midA, showBest ? s.bestX : s.x, scaleX));
                if (!xPanel && past.y)
                    ring(columnOf(k), plotRow(g.midB, showBest ? s.bestY : s.y, scaleY));
            }
            painter.restore();
        }
    }
    painter.restore();
}

void CChartChildView::setCachedDrawing(bool cached)
{
    m_backdrop.setCached(cached);
    m_labels.setCached(cached);
}

void CChartChildView::drawTimes(QPainter& painter, const ChartGeometry& g,
                                const std::vector<ChartSample>& visible,
                                const std::function<int(int)>& columnOf)
{
    if (visible.empty())
        return;
    const std::vector<ChartSample>& samples = visible;
    const int64_t usual = usualIntervalMs(samples);
    // Gaps first, so the curve is drawn over their dashes.
    painter.setPen(QPen(GAP_COLOUR, 1, Qt::DashLine));
    for (const int k : gapsBefore(samples, usual)) {
        const int x = (columnOf(k - 1) + columnOf(k)) / 2;
        painter.drawLine(x, g.yA0 + 1, x, g.yB1 - 1);
    }

    // Each time stands below the sample it names, in the rows under the panels: the first
    // sample's time ends at its column, the newest sample's begins at its column (while the
    // chart fills, that is not the right edge), a tick marks the column itself. So the two
    // never meet and neither covers a sample.
    const int textHeight = painter.fontMetrics().height();
    const int textY = g.yB1 + TIME_TICK_ROWS;
    const auto label = [&](int slot, int column, WallMs time, bool endsAtColumn) {
        const QString text = QString::fromStdString(clockText(time));
        const int x = endsAtColumn ? column - m_labels.advance(painter, slot, text) : column;
        painter.setPen(QPen(TIME_COLOUR, 1));
        painter.drawLine(column, g.yB1 + 1, column, g.yB1 + TIME_TICK_ROWS - 1);
        m_labels.draw(painter, slot, x, textY, TIME_COLOUR, text);
    };
    const int last = static_cast<int>(visible.size()) - 1;
    if (visible.front().time != 0)
        label(OLDEST_LABEL, columnOf(0), visible.front().time, true);
    if (last > 0 && visible.back().time != 0 && visible.back().time != visible.front().time)
        label(NEWEST_LABEL, columnOf(last), visible.back().time, false);

    const WallMs stopped = stoppedAt(samples, m_clock ? m_clock() : wallNowMs());
    m_stoppedShown.store(stopped != 0);
    if (stopped != 0) {
        const int y = g.yA0 + (g.yB1 - g.yA0) / 2 + textHeight;
        m_labels.draw(painter, STOPPED_LABEL, 4, y, STOPPED_COLOUR,
                      QCoreApplication::translate("CChartChildView", " 停于"));
        m_labels.draw(painter, STOPPED_TIME_LABEL, 4, y + textHeight, STOPPED_COLOUR,
                      QString::fromStdString(" " + clockText(stopped)));
    }
}

void CChartChildView::SetAlarmLimits(const std::vector<ChartLimits>& limits)
{
    GUI_THREAD_ONLY();
    bool changed = false;
    {
        HLockGuard guard(*this);
        for (size_t t = 0; t < m_limits.size(); ++t) {
            const ChartLimits next = t < limits.size() ? limits[t] : ChartLimits{};
            changed = changed || !(m_limits[t] == next);
            m_limits[t] = next;
        }
    }
    if (changed && m_window)
        m_window->update();
}

bool CChartChildView::StoppedChanged()
{
    // The newest samples are all the judgement needs; they are copied out of the lock.
    std::vector<ChartSample> newest;
    {
        HLockGuard guard(*this);
        const size_t target = static_cast<size_t>(std::clamp(m_curTarget, 0, MAX_TARGETS - 1));
        const History& history = m_series[target];
        const size_t first =
            history.size() > INTERVAL_SPAN + 1 ? history.size() - INTERVAL_SPAN - 1 : 0;
        newest.assign(history.begin() + static_cast<std::ptrdiff_t>(first), history.end());
    }
    const bool stale = stoppedAt(newest, m_clock ? m_clock() : wallNowMs()) != 0;
    return stale != m_stoppedShown.load();
}

void CChartChildView::RefreshStopped()
{
    GUI_THREAD_ONLY();
    if (m_window && StoppedChanged())
        m_window->update();
}

void CChartChildView::FillContextMenu(QMenu& menu)
{
    int32_t showBest = 0;
    int32_t recordTargets = 0;
    int32_t curTarget = 0;
    {
        HLockGuard guard(*this);
        showBest = m_showBest;
        recordTargets = m_recordTargets;
        curTarget = m_curTarget;
    }
    auto add = [&menu](const QString& text, int command) {
        QAction* action = menu.addAction(text);
        action->setData(command);
        return action;
    };
    QAction* best = add(QStringLiteral("Best"), CHART_CMD_BEST);
    best->setCheckable(true);
    best->setChecked(showBest == 1);
    menu.addSeparator();
    add(QCoreApplication::translate("CChartChildView", "放大"), CHART_CMD_ZOOM_IN);
    add(QCoreApplication::translate("CChartChildView", "缩小"), CHART_CMD_ZOOM_OUT);
    menu.addSeparator();
    for (int32_t i = 0; i < recordTargets; ++i) {
        QAction* target = add(QCoreApplication::translate("CChartChildView", "靶标%1").arg(i),
                              CHART_CMD_TARGET + i);
        target->setCheckable(true);
        target->setChecked(i == curTarget);
    }
}

void CChartChildView::OnMenuCommand(int command)
{
    if (command <= 0)
        return;
    {
        HLockGuard guard(*this);
        ApplyMenuCommand(command);
    }
    if (m_window)
        m_window->update();
}

void CChartChildView::onContextMenu(QContextMenuEvent* event)
{
    QMenu menu(m_window);
    FillContextMenu(menu);
    QAction* chosen = menu.exec(event->globalPos());
    if (!chosen)
        return;
    OnMenuCommand(chosen->data().toInt());
}

void CChartChildView::onWheel(QWheelEvent* event)
{
    // Only the vertical wheel zooms; a horizontal tilt is a different message elsewhere.
    const int delta = event->angleDelta().y();
    if (delta == 0)
        return;
    ApplyWheel(delta);
    if (m_window)
        m_window->update();
}

void CChartChildView::onPaintInto(QPainter& painter, const QSize& size)
{
    DrawChart(painter, size);
}

void CChartChildView::onWindowDestroyed()
{
    m_window = nullptr;
}
