/*
 * Paints a history chart of range series into a rectangle on any QPainter, and maps pixels back to
 * times, values and drawn points. layoutOf works out the plot rectangle and value ticks from the
 * font metrics, area, data and view, and mappingOf turns that into the PlotMapping that painting,
 * historyPlotMapping and nearestPoint share, so clicks land where the points were drawn.
 * paintHistoryPlot draws in a fixed order: ground, grid and scales, then inside the plot's clip
 * the bands, limits and mean lines, then the frame, alarm marks, captions and a centred message.
 * forEachRun splits each series at long gaps, so bands and lines break there.
 */
#include "historyview/HistoryPlot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QLineF>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>

#include "historyview/PlotTicks.h"

namespace {

// Fixed greys and one red for the chart itself; series take their colours from the view or the
// palette.
const QColor GROUND(255, 255, 255);
const QColor FRAME(150, 150, 150);
const QColor GRID(232, 232, 232);
const QColor ZERO(190, 190, 190);
const QColor TEXT(60, 60, 60);
const QColor STATION_ALARM(90, 90, 90);
const QColor MESSAGE(150, 150, 150);
const QColor ERROR_TEXT(192, 0, 0);

// Spacing around the plot area, its axes and captions, in pixels.
constexpr double PAD = 4;
constexpr double ALARM_MARK = 6; // the triangle's height below the time axis
// Least horizontal room kept between two time labels; it also widens each time tick's slot when
// counting how many ticks fit.
constexpr double MIN_TICK_GAP = 8;

// Worked out once per paint by layoutOf and read by mappingOf and every draw function, so they all
// agree on the plot rectangle, the value range after its empty-range fix, its ticks and the line
// height.
struct Layout {
    QRectF plot;
    ValueRange values;
    ValueTicks ticks;
    double line = 0; // the font's line height
};

QColor bandColour(const QColor& colour)
{
    // Opaque, so overlapping intervals never darken the band where they overlap.
    const double share = 0.3;
    // Each channel keeps 30% of the colour and adds 70% white: a channel at 0 becomes 0.7 and one
    // at 1 stays 1.
    return QColor::fromRgbF(static_cast<float>(colour.redF() * share + (1 - share)),
                            static_cast<float>(colour.greenF() * share + (1 - share)),
                            static_cast<float>(colour.blueF() * share + (1 - share)));
}

QColor seriesColour(const PlotView& view, size_t index)
{
    // An invalid QColor in the view's list, or an index past its end, falls back to the palette.
    if (index < view.colours.size() && view.colours[index].isValid())
        return view.colours[index];
    return historySeriesColour(static_cast<int>(index));
}

// The spacing that makes a break: an interval of a rollup, or the typical spacing of raw rows
// (their median when the reader gave none).
WallMs stepOf(const RangeSeries& series)
{
    if (series.interval > 0)
        return series.interval;
    // Gaps between consecutive raw rows; with fewer than two points there are none and the step is
    // 1 ms.
    std::vector<WallMs> steps;
    for (size_t i = 1; i < series.points.size(); ++i)
        steps.push_back(series.points[i].at - series.points[i - 1].at);
    if (steps.empty())
        return 1;
    // nth_element only partly sorts, enough to put the median at the middle index; with an even
    // count this is the upper middle, e.g. gaps {1000, 1000, 5000, 1000} give 1000.
    std::nth_element(steps.begin(), steps.begin() + static_cast<long>(steps.size() / 2),
                     steps.end());
    // At least 1 ms, so rows with equal times still give a nonzero step and its multiples stay
    // meaningful.
    return std::max<WallMs>(1, steps[steps.size() / 2]);
}

// The points of a series that can show inside [from, to): a few intervals beyond each end so
// the lines run on to the plot's edges.
std::pair<size_t, size_t> shownPoints(const RangeSeries& series, WallMs from, WallMs to,
                                      WallMs step)
{
    const auto& p = series.points;
    // Both searches need points sorted by time; the result is the half-open index range of points
    // from from - 4·step to to + 4·step inclusive. With step 0 it is exactly the points in [from,
    // to].
    const WallMs margin = 4 * step;
    const auto first = std::lower_bound(p.begin(), p.end(), from - margin,
                                        [](const RangePoint& a, WallMs t) { return a.at < t; });
    const auto last = std::upper_bound(first, p.end(), to + margin,
                                       [](WallMs t, const RangePoint& a) { return t < a.at; });
    return {static_cast<size_t>(first - p.begin()), static_cast<size_t>(last - p.begin())};
}

// Calls run(begin, end) for every stretch of the shown points without a break.
template <typename Run> void forEachRun(const RangeSeries& series, WallMs from, WallMs to, Run run)
{
    const WallMs step = stepOf(series);
    const auto [first, last] = shownPoints(series, from, to, step);
    size_t begin = first;
    for (size_t i = first + 1; i <= last; ++i) {
        // A run ends at the last shown point, or before a gap of more than three steps: with a
        // one-minute step a gap of 180000 ms continues the line and 180001 ms breaks it. No shown
        // points means run is never called.
        if (i == last || series.points[i].at - series.points[i - 1].at > 3 * step) {
            if (i > begin)
                run(begin, i);
            begin = i;
        }
    }
}

QString valueText(double value, int decimals)
{
    // Fixed-point with the ticks' decimals, so every label on the scale shows the same number of
    // digits.
    return QString::number(value, 'f', decimals);
}

Layout layoutOf(const QFontMetricsF& metrics, const QRectF& area, const RangeResult& data,
                const PlotView& view)
{
    Layout layout;
    layout.line = metrics.height();
    // Room above the plot for the caption row.
    const double top = area.top() + layout.line + 2 * PAD;
    // Room below for the alarm triangles, one line of alarm captions and one line of time labels.
    const double bottom = area.bottom() - ALARM_MARK - 2 * layout.line - 2 * PAD;
    layout.values = view.autoValues ? autoValueRange(data, view) : view.values;
    // An empty, inverted or NaN range is widened to one unit above low, so high always exceeds
    // low.
    if (!(layout.values.high > layout.values.low))
        layout.values.high = layout.values.low + 1;
    // Value ticks at least 2.2 lines apart, and never fewer than 2: a 220 px plot with 20 px lines
    // asks for 5.
    const int maxTicks = std::max(2, static_cast<int>((bottom - top) / (2.2 * layout.line)));
    layout.ticks = valueTicks(layout.values.low, layout.values.high, maxTicks);
    // The margin starts at the width of a short negative label, so it never shrinks below that,
    // then grows to the widest tick label.
    double labelWidth = metrics.horizontalAdvance(QStringLiteral("-0.0"));
    for (double v : layout.ticks.values)
        labelWidth =
            std::max(labelWidth, metrics.horizontalAdvance(valueText(v, layout.ticks.decimals)));
    const double left = area.left() + labelWidth + 2 * PAD;
    const double right = area.right() - 3 * PAD;
    // The max calls keep the plot at least one pixel wide and high when the area is too small for
    // its margins.
    layout.plot =
        QRectF(QPointF(left, top), QPointF(std::max(left + 1, right), std::max(top + 1, bottom)));
    return layout;
}

PlotMapping mappingOf(const Layout& layout, const PlotView& view)
{
    // A span whose end is not after its start is given a width of 1 ms.
    return PlotMapping(layout.plot.left(), layout.plot.top(), layout.plot.width(),
                       layout.plot.height(), TimeSpan{view.from, std::max(view.to, view.from + 1)},
                       layout.values);
}

QString kindCaption(const std::string& kind)
{
    // Known alarm kinds get a translated caption; any other kind is shown as its own text.
    if (kind == "limit")
        return QCoreApplication::translate("HistoryPlot", "超限");
    if (kind == "lost")
        return QCoreApplication::translate("HistoryPlot", "丢失");
    if (kind == "silent")
        return QCoreApplication::translate("HistoryPlot", "无信号");
    if (kind == "no_measurement")
        return QCoreApplication::translate("HistoryPlot", "无测量");
    if (kind == "storage")
        return QCoreApplication::translate("HistoryPlot", "存储");
    return QString::fromStdString(kind);
}

QString resolutionCaption(const RangeResult& data)
{
    // The resolution of the first series that has points; empty when no series has any, and then
    // no resolution is captioned.
    for (const RangeSeries& s : data.series) {
        if (s.points.empty())
            continue;
        switch (s.resolution) {
        case Resolution::Raw:
            return QCoreApplication::translate("HistoryPlot", "原始数据");
        case Resolution::Minute:
            return QCoreApplication::translate("HistoryPlot", "分钟汇总");
        case Resolution::Hour:
            return QCoreApplication::translate("HistoryPlot", "小时汇总");
        }
    }
    return {};
}

void drawGridAndScales(QPainter& painter, const QRectF& area, const Layout& layout,
                       const PlotMapping& map, const QFontMetricsF& metrics)
{
    const QRectF& plot = layout.plot;
    painter.setPen(QPen(GRID, 1));
    for (double v : layout.ticks.values)
        painter.drawLine(QPointF(plot.left(), map.yOf(v)), QPointF(plot.right(), map.yOf(v)));
    // Each time tick's slot is a full-length time label plus three gaps: a 600 px plot with a 50
    // px label and 8 px gaps gets 600 / 74 = 8 ticks at most.
    const int maxTimeTicks = std::max(
        2, static_cast<int>(plot.width() / (metrics.horizontalAdvance(QStringLiteral("00:00:00")) +
                                            3 * MIN_TICK_GAP)));
    const std::vector<TimeTick> ticks = timeTicks(map.span().from, map.span().to, maxTimeTicks);
    for (const TimeTick& tick : ticks)
        painter.drawLine(QPointF(map.xOf(tick.at), plot.top()),
                         QPointF(map.xOf(tick.at), plot.bottom()));
    // The zero line only when zero lies strictly inside the range.
    if (layout.values.low < 0 && layout.values.high > 0) {
        painter.setPen(QPen(ZERO, 1));
        painter.drawLine(QPointF(plot.left(), map.yOf(0)), QPointF(plot.right(), map.yOf(0)));
    }

    painter.setPen(TEXT);
    for (double v : layout.ticks.values) {
        // A box 1000 px wide that ends PAD left of the plot, so right alignment puts every label's
        // right edge there, centred on its tick's height.
        const QRectF box(plot.left() - PAD - 1000, map.yOf(v) - layout.line / 2, 1000, layout.line);
        painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter,
                         valueText(v, layout.ticks.decimals));
    }
    // Time labels sit below the alarm triangles and the line of alarm captions.
    const double labelTop = plot.bottom() + ALARM_MARK + layout.line + PAD;
    // Labels are placed left to right; one that would start before the previous label's end plus
    // MIN_TICK_GAP is skipped.
    double clearFrom = -std::numeric_limits<double>::infinity();
    for (const TimeTick& tick : ticks) {
        const QString text = QString::fromStdString(tick.label);
        const double width = metrics.horizontalAdvance(text);
        const double x = map.xOf(tick.at) - width / 2;
        // Whole labels only: one cut off at the chart's edge would read as another time.
        if (x < clearFrom || x < area.left() || x + width > area.right())
            continue;
        painter.drawText(QRectF(x, labelTop, width + 1, layout.line), Qt::AlignLeft, text);
        clearFrom = x + width + MIN_TICK_GAP;
    }
}

void drawBands(QPainter& painter, const RangeResult& data, const PlotView& view,
               const PlotMapping& map)
{
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (size_t i = 0; i < data.series.size(); ++i) {
        const RangeSeries& series = data.series[i];
        // Raw rows have no min and max of their own to span, so only rollups get a band; their
        // mean line comes later from drawLines.
        if (series.resolution == Resolution::Raw)
            continue;
        const QColor band = bandColour(seriesColour(view, i));
        forEachRun(series, view.from, view.to, [&](size_t begin, size_t end) {
            // The maxima left to right, then the minima right to left, close one polygon around
            // the band.
            QPolygonF outline;
            for (size_t k = begin; k < end; ++k)
                outline << QPointF(map.xOf(pointCentre(series, series.points[k])),
                                   map.yOf(series.points[k].max));
            // Counts k down from end - 1 to begin without wrapping the unsigned index below zero.
            for (size_t k = end; k-- > begin;)
                outline << QPointF(map.xOf(pointCentre(series, series.points[k])),
                                   map.yOf(series.points[k].min));
            painter.setPen(Qt::NoPen);
            painter.setBrush(band);
            // Without antialiasing: a smoothed outline of a month's band costs ten times more.
            painter.drawPolygon(outline);
            // Each interval's own extent as a line too: where the outline narrows to a point
            // (one far sample among ordinary ones), the fill alone could leave no pixel.
            std::vector<QLineF> extents;
            extents.reserve(end - begin);
            for (size_t k = begin; k < end; ++k) {
                // Rounded to a whole pixel so the one-pixel, non-antialiased line fills a single
                // column.
                const double x = std::round(map.xOf(pointCentre(series, series.points[k])));
                extents.emplace_back(x, map.yOf(series.points[k].max), x,
                                     map.yOf(series.points[k].min));
            }
            painter.setPen(QPen(band, 1));
            painter.drawLines(extents.data(), static_cast<int>(extents.size()));
        });
    }
    // Leaves no brush set for the drawing after the bands.
    painter.setBrush(Qt::NoBrush);
}

void drawLines(QPainter& painter, const RangeResult& data, const PlotView& view,
               const PlotMapping& map)
{
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (size_t i = 0; i < data.series.size(); ++i) {
        const RangeSeries& series = data.series[i];
        const QColor colour = seriesColour(view, i);
        forEachRun(series, view.from, view.to, [&](size_t begin, size_t end) {
            // A run of one point has no segment to draw, so it shows as a small dot at its mean.
            if (end - begin == 1) {
                const RangePoint& p = series.points[begin];
                painter.setPen(Qt::NoPen);
                painter.setBrush(colour);
                painter.drawEllipse(QPointF(map.xOf(pointCentre(series, p)), map.yOf(p.mean)), 1.8,
                                    1.8);
                painter.setBrush(Qt::NoBrush);
                return;
            }
            // Separate segments with square caps look as one line and draw many times faster
            // than a wide polyline, whose outline the stroker works out as a whole.
            std::vector<QLineF> segments;
            // A run of n points gives n - 1 segments, each from one mean to the next.
            segments.reserve(end - begin - 1);
            QPointF previous(map.xOf(pointCentre(series, series.points[begin])),
                             map.yOf(series.points[begin].mean));
            for (size_t k = begin + 1; k < end; ++k) {
                const QPointF next(map.xOf(pointCentre(series, series.points[k])),
                                   map.yOf(series.points[k].mean));
                segments.emplace_back(previous, next);
                previous = next;
            }
            painter.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::SquareCap));
            painter.drawLines(segments.data(), static_cast<int>(segments.size()));
        });
    }
}

void drawLimits(QPainter& painter, const RangeResult& data, const PlotView& view,
                const PlotMapping& map, const QFontMetricsF& metrics)
{
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const LimitLine& limit : data.limits) {
        QColor colour = TEXT;
        // The last series with the limit's target gives the colour; a limit no series matches
        // stays in the text grey.
        for (size_t i = 0; i < data.series.size(); ++i)
            if (data.series[i].target == limit.target)
                colour = seriesColour(view, i);
        std::vector<double> levels{limit.limitMm};
        // Total displacement only has the positive limit; X and Y are drawn at both +limit and
        // -limit.
        if (view.quantity != Quantity::Total)
            levels.push_back(-limit.limitMm);
        for (double level : levels) {
            // Rounded so the one-pixel dash lands on a pixel row; a limit outside the plot's
            // height is skipped with its label.
            const double y = std::round(map.yOf(level));
            if (y < map.top() || y > map.bottom())
                continue;
            painter.setPen(QPen(colour, 1, Qt::DashLine));
            painter.drawLine(QPointF(map.left(), y), QPointF(map.right(), y));
            const QString text =
                QCoreApplication::translate("HistoryPlot", "限值 %1").arg(level, 0, 'f', 3);
            const double width = metrics.horizontalAdvance(text);
            // The label sits just above its line at the plot's right edge, with three decimals.
            painter.drawText(QRectF(map.right() - width - PAD, y - metrics.height(), width + 1,
                                    metrics.height()),
                             Qt::AlignLeft, text);
        }
    }
}

void drawAlarms(QPainter& painter, const Layout& layout, const RangeResult& data,
                const PlotView& view, const PlotMapping& map, const QFontMetricsF& metrics)
{
    const QRectF& plot = layout.plot;
    double clearFrom = -std::numeric_limits<double>::infinity();
    for (const AlarmMark& alarm : data.alarms) {
        // Only alarms inside the shown span [from, to) are marked.
        if (alarm.at < view.from || alarm.at >= view.to)
            continue;
        QColor colour = STATION_ALARM;
        // The last series with the alarm's target gives the colour; an alarm no series matches is
        // drawn in the station grey.
        for (size_t i = 0; i < data.series.size(); ++i)
            if (data.series[i].target == alarm.target)
                colour = seriesColour(view, i);
        const double x = std::round(map.xOf(alarm.at));
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(colour, 1, Qt::DotLine));
        painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        // A filled triangle below the time axis with its apex one pixel under the frame, pointing
        // up at the alarm's time; its base is ALARM_MARK + 2 pixels wide.
        painter.drawPolygon(
            QPolygonF{QPointF(x, plot.bottom() + 1),
                      QPointF(x - ALARM_MARK / 2 - 1, plot.bottom() + ALARM_MARK + 1),
                      QPointF(x + ALARM_MARK / 2 + 1, plot.bottom() + ALARM_MARK + 1)});
        painter.setBrush(Qt::NoBrush);
        const QString text =
            alarm.target >= 0
                ? QStringLiteral("%1 %2").arg(kindCaption(alarm.kind)).arg(alarm.target)
                : kindCaption(alarm.kind);
        const double width = metrics.horizontalAdvance(text);
        const double left = x - width / 2;
        // A caption that would start before the last one drawn ends plus PAD is dropped, but its
        // line and triangle are still drawn.
        if (left < clearFrom)
            continue;
        painter.setPen(colour);
        painter.drawText(QRectF(left, plot.bottom() + ALARM_MARK + 1, width + 1, layout.line),
                         Qt::AlignLeft, text);
        clearFrom = left + width + PAD;
    }
}

void drawCaptions(QPainter& painter, const Layout& layout, const RangeResult& data,
                  const PlotView& view, const QFontMetricsF& metrics)
{
    const QRectF& plot = layout.plot;
    const double top = plot.top() - PAD - layout.line;
    double x = plot.left();
    const QString quantity =
        view.quantityLabel.isEmpty() ? quantityCaption(view.quantity) : view.quantityLabel;
    painter.setPen(TEXT);
    painter.drawText(QRectF(x, top, metrics.horizontalAdvance(quantity) + 1, layout.line),
                     Qt::AlignLeft, quantity);
    x += metrics.horizontalAdvance(quantity) + 3 * PAD;
    // The legend runs left to right after the quantity: per series a colour square 0.6 of a line
    // high, centred on the row, then its target and, when it lost any, the lost count.
    for (size_t i = 0; i < data.series.size(); ++i) {
        const RangeSeries& series = data.series[i];
        QString text = QCoreApplication::translate("HistoryPlot", "靶标[%1]").arg(series.target);
        if (series.lost > 0)
            text += QCoreApplication::translate("HistoryPlot", " 丢失 %1").arg(series.lost);
        const double box = layout.line * 0.6;
        painter.fillRect(QRectF(x, top + (layout.line - box) / 2, box, box), seriesColour(view, i));
        x += box + PAD;
        painter.setPen(TEXT);
        painter.drawText(QRectF(x, top, metrics.horizontalAdvance(text) + 1, layout.line),
                         Qt::AlignLeft, text);
        x += metrics.horizontalAdvance(text) + 3 * PAD;
    }
    QString span = QString::fromStdString(minuteText(view.from)) + QString::fromUtf8(" — ") +
                   QString::fromStdString(minuteText(view.to));
    const QString resolution = resolutionCaption(data);
    if (!resolution.isEmpty())
        span += QStringLiteral("  ") + resolution;
    const double width = metrics.horizontalAdvance(span);
    // The span and resolution go flush right, and only when they fit right of the legend;
    // otherwise they are left out entirely.
    if (plot.right() - width >= x)
        painter.drawText(QRectF(plot.right() - width, top, width + 1, layout.line), Qt::AlignLeft,
                         span);
}

bool hasPoints(const RangeResult& data)
{
    return std::any_of(data.series.begin(), data.series.end(),
                       [](const RangeSeries& s) { return !s.points.empty(); });
}

} // namespace

QColor historySeriesColour(int index)
{
    // Eight fixed colours for series the view gives none.
    static const std::array<QColor, 8> PALETTE = {
        QColor(31, 119, 180),  QColor(214, 39, 40), QColor(44, 160, 44),   QColor(255, 127, 14),
        QColor(148, 103, 189), QColor(140, 86, 75), QColor(227, 119, 194), QColor(23, 190, 207)};
    // A negative index counts as 0, and indices wrap: index 9 takes the same colour as index 1.
    return PALETTE[static_cast<size_t>(std::max(0, index)) % PALETTE.size()];
}

QString quantityCaption(Quantity quantity)
{
    switch (quantity) {
    case Quantity::X:
        return QCoreApplication::translate("HistoryPlot", "X 位移 (mm)");
    case Quantity::Y:
        return QCoreApplication::translate("HistoryPlot", "Y 位移 (mm)");
    case Quantity::Total:
        // Total, and any other value, falls through to the total caption after the switch.
        break;
    }
    return QCoreApplication::translate("HistoryPlot", "总位移 (mm)");
}

WallMs pointCentre(const RangeSeries& series, const RangePoint& point)
{
    // A rollup's point is drawn in the middle of its interval: with a 60000 ms interval, at 30000
    // ms after its start.
    return series.resolution == Resolution::Raw ? point.at : point.at + series.interval / 2;
}

ValueRange autoValueRange(const RangeResult& data, const PlotView& view)
{
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (const RangeSeries& series : data.series) {
        // Step 0 gives the points from from to to inclusive; the centre check then keeps only
        // those drawn inside [from, to).
        const auto [first, last] = shownPoints(series, view.from, view.to, 0);
        for (size_t k = first; k < last; ++k) {
            const RangePoint& p = series.points[k];
            const WallMs centre = pointCentre(series, p);
            if (centre < view.from || centre >= view.to)
                continue;
            low = std::min(low, p.min);
            high = std::max(high, p.max);
        }
    }
    if (view.includeLimits)
        for (const LimitLine& limit : data.limits) {
            high = std::max(high, limit.limitMm);
            // The positive limit raises high; for Total the low end reaches the limit itself,
            // otherwise its negative.
            low = std::min(low, view.quantity == Quantity::Total ? limit.limitMm : -limit.limitMm);
        }
    // With no points and no limits low is still +infinity and high -infinity, which gives the
    // default range -1 to 1.
    if (!(high >= low) || !std::isfinite(low) || !std::isfinite(high))
        return {-1, 1};
    // Flat data gets at least 0.5 on each side, or 5% of its size when larger: all 20.0 gives 19
    // to 21, all 2.0 gives 1.5 to 2.5.
    if (high - low < 1e-9) {
        const double pad = std::max(0.5, std::abs(high) * 0.05);
        return {low - pad, high + pad};
    }
    // Otherwise 5% of the spread on each side: 0 to 10 becomes -0.5 to 10.5.
    const double pad = (high - low) * 0.05;
    return {low - pad, high + pad};
}

PlotMapping historyPlotMapping(const QPainter& painter, const QRectF& area, const RangeResult& data,
                               const PlotView& view)
{
    // The painter's own font and device, so the metrics, and with them the plot rectangle, match
    // what paintHistoryPlot lays out.
    return historyPlotMapping(painter.font(), painter.device(), area, data, view);
}

PlotMapping historyPlotMapping(const QFont& font, const QPaintDevice* device, const QRectF& area,
                               const RangeResult& data, const PlotView& view)
{
    // QFontMetricsF takes a non-const device but only reads its resolution.
    const QFontMetricsF metrics(font, const_cast<QPaintDevice*>(device));
    return mappingOf(layoutOf(metrics, area, data, view), view);
}

void paintHistoryPlot(QPainter& painter, const QRectF& area, const RangeResult& data,
                      const PlotView& view)
{
    // Paired with the restore at the end, so the caller gets back its pen, brush, clip and render
    // hints.
    painter.save();
    const QFontMetricsF metrics(painter.font(), painter.device());
    const Layout layout = layoutOf(metrics, area, data, view);
    const PlotMapping map = mappingOf(layout, view);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    // Every pixel of the area is painted, and the clip keeps everything after it inside the area.
    painter.fillRect(area, GROUND);
    painter.setClipRect(area);

    drawGridAndScales(painter, area, layout, map, metrics);

    // The inner save and restore limits the plot clip to the bands, limits and lines; it is one
    // pixel wider and taller so strokes on the frame's right and bottom pixels still show.
    painter.save();
    painter.setClipRect(layout.plot.adjusted(0, 0, 1, 1), Qt::IntersectClip);
    // Bands first, then limits over them, then the mean lines on top of both.
    drawBands(painter, data, view, map);
    drawLimits(painter, data, view, map, metrics);
    drawLines(painter, data, view, map);
    painter.restore();

    // The frame is drawn after the curves, so it lies over their ends at the plot's edges.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(FRAME, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(layout.plot);
    drawAlarms(painter, layout, data, view, map, metrics);
    drawCaptions(painter, layout, data, view, metrics);

    // An error from the read takes precedence over the empty-data message; with data and no error
    // there is no message.
    const QString message = !data.error.empty() ? QString::fromStdString(data.error)
                            : !hasPoints(data)
                                ? QCoreApplication::translate("HistoryPlot", "无数据")
                                : QString();
    if (!message.isEmpty()) {
        // On a ground of its own, so a limit line through the middle does not cross it.
        QRectF box = metrics.boundingRect(layout.plot, Qt::AlignCenter | Qt::TextWordWrap, message);
        // The ground is widened by PAD on each side of the text.
        painter.fillRect(box.adjusted(-PAD, 0, PAD, 0), GROUND);
        painter.setPen(data.error.empty() ? MESSAGE : ERROR_TEXT);
        painter.drawText(layout.plot, Qt::AlignCenter | Qt::TextWordWrap, message);
    }
    painter.restore();
}

std::optional<NearestPoint> nearestPoint(const PlotMapping& mapping, const RangeResult& data,
                                         double x, double y, double maxDx)
{
    std::optional<NearestPoint> best;
    double bestDy = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < data.series.size(); ++i) {
        const RangeSeries& series = data.series[i];
        const auto& p = series.points;
        if (p.empty())
            continue;
        const WallMs at = mapping.timeAt(x);
        // Points must be sorted by their drawn centre; this finds the first one at or after the
        // time under x.
        auto it = std::lower_bound(p.begin(), p.end(), at, [&](const RangePoint& a, WallMs t) {
            return pointCentre(series, a) < t;
        });
        const RangePoint* candidate = nullptr;
        double candidateDx = std::numeric_limits<double>::infinity();
        // The point found and the one before it are the only candidates; either is skipped when it
        // does not exist, at the start or the end of the series.
        for (auto c : {it, it == p.begin() ? p.end() : it - 1}) {
            if (c == p.end())
                continue;
            const double dx = std::abs(mapping.xOf(pointCentre(series, *c)) - x);
            if (dx < candidateDx) {
                candidateDx = dx;
                candidate = &*c;
            }
        }
        // A series whose nearest point lies more than maxDx pixels off in x takes no part.
        if (!candidate || candidateDx > maxDx)
            continue;
        const double py = mapping.yOf(candidate->mean);
        // Among the series left, the mean nearest in height wins; on a tie the earlier series
        // stays.
        if (std::abs(py - y) < bestDy) {
            bestDy = std::abs(py - y);
            best = NearestPoint{static_cast<int>(i), *candidate,
                                mapping.xOf(pointCentre(series, *candidate)), py};
        }
    }
    return best;
}
