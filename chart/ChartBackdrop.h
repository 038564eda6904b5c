#pragma once

// What the chart shows before its samples: the black ground, the panels' frames and dotted
// grids, the axis captions, the shown target's name and the scale texts. All but the scale
// texts are drawn once into a picture for the current size and target; each paint then starts
// from a fill and a few small copies out of that picture instead of dashing the grid and
// shaping the texts again.

#include <cstdint>
#include <mutex>
#include <vector>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QSize>

#include "chart/ChartLabels.h"
#include "chart/ChartModel.h"

class QPainter;

inline const QColor CHART_X_COLOUR(192, 0, 0);
inline const QColor CHART_Y_COLOUR(0, 192, 0);

class ChartBackdrop final {
public:
    explicit ChartBackdrop(const QFont& font) : m_font(font) {}
    ChartBackdrop(const ChartBackdrop&) = delete;
    ChartBackdrop& operator=(const ChartBackdrop&) = delete;

    // Draws the backdrop of a chart of size showing target, with the scales ±maxXmm and
    // ±maxYmm, onto painter: from the picture, which is drawn again first when the size, the
    // target or the pixel format painter draws in changed. Where a copy could differ from
    // drawing (a scaled painter, pixels of another kind, a chart too small for the captions to
    // keep clear of the scale texts) it draws directly instead. Any thread: the picture has
    // its own mutex, never held together with the view's lock.
    void draw(QPainter& painter, const QSize& size, const ChartGeometry& g, int32_t target,
              float maxXmm, float maxYmm);

    // How many times the picture was drawn.
    int builds() const;
    // Off: every paint draws the backdrop directly, as the picture itself is drawn.
    void setCached(bool cached);

private:
    // Draws the backdrop straight onto painter; without scales, only what the picture holds.
    void drawDirect(QPainter& painter, const QSize& size, const ChartGeometry& g, int32_t target,
                    bool withScales, float maxXmm, float maxYmm) const;
    // The four scale texts over the picture, each laid out again only when it changed.
    void drawScales(QPainter& painter, const ChartGeometry& g, float maxXmm, float maxYmm);
    // Draws the picture for size, pixel format and target, and whether it can be used.
    void build(const QSize& size, QImage::Format format, const ChartGeometry& g, int32_t target);
    // The quick way to the same pixels: a fill, the frames, and the pieces of the picture
    // that hold the rest.
    void drawFromPicture(QPainter& painter, const QSize& size, const ChartGeometry& g) const;

    const QFont m_font;
    mutable std::mutex m_mutex;
    bool m_cached = true;
    QImage m_picture;
    int32_t m_target = -1;
    // Whether the picture may stand for the direct drawing at this size.
    bool m_usable = false;
    // Rectangles holding every pixel of the picture that is neither black nor a frame's.
    std::vector<QRect> m_pieces;
    int m_builds = 0;
    ChartLabels m_scales{4};
};
