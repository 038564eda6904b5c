#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestJpeg.h"
#include "liveview/core/FrameDecoder.h"
#include "runtime/HLog.h"
#include "support/ScratchDir.h"

namespace {

using testjpeg::Rgb;

struct Decoded {
    bool ok = false;
    int32_t width = -1;
    int32_t height = -1;
};

Decoded decode(const std::vector<uint8_t>& jpeg, size_t length)
{
    Decoded d;
    d.ok = DecodeJpegFrame(jpeg.data(), int32_t(length), &d.width, &d.height);
    return d;
}

Decoded decode(const std::vector<uint8_t>& jpeg)
{
    return decode(jpeg, jpeg.size());
}

// Pixel (x, y) of a packed frame of the given width, as blue, green, red, filler.
const uint8_t* pixelAt(int32_t width, int x, int y)
{
    return g_frameBuffer + (size_t(y) * size_t(width) + size_t(x)) * FRAME_BYTES_PER_PIXEL;
}

void expectColour(const uint8_t* bgr, Rgb colour, int tolerance = 4)
{
    EXPECT_NEAR(bgr[0], colour.b, tolerance);
    EXPECT_NEAR(bgr[1], colour.g, tolerance);
    EXPECT_NEAR(bgr[2], colour.r, tolerance);
    // The filler makes the pixel an opaque one of a 32-bit picture.
    EXPECT_EQ(bgr[3], 0xff);
}

TEST(FrameDecoder, ColourComesOutBlueGreenRed)
{
    const Rgb colour{200, 100, 30};
    const Decoded d = decode(testjpeg::solid(32, 16, colour));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.width, 32);
    EXPECT_EQ(d.height, 16);
    expectColour(pixelAt(32, 0, 0), colour);
    expectColour(pixelAt(32, 31, 15), colour);
}

TEST(FrameDecoder, LargestFrameFillsTheBufferExactly)
{
    ASSERT_EQ(FRAME_BUFFER_SIZE, size_t(4096) * 2160 * 4);
    const Rgb colour{10, 220, 120};
    const std::vector<uint8_t> jpeg = testjpeg::solid(4096, 2160, colour);
    std::memset(g_frameBuffer + FRAME_BUFFER_SIZE - 4, 0, 4);
    const Decoded d = decode(jpeg);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.width, 4096);
    EXPECT_EQ(d.height, 2160);
    // The very last pixel is the last 4 bytes of the buffer.
    expectColour(g_frameBuffer + FRAME_BUFFER_SIZE - 4, colour);
}

TEST(FrameDecoder, FrameLargerThanTheBufferIsRefusedBeforeDecoding)
{
    const Rgb colour{255, 255, 255};
    // One column or one row more than the buffer holds, more pixels in all, or a header that
    // claims the largest size a JPEG can have: the buffer's start must stay as it was.
    for (auto [w, h] : {std::pair{4097, 2160}, std::pair{4096, 2161}, std::pair{2900, 3100},
                        std::pair{65500, 65500}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        std::vector<uint8_t> jpeg;
        if (w * int64_t(h) < 20000000) {
            jpeg = testjpeg::solid(w, h, colour, {.quality = 10});
        } else {
            jpeg = testjpeg::solid(16, 16, colour);
            ASSERT_TRUE(testjpeg::patchSize(jpeg, w, h));
        }
        std::memset(g_frameBuffer, 0x5a, 16);
        const Decoded d = decode(jpeg);
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(g_frameBuffer[0], 0x5a);
        EXPECT_EQ(g_frameBuffer[15], 0x5a);
    }
}

TEST(FrameDecoder, RowsArePackedWithoutPadding)
{
    // 13 pixels make rows of 52 bytes; a padded layout would start row 8 at byte 448, not 416.
    const int width = 13;
    const int height = 16;
    const Rgb top{250, 20, 20};
    const Rgb bottom{20, 20, 250};
    const std::vector<uint8_t> jpeg =
        testjpeg::encode(width, height, [&](int, int y) { return y < 8 ? top : bottom; },
                         {.quality = 100, .fullChroma = true});
    const Decoded d = decode(jpeg);
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.width, width);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
            expectColour(pixelAt(width, x, y), y < 8 ? top : bottom, 12);
        }
    }
}

TEST(FrameDecoder, SecondFrameOfAnotherSizeReportsItsOwnSize)
{
    const Rgb first{255, 0, 0};
    const Rgb second{0, 0, 255};
    ASSERT_TRUE(decode(testjpeg::solid(64, 48, first)).ok);
    const Decoded d = decode(testjpeg::solid(24, 8, second));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.width, 24);
    EXPECT_EQ(d.height, 8);
    expectColour(pixelAt(24, 0, 0), second, 6);
    expectColour(pixelAt(24, 23, 7), second, 6);
}

TEST(FrameDecoder, GreyFrameIsWidenedToFourBytes)
{
    const Decoded d = decode(testjpeg::solid(16, 8, {77, 0, 0}, {.inputSpace = JCS_GRAYSCALE}));
    ASSERT_TRUE(d.ok);
    expectColour(pixelAt(16, 15, 7), {77, 77, 77}, 2);
    expectColour(pixelAt(16, 0, 0), {77, 77, 77}, 2);
}

// The scale is the smallest that still covers the picture as the view shows it, and only
// when that picture is at most half the frame in both directions.
TEST(FrameDecoder, ScaleFollowsTheShownSize)
{
    struct Case {
        int32_t frameW, frameH, viewW, viewH, denominator;
    };
    const Case cases[] = {
        {2048, 1536, 1000, 480, 2}, // shown 640 x 480: 512 x 384 would be too small
        {2048, 1536, 640, 480, 2},  // exactly a quarter of the width is not enough room left
        {2048, 1536, 512, 384, 4},  // exactly a quarter fits
        {2048, 1536, 200, 150, 8},  // an eighth is the smallest scale there is
        {2048, 1536, 40, 30, 8},    // and also for a tiny view
        {1024, 768, 1024, 500, 1},  // shown 666 x 500: more than half
        {1024, 768, 512, 384, 2},   // exactly half
        {1023, 767, 511, 383, 2},   // the library rounds a scaled size up
        {2048, 1536, 1026, 770, 1}, // just over half the frame
        {640, 480, 0, 0, 1},        // no view: full size
        {640, 480, -5, 100, 1},     // nor a view of no width
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.frameW << "x" << c.frameH << " in " << c.viewW << "x" << c.viewH);
        EXPECT_EQ(frameScaleDenominator(c.frameW, c.frameH, c.viewW, c.viewH), c.denominator);
    }
}

TEST(FrameDecoder, ScaledDecodeReportsBothSizesAndKeepsTheColours)
{
    const Rgb left{220, 40, 40};
    const Rgb right{40, 40, 220};
    const std::vector<uint8_t> jpeg = testjpeg::encode(
        512, 256, [&](int x, int) { return x < 256 ? left : right; }, {.quality = 95});
    DecodedFrame frame;
    ASSERT_TRUE(DecodeJpegFrameForView(jpeg.data(), int32_t(jpeg.size()), 128, 200, frame));
    EXPECT_EQ(frame.width, 512);
    EXPECT_EQ(frame.height, 256);
    EXPECT_EQ(frame.decodedWidth, 128);
    EXPECT_EQ(frame.decodedHeight, 64);
    expectColour(pixelAt(128, 10, 10), left, 8);
    expectColour(pixelAt(128, 117, 53), right, 8);

    // The full-size call of the same frame ignores any view.
    int32_t w = 0;
    int32_t h = 0;
    ASSERT_TRUE(DecodeJpegFrame(jpeg.data(), int32_t(jpeg.size()), &w, &h));
    EXPECT_EQ(w, 512);
    expectColour(pixelAt(512, 500, 250), right, 8);
}

TEST(FrameDecoder, FrameTooLargeAtFullSizeIsRefusedAtAnyScale)
{
    std::vector<uint8_t> jpeg = testjpeg::solid(16, 16, {1, 2, 3});
    ASSERT_TRUE(testjpeg::patchSize(jpeg, 4097, 2160));
    std::memset(g_frameBuffer, 0x5a, 16);
    DecodedFrame frame;
    EXPECT_FALSE(DecodeJpegFrameForView(jpeg.data(), int32_t(jpeg.size()), 100, 100, frame));
    EXPECT_EQ(g_frameBuffer[0], 0x5a);
}

TEST(FrameDecoder, CmykFrameIsRefused)
{
    const Decoded d = decode(testjpeg::solid(16, 8, {1, 2, 3}, {.inputSpace = JCS_CMYK}));
    EXPECT_FALSE(d.ok);
}

TEST(FrameDecoder, ProgressiveFrameDecodesUnlessItHasMoreThan500Scans)
{
    const Rgb grey{90, 90, 90};
    const testjpeg::Options progressive{.progressive = true};
    EXPECT_TRUE(decode(testjpeg::solid(40, 24, grey, progressive)).ok);

    const testjpeg::Options scans500{.inputSpace = JCS_GRAYSCALE, .manyScans = 500};
    EXPECT_TRUE(decode(testjpeg::solid(16, 16, grey, scans500)).ok);
    const testjpeg::Options scans501{.inputSpace = JCS_GRAYSCALE, .manyScans = 501};
    EXPECT_FALSE(decode(testjpeg::solid(16, 16, grey, scans501)).ok);
}

// 499 scans pass the scan limit, yet decoding all of them over 4096 x 2160 pixels costs
// seconds; the time budget abandons the frame, and the next ordinary one decodes as usual.
TEST(FrameDecoder, FrameThatRunsPastItsTimeBudgetIsAbandoned)
{
    const testjpeg::Options scans499{.inputSpace = JCS_GRAYSCALE, .manyScans = 499};
    const std::vector<uint8_t> bomb = testjpeg::solid(4096, 2160, {90, 90, 90}, scans499);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(decode(bomb).ok);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("[ figure ] %zu-byte frame of 499 scans at 4096 x 2160 abandoned after %.0f ms\n",
                bomb.size(), ms);
    EXPECT_LT(ms, 1500.0);

    const Decoded next = decode(testjpeg::solid(64, 48, {10, 200, 30}));
    EXPECT_TRUE(next.ok);
    EXPECT_EQ(next.width, 64);
}

TEST(FrameDecoder, MissingArgumentsAreRefused)
{
    const std::vector<uint8_t> jpeg = testjpeg::solid(8, 8, {1, 2, 3});
    int32_t w = 0;
    int32_t h = 0;
    EXPECT_FALSE(DecodeJpegFrame(nullptr, 10, &w, &h));
    EXPECT_FALSE(DecodeJpegFrame(jpeg.data(), 0, &w, &h));
    EXPECT_FALSE(DecodeJpegFrame(jpeg.data(), -5, &w, &h));
    EXPECT_FALSE(DecodeJpegFrame(jpeg.data(), int32_t(jpeg.size()), nullptr, &h));
    EXPECT_FALSE(DecodeJpegFrame(jpeg.data(), int32_t(jpeg.size()), &w, nullptr));
}

// Every cut of a frame and every kind of damage returns, and the next good frame decodes.
TEST(FrameDecoder, TruncatedAndCorruptDataNeverStopTheProcess)
{
    const Rgb colour{30, 140, 250};
    const std::vector<uint8_t> good = testjpeg::encode(96, 64, [](int x, int y) {
        return Rgb{uint8_t(x * 2), uint8_t(y * 3), uint8_t(x + y)};
    });

    for (size_t cut = 1; cut < good.size(); cut += 37)
        decode(good, cut);

    std::mt19937 random(1234);
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> damaged = good;
        const int flips = 1 + int(random() % 8);
        for (int i = 0; i < flips; ++i)
            damaged[2 + random() % (damaged.size() - 2)] = uint8_t(random());
        decode(damaged);
    }

    std::vector<uint8_t> noise(4096);
    for (uint8_t& b : noise)
        b = uint8_t(random());
    EXPECT_FALSE(decode(noise).ok);
    noise[0] = 0xff;
    noise[1] = 0xd8; // a start marker followed by rubbish
    EXPECT_FALSE(decode(noise).ok);

    const Decoded d = decode(testjpeg::solid(20, 10, colour));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.width, 20);
    expectColour(pixelAt(20, 19, 9), colour);
}

// A refused frame is one WRN line in the log, whoever refuses it (the decoder or the library),
// and nothing on the standard error.
TEST(FrameDecoder, RefusalsGoToTheLogAsOneWarning)
{
    const testsupport::ScratchDir scratch("torvex-decoder");
    const std::filesystem::path dir = scratch.path();

    std::vector<uint8_t> tooLarge = testjpeg::solid(16, 16, {1, 2, 3});
    ASSERT_TRUE(testjpeg::patchSize(tooLarge, 4097, 2160));
    const std::vector<uint8_t> rubbish(512, 0x5a);
    struct Case {
        std::vector<uint8_t> jpeg;
        std::string text;
    };
    const Case cases[] = {
        {testjpeg::solid(16, 8, {1, 2, 3}, {.inputSpace = JCS_CMYK}),
         "JPEG frame with 4 components (colour space 4), dropped"},
        {tooLarge, "JPEG frame of 4097x2160 does not fit the frame buffer, dropped"},
        {testjpeg::solid(16, 16, {9, 9, 9}, {.inputSpace = JCS_GRAYSCALE, .manyScans = 501}),
         "JPEG frame has more than 500 scans, dropped"},
        {rubbish, "JPEG frame: Not a JPEG file: starts with 0x5a 0x5a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::filesystem::path folder = dir / std::to_string(&c - cases);
        std::string logged;
        {
            HLog log(folder.string(), HLog::FILE_CAP_BYTES, 0);
            testing::internal::CaptureStderr();
            EXPECT_FALSE(decode(c.jpeg).ok);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        }
        for (const auto& file : std::filesystem::directory_iterator(folder)) {
            std::ifstream in(file.path(), std::ios::binary);
            logged.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        EXPECT_NE(logged.find("WRN: "), std::string::npos) << logged;
        EXPECT_NE(logged.find(c.text), std::string::npos) << logged;
        EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
    }
}

} // namespace
