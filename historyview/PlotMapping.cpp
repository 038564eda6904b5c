/*
 * Maps between instants and values and the pixel coordinates of a plot area, each map linear and
 * its inverse exact up to rounding. The constructor forces a positive size, a span of at least one
 * millisecond and a value range with high above low, so no map divides by zero. The zoom, pan and
 * drag-selection helpers build new spans from pixel positions through timeAt and clampedSpan.
 */
#include "historyview/PlotMapping.h"

#include <algorithm>
#include <cmath>

PlotMapping::PlotMapping(double left, double top, double width, double height, TimeSpan span,
                         ValueRange values)
    : m_left(left), m_top(top), m_width(std::max(width, 1.0)), m_height(std::max(height, 1.0)),
      m_span(span), m_values(values)
{
    // A reversed or empty span becomes one millisecond long, keeping xOf and timeAt finite.
    if (m_span.to <= m_span.from)
        m_span.to = m_span.from + 1;
    // Written as a negation so NaN bounds are replaced too.
    if (!(m_values.high > m_values.low))
        m_values.high = m_values.low + 1;
}

double PlotMapping::xOf(WallMs at) const
{
    // Linear: with span 0..1000 over 500 pixels from left 10, instant 250 lands at x 135.
    return m_left +
           static_cast<double>(at - m_span.from) * m_width / static_cast<double>(m_span.length());
}

WallMs PlotMapping::timeAt(double x) const
{
    return m_span.from +
           std::llround((x - m_left) * static_cast<double>(m_span.length()) / m_width);
}

double PlotMapping::yOf(double value) const
{
    // Screen y grows downwards, so the low value sits at the bottom edge.
    return bottom() - (value - m_values.low) * m_height / (m_values.high - m_values.low);
}

double PlotMapping::valueAt(double y) const
{
    return m_values.low + (bottom() - y) * (m_values.high - m_values.low) / m_height;
}

bool PlotMapping::contains(double x, double y) const
{
    return x >= m_left && x <= right() && y >= m_top && y <= bottom();
}

TimeSpan clampedSpan(TimeSpan span, WallMs anchor)
{
    const WallMs length = span.length();
    // Spans already within the limits come back unchanged.
    const WallMs wanted = std::clamp(length, MIN_SPAN_MS, MAX_SPAN_MS);
    if (wanted == length)
        return span;
    const double share =
        length > 0 ? static_cast<double>(anchor - span.from) / static_cast<double>(length) : 0.5;
    const WallMs from = anchor - std::llround(share * static_cast<double>(wanted));
    return {from, from + wanted};
}

TimeSpan PlotMapping::zoomedAbout(double x, double factor) const
{
    const WallMs anchor = timeAt(x);
    const double before = static_cast<double>(anchor - m_span.from) * factor;
    const double after = static_cast<double>(m_span.to - anchor) * factor;
    // Both sides of the anchor scale by the same factor, so the instant under x stays under x.
    return clampedSpan({anchor - std::llround(before), anchor + std::llround(after)}, anchor);
}

TimeSpan PlotMapping::pannedBy(double dx) const
{
    const WallMs shift = std::llround(dx * static_cast<double>(m_span.length()) / m_width);
    // Dragging right (positive dx) moves the span earlier.
    return {m_span.from - shift, m_span.to - shift};
}

TimeSpan PlotMapping::spanBetween(double x0, double x1) const
{
    const WallMs a = timeAt(std::min(x0, x1));
    const WallMs b = timeAt(std::max(x0, x1));
    return clampedSpan({a, b}, a + (b - a) / 2);
}

ValueRange PlotMapping::valuesBetween(double y0, double y1) const
{
    // The larger y is lower on screen, so it gives the low value.
    return {valueAt(std::max(y0, y1)), valueAt(std::min(y0, y1))};
}
