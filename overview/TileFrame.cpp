/*
 * Draws a decoded frame into a tile's surface on the video thread. The reader and frame are
 * checked first. The surface is then locked through WindowDC, and the picture is fitted into the
 * canvas. Only the union of the new picture and the area drawn last time is written: black outside
 * the picture, scaled pixels inside, using a column table and a row stepper. Finally the picture
 * rectangle is recorded for the next call. paintTileJpeg opens the reader at the surface's size
 * and then hands over to paintTileFrame.
 */
#include "overview/TileFrame.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <QImage>
#include <QRect>

#include "liveview/core/PictureStretch.h"
#include "liveview/core/ViewGeometry.h"
#include "platform/ui/WindowDC.h"

namespace {

constexpr uint32_t BLACK = 0xff000000u;

QRect unite(const QRect& a, const QRect& b)
{
    // An empty side contributes nothing, so the result is the other rectangle.
    if (a.isEmpty())
        return b;
    return b.isEmpty() ? a : a.united(b);
}

} // namespace

bool paintTileFrame(JpegFrameReader& reader, const DecodedFrame& frame, ViewSurface& surface)
{
    if (!reader.isOpen() || frame.width <= 0 || frame.height <= 0 || frame.decodedWidth <= 0 ||
        frame.decodedHeight <= 0) {
        reader.close();
        return false;
    }
    WindowDC dc(surface);
    // Rows are written as 32-bit pixels, so only an RGB32 canvas is drawn into; otherwise the DC
    // is discarded and the surface keeps its picture.
    if (!dc.isValid() || dc.image().format() != QImage::Format_RGB32) {
        reader.close();
        if (dc.isValid())
            dc.discard();
        return false;
    }
    QImage& canvas = dc.image();
    const QRect whole = canvas.rect();
    const PictureLayout layout =
        fitPicture(frame.width, frame.height, whole.width(), whole.height());
    const QRect picture = QRect(layout.originX, layout.originY, layout.width, layout.height);
    // Includes the last picture's area so that any part of it outside the new picture is cleared.
    // Example: an old picture spanning x 0-99 and a new one spanning x 10-89 means columns 0-9 and
    // 90-99 are filled with black; the rest of the canvas is not touched.
    const QRect written = unite(picture, dc.previouslyDrawn().intersected(whole));

    // The calling thread's column table, kept from frame to frame: a camera's video thread
    // draws tiles of one size most of the time.
    thread_local std::vector<int32_t> columns;
    // Fills columns with one source column index per output column, layout.width entries in all.
    stretchColumns(frame.decodedWidth, layout.width, columns);
    StretchRows sourceRows(frame.decodedHeight, layout.height);

    uchar* const bits = canvas.bits();
    const qsizetype stride = canvas.bytesPerLine();
    const int32_t left = written.left();
    const int32_t right = written.left() + written.width(); // one past
    for (int32_t y = written.top(); y <= written.bottom(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(bits + qsizetype{y} * stride);
        if (y < picture.top() || y > picture.bottom()) {
            std::fill(row + left, row + right, BLACK);
            continue;
        }
        // Rows are asked for strictly top to bottom, one per output row, as sourceRows.next()
        // steps through the source.
        const uint32_t* from = reader.row(sourceRows.next());
        if (!from) {
            // A missing row means the decoding failed; discarding leaves the surface's previous
            // picture shown.
            dc.discard();
            return false;
        }
        std::fill(row + left, row + picture.left(), BLACK);
        uint32_t* out = row + picture.left();
        for (const int32_t column : columns)
            *out++ = from[column];
        std::fill(out, row + right, BLACK);
    }
    reader.close();
    // Recorded so the next call knows which area it must clear.
    dc.setDrawn(picture);
    return true;
}

bool paintTileJpeg(JpegFrameReader& reader, const uint8_t* jpeg, int32_t bytes,
                   ViewSurface& surface)
{
    const QSize size = surface.size();
    DecodedFrame frame;
    // The tile's picture is small: the library's fast inverse DCT is good enough for it.
    if (size.isEmpty() ||
        !reader.open(jpeg, bytes, size.width(), size.height(), frame, JpegFrameReader::Dct::Fast))
        return false;
    return paintTileFrame(reader, frame, surface);
}
