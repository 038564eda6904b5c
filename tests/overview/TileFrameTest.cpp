#include "overview/TileFrame.h"

#include <algorithm>
#include <cstdlib>

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "TestJpeg.h"
#include "liveview/core/ViewGeometry.h"
#include "platform/ui/ViewWindow.h"

namespace {

// A tile's picture window of the given size, alone on screen.
struct TileWindow {
    explicit TileWindow(QSize size)
        : surface(std::make_shared<ViewSurface>()), window(nullptr, surface, nullptr)
    {
        window.resize(size);
        window.show(); // a hidden window learns its size only when shown
    }
    ViewSurfacePtr surface;
    ViewWindow window;
};

std::vector<uint8_t> pattern(int width, int height)
{
    return testjpeg::encode(width, height, [](int x, int y) {
        return testjpeg::Rgb{uint8_t(30 + (x * 7) % 200), uint8_t(50 + (y * 5) % 180),
                             uint8_t((x + y) % 256)};
    });
}

// The tile's picture as the painter draws it: the frame decoded whole at the scale the tile
// asks for, stretched without smoothing into its fitted place on black.
QImage expectedTile(const std::vector<uint8_t>& jpeg, QSize tile, DecodedFrame& decoded,
                    JpegFrameReader::Dct dct = JpegFrameReader::Dct::Fast)
{
    JpegFrameReader reader;
    if (!reader.open(jpeg.data(), int32_t(jpeg.size()), tile.width(), tile.height(), decoded,
                     dct) ||
        !reader.readAll(g_frameBuffer, FRAME_BUFFER_SIZE))
        return QImage();
    const QImage frame(g_frameBuffer, decoded.decodedWidth, decoded.decodedHeight,
                       decoded.decodedWidth * int(FRAME_BYTES_PER_PIXEL), QImage::Format_RGB32);
    const PictureLayout layout =
        fitPicture(decoded.width, decoded.height, tile.width(), tile.height());
    QImage expected(tile, QImage::Format_RGB32);
    expected.fill(Qt::black);
    QPainter painter(&expected);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRect(layout.originX, layout.originY, layout.width, layout.height), frame);
    return expected;
}

int differingPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            count += (a.pixel(x, y) & 0xffffff) != (b.pixel(x, y) & 0xffffff) ? 1 : 0;
    return count;
}

// The largest difference of a colour channel between two pictures of one size (-1: sizes differ).
int largestDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)),
                                std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    return largest;
}

struct TileCase {
    QSize frame;
    QSize tile;
    int decodedWidth; // the scale the tile needs
};

// The tile's picture is the frame decoded at the smallest scale that covers the tile's picture
// and stretched into it, the same pixels as a scaled decode drawn by the painter; one tile
// window after another of different frames (so the black bands move) leaves nothing behind.
TEST(TileFrame, MatchesAScaledDecodeAtTheTilesSize)
{
    const TileCase cases[] = {
        // A "1/4" frame in a tile of a 3 x 3 overview of 1920 x 1080: half size.
        {{1024, 768}, {630, 290}, 512}, {{1024, 768}, {1000, 700}, 1024},
        {{640, 480}, {100, 100}, 160},  {{400, 100}, {630, 290}, 400},
        {{100, 300}, {630, 290}, 100},  {{1024, 768}, {630, 290}, 512},
    };
    TileWindow shown(QSize(630, 290));
    JpegFrameReader reader;
    for (const TileCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frame.width() << "x" << c.frame.height() << " in "
                                        << c.tile.width() << "x" << c.tile.height());
        if (shown.window.size() != c.tile)
            shown.window.resize(c.tile);
        const std::vector<uint8_t> jpeg = pattern(c.frame.width(), c.frame.height());
        ASSERT_TRUE(paintTileJpeg(reader, jpeg.data(), int32_t(jpeg.size()), *shown.surface));
        EXPECT_FALSE(reader.isOpen());
        DecodedFrame decoded;
        const QImage expected = expectedTile(jpeg, c.tile, decoded);
        EXPECT_EQ(decoded.decodedWidth, c.decodedWidth);
        const QImage picture = shown.surface->latest();
        ASSERT_EQ(picture.size(), c.tile);
        EXPECT_EQ(differingPixels(picture, expected), 0);
        // The tile's cheaper inverse DCT keeps the colours of the accurate one within a few
        // levels, even on this pattern of sharp edges (8 at half size, 13 at full).
        DecodedFrame accurate;
        EXPECT_LE(largestDifference(picture, expectedTile(jpeg, c.tile, accurate,
                                                          JpegFrameReader::Dct::Accurate)),
                  16);
    }
}

// No window, a closed reader or a decoding that fails: nothing is presented, the picture shown
// stays, and the next frame is drawn as usual.
TEST(TileFrame, FailuresKeepThePictureShown)
{
    const std::vector<uint8_t> jpeg = pattern(320, 240);
    JpegFrameReader reader;
    DecodedFrame frame;
    {
        const auto orphan = std::make_shared<ViewSurface>();
        ASSERT_TRUE(reader.open(jpeg.data(), int32_t(jpeg.size()), 160, 120, frame));
        EXPECT_FALSE(paintTileFrame(reader, frame, *orphan));
        EXPECT_FALSE(reader.isOpen());
        EXPECT_TRUE(orphan->latest().isNull());
    }
    TileWindow shown(QSize(160, 120));
    ASSERT_TRUE(paintTileJpeg(reader, jpeg.data(), int32_t(jpeg.size()), *shown.surface));
    const QImage before = shown.surface->latest();

    ASSERT_TRUE(reader.open(jpeg.data(), int32_t(jpeg.size()), 160, 120, frame));
    reader.close(); // rows stop coming after the header
    EXPECT_FALSE(paintTileFrame(reader, frame, *shown.surface));
    std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + 40);
    EXPECT_FALSE(paintTileJpeg(reader, cut.data(), int32_t(cut.size()), *shown.surface));
    EXPECT_EQ(shown.surface->latest().cacheKey(), before.cacheKey());

    ASSERT_TRUE(paintTileJpeg(reader, jpeg.data(), int32_t(jpeg.size()), *shown.surface));
    EXPECT_NE(shown.surface->latest().cacheKey(), before.cacheKey());
    EXPECT_EQ(differingPixels(shown.surface->latest(), before), 0);
}

} // namespace
