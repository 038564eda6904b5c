#include "liveview/OverlayLayer.h"

#include <algorithm>

#include <QPainter>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Takes in gaps shorter than this between two pieces of one row.
constexpr int32_t MERGE_GAP = 32;

void blendRow(const uint32_t* source, uint32_t* destination, int32_t count)
{
    for (int32_t x = 0; x < count; ++x)
        destination[x] = blendPixel(source[x], destination[x]);
}

// For a layer whose pixels are wholly drawn or wholly empty: every drawn pixel replaces the
// one under it.
void selectRow(const uint32_t* source, uint32_t* destination, int32_t count)
{
    int32_t x = 0;
#if defined(__SSE2__)
    const __m128i alphaMask = _mm_set1_epi32(int(0xff000000u));
    for (; x + 4 <= count; x += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + x));
        const __m128i empty = _mm_cmpeq_epi32(_mm_and_si128(s, alphaMask), _mm_setzero_si128());
        if (_mm_movemask_epi8(empty) == 0xffff)
            continue; // leaves the picture's memory alone where there is nothing to lay over
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(destination + x));
        const __m128i r = _mm_or_si128(_mm_and_si128(empty, d), _mm_andnot_si128(empty, s));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + x), r);
    }
#endif
    for (; x < count; ++x) {
        if (source[x] >> 24)
            destination[x] = source[x];
    }
}

} // namespace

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
    m_binaryAlpha = true;
    for (int32_t y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(m_image.constScanLine(y));
        const size_t rowStart = m_segments.size();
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
            if (m_segments.size() > rowStart && x - m_segments.back().end < MERGE_GAP)
                m_segments.back().end = end;
            else
                m_segments.push_back({y, x, end});
            x = end;
        }
    }
    m_valid = !m_image.isNull();
}

void OverlayLayer::compositeInto(QImage& picture) const
{
    if (!m_valid)
        return;
    const int32_t height = picture.height();
    const int32_t width = picture.width();
    for (const Segment& segment : m_segments) {
        if (segment.y >= height)
            break;
        const int32_t end = std::min(segment.end, width);
        if (end <= segment.first)
            continue;
        const auto* source =
            reinterpret_cast<const uint32_t*>(m_image.constScanLine(segment.y)) + segment.first;
        auto* destination =
            reinterpret_cast<uint32_t*>(picture.scanLine(segment.y)) + segment.first;
        if (m_binaryAlpha)
            selectRow(source, destination, end - segment.first);
        else
            blendRow(source, destination, end - segment.first);
    }
}

void OverlayLayer::composite(QPainter& painter) const
{
    if (!m_valid)
        return;
    QPaintDevice* device = painter.device();
    // The raster engine draws straight into an image, so its pixels can be blended in place
    // as long as the painter neither moves nor clips what it draws.
    if (device && device->devType() == QInternal::Image && painter.transform().isIdentity() &&
        !painter.hasClipping()) {
        auto* picture = static_cast<QImage*>(device);
        // A shared picture would be copied by the first write and the painter left behind.
        if (picture->isDetached() && (picture->format() == QImage::Format_RGB32 ||
                                      picture->format() == QImage::Format_ARGB32_Premultiplied)) {
            compositeInto(*picture);
            return;
        }
    }
    painter.drawImage(0, 0, m_image);
}
