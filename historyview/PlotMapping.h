#pragma once

// Where an instant and a value land on the history chart, and back: the plot area in pixels,
// the shown time span and the value range. The mouse's zoom and pan steps are computed here
// as new spans, so the chart's geometry is one small class without widgets.

#include "runtime/WallTime.h"

struct TimeSpan {
    WallMs from = 0, to = 0; // [from, to)
    WallMs length() const { return to - from; }
    bool operator==(const TimeSpan&) const = default;
};

struct ValueRange {
    double low = 0, high = 1;
    bool operator==(const ValueRange&) const = default;
};

// The narrowest and widest span a zoom may reach: a second, and ten years.
inline constexpr WallMs MIN_SPAN_MS = 1000;
inline constexpr WallMs MAX_SPAN_MS = 3660LL * MS_PER_DAY;

class PlotMapping final {
public:
    PlotMapping() = default;
    // The plot area's left and top edge and its size in pixels; time runs left to right over
    // the whole width, values bottom to top over the whole height.
    PlotMapping(double left, double top, double width, double height, TimeSpan span,
                ValueRange values);

    double left() const { return m_left; }
    double top() const { return m_top; }
    double width() const { return m_width; }
    double height() const { return m_height; }
    double right() const { return m_left + m_width; }
    double bottom() const { return m_top + m_height; }
    const TimeSpan& span() const { return m_span; }
    const ValueRange& values() const { return m_values; }

    double xOf(WallMs at) const;
    WallMs timeAt(double x) const;
    double yOf(double value) const;
    double valueAt(double y) const;
    bool contains(double x, double y) const;

    // The span after zooming by factor (below 1 zooms in) about the instant under x, which
    // stays under x; clamped to MIN_SPAN_MS..MAX_SPAN_MS.
    TimeSpan zoomedAbout(double x, double factor) const;
    // The span after the content was dragged dx pixels to the right (earlier times come in).
    TimeSpan pannedBy(double dx) const;
    // The span between two x positions in either order, at least MIN_SPAN_MS about its middle.
    TimeSpan spanBetween(double x0, double x1) const;
    // The values between two y positions in either order.
    ValueRange valuesBetween(double y0, double y1) const;

private:
    double m_left = 0, m_top = 0, m_width = 1, m_height = 1;
    TimeSpan m_span{0, MIN_SPAN_MS};
    ValueRange m_values;
};

// A span of length clamped to MIN_SPAN_MS..MAX_SPAN_MS that keeps the instant `anchor` at the
// same fraction of it as in span.
TimeSpan clampedSpan(TimeSpan span, WallMs anchor);
