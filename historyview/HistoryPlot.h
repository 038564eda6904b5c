#pragma once

// The history chart as a picture: a painter for a span of the journal that any paint device
// takes (the window, an image, a PDF page), so the window, its exports and the report draw the
// same chart. Rollup series are a min–max band with the mean line over it: the band comes from
// each interval's own min and max, so a single sample far off stays visible at any zoom. Raw
// series are lines; no data for more than three intervals breaks a line; limits are dashed
// lines; alarms are marks on the time axis with their kind.

#include <optional>
#include <vector>

#include <QColor>
#include <QRectF>
#include <QString>

#include "history/HistoryRange.h"
#include "historyview/PlotMapping.h"

class QFont;
class QPaintDevice;
class QPainter;

struct PlotView {
    WallMs from = 0, to = 0;   // the shown span [from, to)
    bool autoValues = true;    // the value range from the shown data (and limits, see below)
    ValueRange values;         // the value range when autoValues is off
    bool includeLimits = true; // the automatic range reaches the limits too
    // Per series in the result's order; a series without one takes historySeriesColour(index).
    std::vector<QColor> colours;
    Quantity quantity = Quantity::Total; // x and y limits are drawn at +limit and -limit
    QString quantityLabel;               // empty: the quantity's own ("X 位移 (mm)", …)
};

// Draws data as view shows it into area, every pixel of it (white ground). Any thread.
void paintHistoryPlot(QPainter& painter, const QRectF& area, const RangeResult& data,
                      const PlotView& view);

// The plot area and scales that paintHistoryPlot uses for the same painter's font and device,
// area, data and view: for mapping the mouse to times and values.
PlotMapping historyPlotMapping(const QPainter& painter, const QRectF& area, const RangeResult& data,
                               const PlotView& view);
// The same for a painter on device with font, where no painter is at hand (a mouse event).
PlotMapping historyPlotMapping(const QFont& font, const QPaintDevice* device, const QRectF& area,
                               const RangeResult& data, const PlotView& view);

// The value range the automatic scale gives data inside the view's span.
ValueRange autoValueRange(const RangeResult& data, const PlotView& view);

// The colour of the index-th series when the view names none.
QColor historySeriesColour(int index);
// The caption of a quantity: "X 位移 (mm)", "Y 位移 (mm)", "总位移 (mm)".
QString quantityCaption(Quantity quantity);

// Where a point of a series is drawn: a raw row at its time, a rollup in its interval's middle.
WallMs pointCentre(const RangeSeries& series, const RangePoint& point);

// The point drawn nearest to the pixel (x, y): in each series the one nearest in time, then
// the series whose mean is nearest in height. Nothing when no point lies within maxDx pixels.
struct NearestPoint {
    int series = 0;
    RangePoint point;
    double x = 0, y = 0; // where it is drawn (its mean)
};
std::optional<NearestPoint> nearestPoint(const PlotMapping& mapping, const RangeResult& data,
                                         double x, double y, double maxDx);
