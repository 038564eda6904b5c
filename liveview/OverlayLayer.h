#pragma once

// A transparent picture drawn over another, kept between frames. The camera view's overlay
// (targets, circles, labels) changes only when the targets, a record or the window do, while
// the picture under it changes 25 times a second: drawing the overlay once and laying it over
// each frame keeps a frame's cost close to the stretch of the picture alone.

#include <cstdint>
#include <vector>

#include <QImage>
#include <QRect>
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
    // The part of the layer that holds anything; empty while invalid.
    QRect bounds() const { return m_valid ? m_bounds : QRect(); }

    // Lays the layer over what painter has drawn, at (0, 0), with the painter's own drawing.
    void composite(QPainter& painter) const;

    // The same for a 32-bit picture held directly (RGB32 or ARGB32 premultiplied).
    void compositeInto(QImage& picture) const;

    // The same for one row y of a picture of width pixels, for drawing that lays the layer
    // over each row while the row is still in the cache. Rows go top to bottom; cursor starts
    // at 0 and is kept between the calls of one picture.
    void compositeRow(int32_t y, uint32_t* row, int32_t width, size_t& cursor) const;

    // Premultiplied source pixels over opaque ones, as Qt's source-over gives them.
    static void blendRow(const uint32_t* source, uint32_t* destination, int32_t count);

private:
    // A run of one row's drawn pixels, none empty. Its pixels are kept packed, one run after
    // the other, so that laying the layer over a picture reads nothing but what it writes.
    struct Segment {
        int32_t y = 0;
        int32_t first = 0;
        int32_t end = 0;   // one past the last pixel
        size_t pixels = 0; // where its pixels start in m_pixels
    };

    // One drawn pixel of a layer whose pixels are all wholly drawn or wholly empty: laying
    // such a layer over a row is one plain store per pixel, with no run to branch on.
    struct Dot {
        int32_t x = 0;
        uint32_t pixel = 0;
    };

    QImage m_image; // ARGB32 premultiplied
    std::vector<Segment> m_segments;
    std::vector<Dot> m_dots;
    std::vector<uint32_t> m_rowDots; // where each row's dots start in m_dots, and the end
    std::vector<uint32_t> m_pixels;
    QRect m_bounds;
    bool m_binaryAlpha = true; // every pixel wholly drawn or wholly empty: a plain select
    bool m_valid = false;
};
