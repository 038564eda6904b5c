#pragma once

// Helpers for drawing a camera view into an off-screen image and reading its pixels.

#include <cstdint>
#include <functional>
#include <vector>

#include <QImage>
#include <QPainter>

#include "liveview/CameraView.h"

namespace viewtest {

// A frame of width x height pixels, blue first, from colour(x, y) given as 0xRRGGBB.
inline std::vector<uint8_t> makeFrame(int width, int height,
                                      const std::function<uint32_t(int, int)>& colour)
{
    std::vector<uint8_t> bgr(size_t(width) * size_t(height) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t c = colour(x, y);
            uint8_t* p = &bgr[(size_t(y) * size_t(width) + size_t(x)) * 3];
            p[0] = uint8_t(c);
            p[1] = uint8_t(c >> 8);
            p[2] = uint8_t(c >> 16);
        }
    }
    return bgr;
}

inline QImage paint(CameraView& view, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::magenta); // anything the view leaves unpainted would show
    QPainter painter(&image);
    view.PaintFrame(painter, QSize(width, height));
    painter.end();
    return image;
}

inline uint32_t rgb(const QImage& image, int x, int y)
{
    return image.pixel(x, y) & 0xffffffu;
}

inline int countPixels(const QImage& image, const std::function<bool(QRgb)>& match,
                       QRect area = QRect())
{
    if (area.isNull())
        area = image.rect();
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (match(image.pixel(x, y)))
                ++count;
        }
    }
    return count;
}

} // namespace viewtest
