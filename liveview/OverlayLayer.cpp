#include "liveview/OverlayLayer.h"

#include <algorithm>
#include <cstring>

#include <QPainter>

namespace {

// Premultiplied source over an opaque destination pixel.
inline uint32_t blendPixel(uint32_t source, uint32_t destination)
{
    const uint32_t alpha = source >> 24;
    if (alpha == 0xff)
        return source;
    if (alpha == 0)
        return destination;
    const uint32_t inverse = 255 - alpha;
    // Two channels at a time: red and blue, then alpha and green.
    uint32_t rb = (destination & 0x00ff00ffu) * inverse;
    rb = ((rb + ((rb >> 8) & 0x00ff00ffu) + 0x00800080u) >> 8) & 0x00ff00ffu;
    uint32_t ag = ((destination >> 8) & 0x00ff00ffu) * inverse;
    ag = (ag + ((ag >> 8) & 0x00ff00ffu) + 0x00800080u) & 0xff00ff00u;
    return source + (rb | ag);
}

// Lays count pixels of a run over the picture's.
inline void layRun(bool binaryAlpha, const uint32_t* source, uint32_t* destination, int32_t count)
{
    if (!binaryAlpha) {
        OverlayLayer::blendRow(source, destination, count);
        return;
    }
    // Wholly drawn pixels simply replace the picture's. Most runs are a line's few pixels,
    // cheaper copied here than through a call.
    if (count > 16) {
        std::memcpy(destination, source, size_t(count) * sizeof(uint32_t));
        return;
    }
    for (int32_t x = 0; x < count; ++x)
        destination[x] = source[x];
}

// Rows drawn together by one call when the layer goes through a painter.
constexpr int32_t BAND_ROWS = 16;

} // namespace

void OverlayLayer::blendRow(const uint32_t* source, uint32_t* destination, int32_t count)
{
    for (int32_t x = 0; x < count; ++x)
        destination[x] = blendPixel(source[x], destination[x]);
}

QImage& OverlayLayer::begin(const QSize& size)
{
    m_valid = false;
    if (m_image.size() != size || m_image.format() != QImage::Format_ARGB32_Premultiplied)
        m_image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    m_image.fill(Qt::transparent);
    return m_image;
}

void OverlayLayer::finish()
{
    const int32_t width = m_image.width();
    const int32_t height = m_image.height();
    m_segments.clear();
    m_pixels.clear();
    m_dots.clear();
    m_rowDots.assign(size_t(std::max(height, 0)) + 1, 0);
    m_bounds = QRect();
    m_binaryAlpha = true;
    for (int32_t y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(m_image.constScanLine(y));
        m_rowDots[size_t(y)] = uint32_t(m_dots.size());
        int32_t x = 0;
        while (x < width) {
            if (row[x] == 0) {
                ++x;
                continue;
            }
            int32_t end = x;
            while (end < width && row[end] != 0) {
                const uint32_t alpha = row[end] >> 24;
                if (alpha != 0 && alpha != 0xff)
                    m_binaryAlpha = false;
                ++end;
            }
            m_segments.push_back({y, x, end, m_pixels.size()});
            m_bounds = m_bounds.united(QRect(x, y, end - x, 1));
            m_pixels.insert(m_pixels.end(), row + x, row + end);
            for (; x < end; ++x)
                m_dots.push_back({x, row[x]});
        }
    }
    m_rowDots[size_t(std::max(height, 0))] = uint32_t(m_dots.size());
    m_valid = !m_image.isNull();
}

void OverlayLayer::compositeInto(QImage& picture) const
{
    if (!m_valid || picture.isNull())
        return;
    const int32_t height = picture.height();
    const int32_t width = picture.width();
    // The rows are reached by their strides: asking for each run's row would check the
    // picture's sharing every time.
    uchar* bits = picture.bits();
    const qsizetype stride = picture.bytesPerLine();
    for (const Segment& segment : m_segments) {
        if (segment.y >= height)
            break;
        const int32_t end = std::min(segment.end, width);
        if (end > segment.first)
            layRun(m_binaryAlpha, m_pixels.data() + segment.pixels,
                   reinterpret_cast<uint32_t*>(bits + segment.y * stride) + segment.first,
                   end - segment.first);
    }
}

void OverlayLayer::compositeRow(int32_t y, uint32_t* row, int32_t width, size_t& cursor) const
{
    if (!m_valid)
        return;
    if (m_binaryAlpha) {
        if (y < 0 || y >= m_image.height())
            return;
        const Dot* dot = m_dots.data() + m_rowDots[size_t(y)];
        const Dot* const end = m_dots.data() + m_rowDots[size_t(y) + 1];
        if (width >= m_image.width()) {
            for (; dot != end; ++dot)
                row[dot->x] = dot->pixel;
        } else {
            for (; dot != end; ++dot)
                if (dot->x < width)
                    row[dot->x] = dot->pixel;
        }
        return;
    }
    const Segment* segment = m_segments.data() + cursor;
    const Segment* const last = m_segments.data() + m_segments.size();
    while (segment != last && segment->y < y)
        ++segment;
    for (; segment != last && segment->y == y; ++segment) {
        const int32_t end = std::min(segment->end, width);
        if (end > segment->first)
            layRun(m_binaryAlpha, m_pixels.data() + segment->pixels, row + segment->first,
                   end - segment->first);
    }
    cursor = size_t(segment - m_segments.data());
}

void OverlayLayer::composite(QPainter& painter) const
{
    if (!m_valid)
        return;
    // Through the painter, never into its device behind its back: the raster engine may still
    // be finishing earlier drawing on that picture on Qt's own worker threads. Only the bands
    // of rows that hold anything are drawn, each as the bounding span of its rows.
    size_t next = 0;
    while (next < m_segments.size()) {
        const int32_t top = m_segments[next].y;
        int32_t bottom = top;
        int32_t left = m_segments[next].first;
        int32_t right = m_segments[next].end;
        for (; next < m_segments.size() && m_segments[next].y < top + BAND_ROWS; ++next) {
            bottom = m_segments[next].y;
            left = std::min(left, m_segments[next].first);
            right = std::max(right, m_segments[next].end);
        }
        const QRect band(left, top, right - left, bottom - top + 1);
        painter.drawImage(band.topLeft(), m_image, band);
    }
}
