#pragma once

// A transparent picture drawn over another, kept between frames. The camera view's overlay
// (targets, circles, labels) changes only when the targets, a record or the window do, while
// the picture under it changes 25 times a second: drawing the overlay once and laying it over
// each frame keeps a frame's cost close to the stretch of the picture alone.

#include <cstdint>
#include <vector>

#include <QImage>
#include <QSize>

class QPainter;

class OverlayLayer final {
public:
    // A cleared (fully transparent) layer of size to draw on; invalid until finish().
    QImage& begin(const QSize& size);
    // Notes which part of each row holds anything, so that laying the layer over a picture
    // touches only those pixels.
    void finish();
    void invalidate() { m_valid = false; }
    bool isValid() const { return m_valid; }
    const QImage& image() const { return m_image; }

    // Lays the layer over what painter has drawn, at (0, 0).
    void composite(QPainter& painter) const;

    // The same for a 32-bit picture held directly (RGB32 or ARGB32 premultiplied).
    void compositeInto(QImage& picture) const;

private:
    // A stretch of one row that holds content; short gaps between pieces are taken in, so
    // that a row of text or the two sides of a circle make few stretches.
    struct Segment {
        int32_t y = 0;
        int32_t first = 0;
        int32_t end = 0; // one past the last pixel
    };

    QImage m_image; // ARGB32 premultiplied
    std::vector<Segment> m_segments;
    bool m_binaryAlpha = true; // every pixel wholly drawn or wholly empty: a plain select
    bool m_valid = false;
};
