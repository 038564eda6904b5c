/*
 * Decodes an xwd screen dump file into a QImage of format RGB32. readXwd reads the whole file and
 * unpacks the header's big-endian fields. It rejects any layout other than a ZPixmap of a
 * TrueColor or DirectColor visual with 3 or 4 bytes a pixel. It then rebuilds each pixel from its
 * bytes in the file's byte order and splits it into red, green and blue with the header's masks.
 * Every failure returns a null QImage.
 */
#include "XwdImage.h"

#include <cstdint>

#include <QFile>

namespace {

// The header's fields, in the order of the file (each a big-endian 32-bit number).
enum Field {
    XWD_HEADER_SIZE,
    XWD_FILE_VERSION,
    XWD_PIXMAP_FORMAT,
    XWD_PIXMAP_DEPTH,
    XWD_PIXMAP_WIDTH,
    XWD_PIXMAP_HEIGHT,
    XWD_XOFFSET,
    XWD_BYTE_ORDER,
    XWD_BITMAP_UNIT,
    XWD_BITMAP_BIT_ORDER,
    XWD_BITMAP_PAD,
    XWD_BITS_PER_PIXEL,
    XWD_BYTES_PER_LINE,
    XWD_VISUAL_CLASS,
    XWD_RED_MASK,
    XWD_GREEN_MASK,
    XWD_BLUE_MASK,
    XWD_BITS_PER_RGB,
    XWD_COLORMAP_ENTRIES,
    XWD_NCOLORS,
    // The header is read as 25 fields, so a file needs at least 100 bytes; only the named fields
    // are used.
    XWD_FIELD_COUNT = 25
};
constexpr uint32_t Z_PIXMAP = 2;
constexpr uint32_t TRUE_COLOR = 4;
constexpr uint32_t DIRECT_COLOR = 5;
constexpr int COLOR_ENTRY_BYTES = 12;

uint32_t bigEndian(const uchar* p)
{
    // The first byte becomes the most significant, e.g. bytes 00 00 01 90 give 400.
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Counts the mask's trailing zero bits, so a colour's value can be shifted down to start at bit 0:
// 0x00FF00 gives 8. A zero mask gives 0 because the loop stops once the mask is empty.
int shiftOf(uint32_t mask)
{
    int shift = 0;
    while (mask && !(mask & 1u)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

} // namespace

QImage readXwd(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    if (bytes.size() < XWD_FIELD_COUNT * 4)
        return {};
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    uint32_t h[XWD_FIELD_COUNT];
    for (int i = 0; i < XWD_FIELD_COUNT; ++i)
        h[i] = bigEndian(data + 4 * i);
    // Xvfb's root visual at depth 24 is DirectColor with an identity colour map.
    const uint32_t visual = h[XWD_VISUAL_CLASS];
    // 32 bits a pixel give 4 bytes and 24 give 3; 16 gives 2 and is rejected below.
    const uint32_t bytesPerPixel = h[XWD_BITS_PER_PIXEL] / 8;
    if (h[XWD_PIXMAP_FORMAT] != Z_PIXMAP || (visual != TRUE_COLOR && visual != DIRECT_COLOR) ||
        (bytesPerPixel != 3 && bytesPerPixel != 4) ||
        qint64{h[XWD_BYTES_PER_LINE]} < qint64{h[XWD_PIXMAP_WIDTH]} * bytesPerPixel)
        return {};
    // Pixel data follows the header and a colour map of 12 bytes an entry: a 100-byte header with
    // 256 colours puts it at 100 + 3072 = 3172.
    const qint64 start = qint64{h[XWD_HEADER_SIZE]} + qint64{h[XWD_NCOLORS]} * COLOR_ENTRY_BYTES;
    const int width = static_cast<int>(h[XWD_PIXMAP_WIDTH]);
    const int height = static_cast<int>(h[XWD_PIXMAP_HEIGHT]);
    // Sizes above INT_MAX turn negative in the casts and are caught by the <= 0 checks; all rows
    // must lie inside the file.
    if (width <= 0 || height <= 0 || start + qint64{h[XWD_BYTES_PER_LINE]} * height > bytes.size())
        return {};
    const bool msbFirst = h[XWD_BYTE_ORDER] == 1;
    const int step = static_cast<int>(bytesPerPixel);
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        const uchar* row = data + start + qint64{h[XWD_BYTES_PER_LINE]} * y;
        for (int x = 0; x < width; ++x) {
            const uchar* p = row + x * step;
            uint32_t value = 0;
            for (int b = 0; b < step; ++b)
                value |= uint32_t{p[b]} << (msbFirst ? 8 * (step - 1 - b) : 8 * b);
            const int r = static_cast<int>((value & h[XWD_RED_MASK]) >> shiftOf(h[XWD_RED_MASK]));
            const int g =
                static_cast<int>((value & h[XWD_GREEN_MASK]) >> shiftOf(h[XWD_GREEN_MASK]));
            const int bl =
                static_cast<int>((value & h[XWD_BLUE_MASK]) >> shiftOf(h[XWD_BLUE_MASK]));
            image.setPixel(x, y, qRgb(r, g, bl));
        }
    }
    return image;
}
