#include <algorithm>
#include <cstdlib>
#include <thread>

#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>

#include <gtest/gtest.h>

#include "TestJpeg.h"
#include "ViewTestUtil.h"
#include "liveview/CameraView.h"
#include "liveview/OverlayLayer.h"
#include "liveview/OverlayText.h"
#include "liveview/core/FrameDecoder.h"
#include "liveview/core/FrameRate.h"
#include "liveview/core/ViewGeometry.h"

namespace {

using viewtest::countPixels;
using viewtest::makeFrame;
using viewtest::paint;
using viewtest::rgb;

constexpr uint32_t ORANGE = 0xff9900;
constexpr uint32_t LIGHT_BLUE = 0x00ccff;
constexpr uint32_t LAVENDER = 0xcc99ff;
constexpr uint32_t LIGHT_GREEN = 0x66ff99;

bool exactly(QRgb pixel, uint32_t colour)
{
    return (pixel & 0xffffffu) == colour;
}

// Text is smoothed against the black picture: a pixel counts as orange text when it is a
// darker or lighter shade of orange, as light blue text likewise.
bool orangeText(QRgb p)
{
    return qRed(p) > 90 && qBlue(p) < 40 && qGreen(p) > qRed(p) / 3 && qGreen(p) < qRed(p);
}
bool lightBlueText(QRgb p)
{
    return qBlue(p) > 90 && qRed(p) < 40 && qGreen(p) > qBlue(p) / 2 && qGreen(p) < qBlue(p);
}

void setSolidFrame(CameraView& view, int width, int height, uint32_t colour)
{
    const std::vector<uint8_t> frame = makeFrame(width, height, [=](int, int) { return colour; });
    ASSERT_TRUE(view.SetFrame(frame.data(), width, height));
}

struct FitCase {
    int fw, fh, cw, ch;
    float scale;
    int width, height, originX, originY;
};

TEST(CameraViewLayout, FrameIsFittedAndCentred)
{
    const FitCase cases[] = {
        {1280, 960, 1000, 480, 0.5f, 640, 480, 180, 0},
        {1280, 960, 640, 480, 0.5f, 640, 480, 0, 0},     // same aspect: fills the client area
        {1920, 1080, 960, 1000, 0.5f, 960, 540, 0, 230}, // wider: bands above and below
        {100, 100, 300, 100, 1.0f, 100, 100, 100, 0},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fw << "x" << c.fh << " in " << c.cw << "x" << c.ch);
        const PictureLayout layout = fitPicture(c.fw, c.fh, c.cw, c.ch);
        EXPECT_FLOAT_EQ(layout.scale, c.scale);
        EXPECT_EQ(layout.width, c.width);
        EXPECT_EQ(layout.height, c.height);
        EXPECT_EQ(layout.originX, c.originX);
        EXPECT_EQ(layout.originY, c.originY);
    }
}

TEST(CameraViewPaint, PictureFillsTheCentreAndTheBandsStayBlack)
{
    CameraView view;
    setSolidFrame(view, 1280, 960, 0x20c040);
    const QImage image = paint(view, 1000, 480);
    EXPECT_FLOAT_EQ(view.m_scale.load(), 0.5f);
    for (int y : {0, 240, 479}) {
        EXPECT_EQ(rgb(image, 0, y), 0u);
        EXPECT_EQ(rgb(image, 179, y), 0u);
        EXPECT_EQ(rgb(image, 180, y), 0x20c040u);
        EXPECT_EQ(rgb(image, 819, y), 0x20c040u);
        EXPECT_EQ(rgb(image, 820, y), 0u);
        EXPECT_EQ(rgb(image, 999, y), 0u);
    }
}

TEST(CameraViewPaint, StretchRepeatsPixelsWithoutSmoothing)
{
    CameraView view;
    // One-pixel columns of black and white, stretched 3 times: no shade in between.
    const std::vector<uint8_t> frame =
        makeFrame(8, 4, [](int x, int) { return x % 2 ? 0xffffffu : 0x000000u; });
    ASSERT_TRUE(view.SetFrame(frame.data(), 8, 4));
    const QImage image = paint(view, 24, 12);
    for (int x = 0; x < 24; ++x)
        EXPECT_EQ(rgb(image, x, 5), (x / 3) % 2 ? 0xffffffu : 0u) << "column " << x;
}

TEST(CameraViewPaint, MirrorAndFlipFlagsTurnThePicture)
{
    // Red top-left quarter, blue elsewhere, drawn 1:1.
    const std::vector<uint8_t> frame =
        makeFrame(8, 8, [](int x, int y) { return x < 4 && y < 4 ? 0xff0000u : 0x0000ffu; });
    struct Case {
        int mirrorX, flipY;
        QPoint red;
    } cases[] = {{0, 1, {1, 1}}, {1, 1, {6, 1}}, {0, 0, {1, 6}}, {1, 0, {6, 6}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mirror " << c.mirrorX << " flip " << c.flipY);
        CameraView view;
        view.m_mirrorX = c.mirrorX;
        view.m_flipY = c.flipY;
        ASSERT_TRUE(view.SetFrame(frame.data(), 8, 8));
        const QImage image = paint(view, 8, 8);
        EXPECT_EQ(rgb(image, c.red.x(), c.red.y()), 0xff0000u);
        EXPECT_EQ(countPixels(image, [](QRgb p) { return exactly(p, 0xff0000); }), 16);
    }
}

TEST(CameraViewPaint, FrameBufferGrowsButNeverShrinks)
{
    CameraView view;
    setSolidFrame(view, 64, 48, 0x102030);
    const uint8_t* large = view.m_frame.get();
    setSolidFrame(view, 32, 16, 0x405060);
    EXPECT_EQ(view.m_frame.get(), large);
    EXPECT_EQ(view.m_frameWidth, 32);
    EXPECT_EQ(view.m_frameHeight, 16);
    EXPECT_EQ(view.m_frameCapacity, size_t(64 * 48 * 4));
    // The picture is the small frame at its own size: 32 x 16 doubled fills 64 x 32.
    const QImage image = paint(view, 64, 32);
    EXPECT_EQ(rgb(image, 63, 31), 0x405060u);
    setSolidFrame(view, 100, 100, 0x708090);
    EXPECT_EQ(view.m_frameCapacity, size_t(100 * 100 * 4));
}

// A type 1 target at (100, 100, 300, 300) with zoom-out 2 and scale 0.5 from (0, 0).
class TargetOverlay : public testing::Test {
protected:
    void SetUp() override
    {
        setSolidFrame(view, 200, 200, 0x000000);
        view.m_zoomOut = 2;
        Json::Value doc;
        Json::Value target;
        target["type"] = 1;
        target["target_mm"] = 90;
        target["target_pixels"] = 90;
        target["target_ddp"] = 0.3;
        target["roi"]["left"] = 100;
        target["roi"]["top"] = 100;
        target["roi"]["right"] = 300;
        target["roi"]["bottom"] = 300;
        doc["targets"].append(target);
        view.LoadTargets(doc);
    }
    CameraView view;
};

TEST_F(TargetOverlay, OutlineHandlesAndLabelLandWhereTheRegionMaps)
{
    const QImage image = paint(view, 100, 100);
    ASSERT_FLOAT_EQ(view.m_scale.load(), 0.5f);
    const TargetSlot& slot = view.m_targets[0];
    EXPECT_EQ(slot.screenRect, (SlotRect{25, 25, 75, 75}));
    // Edge handles are 8 x 8 squares centred on the middle of each edge.
    EXPECT_EQ(slot.hitRects[HANDLE_LEFT], (SlotRect{21, 46, 29, 54}));
    EXPECT_EQ(slot.hitRects[HANDLE_TOP], (SlotRect{46, 21, 54, 29}));
    EXPECT_EQ(slot.hitRects[HANDLE_RIGHT], (SlotRect{71, 46, 79, 54}));
    EXPECT_EQ(slot.hitRects[HANDLE_BOTTOM], (SlotRect{46, 71, 54, 79}));
    EXPECT_EQ(slot.hitRects[HANDLE_MOVE], (SlotRect{38, 38, 63, 63}));

    // The outline is orange on all four sides, between the handles.
    auto orangeNear = [&](int x, int y) {
        return countPixels(
                   image, [](QRgb p) { return exactly(p, ORANGE); }, QRect(x - 1, y - 1, 3, 3)) > 0;
    };
    EXPECT_TRUE(orangeNear(35, 25));
    EXPECT_TRUE(orangeNear(65, 75));
    EXPECT_TRUE(orangeNear(25, 35));
    EXPECT_TRUE(orangeNear(75, 65));
    EXPECT_FALSE(orangeNear(50, 50)); // the centre area is not drawn
    EXPECT_FALSE(orangeNear(35, 35));
    // Handle squares around (25, 50): their corners are drawn too.
    EXPECT_TRUE(orangeNear(21, 46));
    EXPECT_TRUE(orangeNear(79, 54));

    // The label starts at (25, 3): its text lies right of x = 25 and below y = 3, above the
    // outline's top handle.
    const QRect labelArea(0, 0, 100, 19);
    const int labelPixels = countPixels(image, orangeText, labelArea);
    EXPECT_GT(labelPixels, 20);
    int minX = 100;
    int minY = 100;
    for (int y = 0; y < 19; ++y) {
        for (int x = 0; x < 100; ++x) {
            if (orangeText(image.pixel(x, y))) {
                minX = std::min(minX, x);
                minY = std::min(minY, y);
            }
        }
    }
    EXPECT_GE(minX, 25);
    EXPECT_LE(minX, 29);
    EXPECT_GE(minY, 3);
    EXPECT_LE(minY, 9);
}

TEST_F(TargetOverlay, BlackDotTargetIsLightBlue)
{
    view.m_targets[0].type = TARGET_BLACK_DOT;
    const QImage image = paint(view, 100, 100);
    EXPECT_GT(countPixels(image, [](QRgb p) { return exactly(p, LIGHT_BLUE); }), 100);
    EXPECT_EQ(countPixels(image, [](QRgb p) { return exactly(p, ORANGE); }), 0);
    EXPECT_GT(countPixels(image, lightBlueText, QRect(0, 0, 100, 19)), 20);
}

TEST_F(TargetOverlay, FoundCirclesAndResultsAreDrawnInTheirColours)
{
    {
        HLockGuard guard(view);
        Json::Value& entry = view.m_targetDoc["targets"][0];
        entry["rectangle"]["left"] = 120;
        entry["rectangle"]["top"] = 120;
        entry["rectangle"]["right"] = 280;
        entry["rectangle"]["bottom"] = 280;
        Json::Value result;
        result["rectangle"]["left"] = 140;
        result["rectangle"]["top"] = 140;
        result["rectangle"]["right"] = 260;
        result["rectangle"]["bottom"] = 260;
        result["offset"]["x"] = 1.5;
        result["offset"]["y"] = -2.25;
        result["circ"]["d"] = 90.0;
        result["circ"]["s"] = 0.9;
        view.m_results.append(result);
    }
    const QImage image = paint(view, 100, 100);
    // Found circle inscribed in (30, 30)-(70, 70): its leftmost point near (30, 50).
    EXPECT_GT(countPixels(
                  image, [](QRgb p) { return exactly(p, LAVENDER); }, QRect(27, 45, 7, 10)),
              0);
    // Result circle inscribed in (35, 35)-(65, 65).
    EXPECT_GT(countPixels(
                  image, [](QRgb p) { return exactly(p, LIGHT_GREEN); }, QRect(33, 45, 5, 10)),
              0);
    // The result's label goes below the target: at (25, 75 + 6).
    EXPECT_GT(countPixels(image, orangeText, QRect(25, 81, 75, 19)), 20);
}

// A target the camera lost ("Retcode" not 0) has no offsets to show: its label says 丢失 in
// grey, two characters wide, instead of zeros in the target's colour.
TEST_F(TargetOverlay, LostTargetsLabelSaysLostInAMutedColour)
{
    const auto grey = [](QRgb p) {
        return qRed(p) > 40 && std::abs(qRed(p) - qGreen(p)) < 8 &&
               std::abs(qRed(p) - qBlue(p)) < 8;
    };
    const QRect labelArea(25, 81, 75, 19);
    for (const int retcode : {0, 1, -3}) {
        {
            HLockGuard guard(view);
            Json::Value result;
            result["Retcode"] = retcode;
            result["offset"]["x"] = 0.0;
            result["offset"]["y"] = 0.0;
            result["circ"]["d"] = 0.0;
            result["circ"]["s"] = 0.0;
            view.m_results = Json::Value(Json::arrayValue);
            view.m_results.append(result);
        }
        const QImage image = paint(view, 100, 100);
        if (retcode == 0) {
            EXPECT_GT(countPixels(image, orangeText, labelArea), 20);
            continue;
        }
        EXPECT_EQ(countPixels(image, orangeText, labelArea), 0) << retcode;
        int right = 0;
        for (int y = labelArea.top(); y <= labelArea.bottom(); ++y)
            for (int x = labelArea.left(); x <= labelArea.right(); ++x)
                if (grey(image.pixel(x, y)))
                    right = std::max(right, x);
        EXPECT_GT(countPixels(image, grey, labelArea), 10) << retcode;
        EXPECT_LT(right, labelArea.left() + 36) << retcode; // two glyphs, not a row of numbers
    }
}

TEST(CameraViewPaint, ResultWithoutATargetGetsItsCircleButNoLabel)
{
    CameraView view;
    setSolidFrame(view, 200, 200, 0x000000);
    view.m_zoomOut = 1;
    Json::Value result;
    result["rectangle"]["left"] = 40;
    result["rectangle"]["top"] = 40;
    result["rectangle"]["right"] = 160;
    result["rectangle"]["bottom"] = 160;
    result["offset"]["x"] = 3.0;
    view.m_results.append(result);
    view.m_results.append("not an object");
    view.m_targetDoc["targets"] = 7; // neither throws nor draws
    const QImage image = paint(view, 200, 200);
    EXPECT_GT(countPixels(image, [](QRgb p) { return exactly(p, LIGHT_GREEN); }), 100);
    EXPECT_EQ(countPixels(image, orangeText), 0);
    EXPECT_EQ(countPixels(image, lightBlueText), 0);
}

TEST(CameraViewPaint, NoMoreFoundCirclesAndResultsThanTargetSlotsAreDrawn)
{
    CameraView view;
    setSolidFrame(view, 200, 200, 0x000000);
    view.m_zoomOut = 1;
    auto box = [](int from, int to) {
        Json::Value entry;
        entry["rectangle"]["left"] = from;
        entry["rectangle"]["top"] = from;
        entry["rectangle"]["right"] = to;
        entry["rectangle"]["bottom"] = to;
        return entry;
    };
    // The first MAX_TARGETS entries sit in the top-left corner; the one after them elsewhere.
    for (int i = 0; i <= MAX_TARGETS; ++i) {
        const Json::Value entry = i < MAX_TARGETS ? box(10, 50) : box(120, 190);
        view.m_targetDoc["targets"].append(entry);
        view.m_results.append(entry);
    }
    const QImage image = paint(view, 200, 200);
    auto drawn = [&image](QRgb colour, QRect where) {
        return countPixels(
            image, [colour](QRgb p) { return exactly(p, colour); }, where);
    };
    EXPECT_GT(drawn(LAVENDER, QRect(0, 0, 60, 60)) + drawn(LIGHT_GREEN, QRect(0, 0, 60, 60)), 0);
    EXPECT_EQ(drawn(LAVENDER, QRect(110, 110, 90, 90)), 0);
    EXPECT_EQ(drawn(LIGHT_GREEN, QRect(110, 110, 90, 90)), 0);
}

TEST(CameraViewPaint, ZoomOutOfZeroDrawsLikeOne)
{
    CameraView view;
    setSolidFrame(view, 100, 100, 0x000000);
    Json::Value doc;
    doc["targets"][0]["roi"]["left"] = 10;
    doc["targets"][0]["roi"]["top"] = 10;
    doc["targets"][0]["roi"]["right"] = 50;
    doc["targets"][0]["roi"]["bottom"] = 50;
    view.LoadTargets(doc);
    view.m_zoomOut = 0;
    paint(view, 100, 100);
    EXPECT_EQ(view.m_targets[0].screenRect, (SlotRect{10, 10, 50, 50}));
}

TEST(CameraViewPaint, HugeRegionsStayInsideTheIntegerRange)
{
    CameraView view;
    setSolidFrame(view, 100, 100, 0x000000);
    view.m_zoomOut = 1;
    Json::Value doc;
    doc["targets"][0]["roi"]["left"] = -2147483647 - 1;
    doc["targets"][0]["roi"]["top"] = -2147483647 - 1;
    doc["targets"][0]["roi"]["right"] = 2147483647;
    doc["targets"][0]["roi"]["bottom"] = 2147483647;
    view.LoadTargets(doc);
    paint(view, 100, 100);
    const SlotRect& s = view.m_targets[0].screenRect;
    EXPECT_LT(s.left, 0);
    EXPECT_GT(s.right, 1000000);
}

TEST(CameraViewText, Labels)
{
    TargetSlot slot;
    slot.type = TARGET_BLACK_DOT;
    slot.target_mm = 90;
    slot.target_pixels = 90;
    slot.target_ddp = 0.3f;
    EXPECT_EQ(targetLabel(0, slot), "0,黑,90,90,0.30");
    slot.type = TARGET_WHITE_RING;
    slot.target_ddp = 0.25f;
    EXPECT_EQ(targetLabel(7, slot), "7,白,90,90,0.25");
    slot.type = 2; // any other type reads as a white ring
    EXPECT_EQ(targetLabel(1, slot), "1,白,90,90,0.25");

    Json::Value result;
    result["offset"]["x"] = 1.234;
    result["offset"]["y"] = -0.5;
    result["circ"]["d"] = 90.04;
    result["circ"]["s"] = 0.96;
    EXPECT_EQ(resultLabel(result), "1.23,-0.50,90.0,1.0");
    EXPECT_EQ(resultLabel(Json::Value()), "0.00,0.00,0.0,0.0");
    Json::Value odd;
    odd["offset"] = "x";
    odd["circ"]["d"] = "90";
    EXPECT_EQ(resultLabel(odd), "0.00,0.00,0.0,0.0");
    EXPECT_EQ(fpsLabel(25.0), "fps:25.0");
}

TEST(CameraViewFrameRate, ShownAfterFiveSlotChangesAsTheMeanOfFourSlots)
{
    FrameRateSlots fps;
    uint64_t now = 10000; // slot 0, where counting starts: no change yet
    int changes = 0;
    int lastSlot = fps.slot;
    // 25 frames a second until the fifth change of slot.
    while (changes < 5) {
        fps.countFrame(now);
        if (fps.slot != lastSlot) {
            ++changes;
            lastSlot = fps.slot;
        }
        EXPECT_EQ(fps.ready(), changes >= 5);
        now += 40;
    }
    EXPECT_DOUBLE_EQ(fps.fps(), 25.0);
    // A second with only 5 frames, then the next slot: the mean of 25, 25, 25, 5.
    for (int i = 0; i < 24; ++i, now += 40)
        fps.countFrame(now);
    for (int i = 0; i < 5; ++i, now += 200)
        fps.countFrame(now);
    fps.countFrame(now);
    EXPECT_DOUBLE_EQ(fps.fps(), (25 + 25 + 25 + 5) * 0.25);
}

uint64_t g_testNow = 0;
uint64_t testClock()
{
    return g_testNow;
}

TEST(CameraViewFrameRate, TextAppearsNearThePicturesBottomLeftCorner)
{
    CameraView view;
    view.setClock(testClock);
    setSolidFrame(view, 320, 240, 0x000000);
    QImage image;
    for (g_testNow = 1000; g_testNow < 5000; g_testNow += 100) {
        image = paint(view, 320, 240);
        EXPECT_EQ(countPixels(image, orangeText), 0) << "at " << g_testNow;
    }
    g_testNow = 5000; // the fifth change of slot
    image = paint(view, 320, 240);
    // "fps:..." at (5, 240 - 44), 32 pixels high.
    EXPECT_GT(countPixels(image, orangeText, QRect(5, 196, 200, 36)), 50);
    EXPECT_EQ(countPixels(image, orangeText, QRect(0, 0, 320, 190)), 0);
}

TEST(CameraViewWindow, WorkerThreadPaintReachesTheWindowInOneBlock)
{
    CameraView view;
    ViewWindow* window = view.CreateViewWindow(nullptr, QRect(0, 0, 320, 240));
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(view.hasWindow());
    std::thread video([&] {
        const std::vector<uint8_t> frame = makeFrame(64, 48, [](int, int) { return 0x3366ccu; });
        view.SetFrame(frame.data(), 64, 48);
        view.PaintFrame();
    });
    video.join();
    const QImage picture = view.surface()->latest();
    ASSERT_EQ(picture.size(), QSize(320, 240));
    EXPECT_EQ(rgb(picture, 160, 120), 0x3366ccu);
    view.DestroyViewWindow();
    EXPECT_FALSE(view.hasWindow());
    view.DestroyViewWindow(); // harmless when gone
    view.PaintFrame();        // nothing to draw on
}

// The video thread writes the picture's pixels itself; the result must be what the painter
// draws, pixel for pixel: stretch, black bands, frame-rate label and overlay.
TEST(CameraViewWindow, DirectDrawingMatchesThePainter)
{
    struct Case {
        int frameW, frameH, viewW, viewH;
        bool overlay;
    } cases[] = {
        {8, 4, 24, 12, false},      // whole multiple
        {64, 48, 100, 37, true},    // bands left and right, an uneven step
        {640, 480, 333, 400, true}, // bands above and below, shrunk
        {200, 200, 200, 200, true}, // one to one
        {320, 240, 1000, 480, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.frameW << "x" << c.frameH << " in " << c.viewW << "x" << c.viewH);
        CameraView view;
        view.setClock(testClock);
        const std::vector<uint8_t> frame = makeFrame(c.frameW, c.frameH, [](int x, int y) {
            return uint32_t(x * 7 + y * 1031) * 2654435761u >> 8;
        });
        ASSERT_TRUE(view.SetFrame(frame.data(), c.frameW, c.frameH));
        if (c.overlay) {
            view.m_zoomOut = 1;
            Json::Value doc;
            for (int i = 0; i < 3; ++i) {
                Json::Value& target = doc["targets"][i];
                target["type"] = i % 2;
                target["roi"]["left"] = c.frameW / 8 + i * c.frameW / 4;
                target["roi"]["top"] = c.frameH / 4;
                target["roi"]["right"] = c.frameW / 8 + i * c.frameW / 4 + c.frameW / 5;
                target["roi"]["bottom"] = c.frameH / 2;
                target["rectangle"] = target["roi"];
            }
            view.LoadTargets(doc);
            HLockGuard guard(view);
            view.m_results[0]["rectangle"] = doc["targets"][1]["roi"];
            view.m_results[0]["offset"]["x"] = 1.25;
        }
        // The label shows from the fifth change of second on.
        for (g_testNow = 1000; g_testNow <= 6000; g_testNow += 1000)
            paint(view, c.viewW, c.viewH);
        const QImage painted = paint(view, c.viewW, c.viewH);
        view.CreateViewWindow(nullptr, QRect(0, 0, c.viewW, c.viewH));
        view.PaintFrame();
        const QImage direct = view.surface()->latest();
        ASSERT_EQ(direct.size(), painted.size());
        int differing = 0;
        for (int y = 0; y < direct.height(); ++y)
            for (int x = 0; x < direct.width(); ++x)
                differing += rgb(direct, x, y) != rgb(painted, x, y);
        EXPECT_EQ(differing, 0);
        if (c.overlay) {
            EXPECT_GT(countPixels(direct, orangeText), 20);
        }
        view.DestroyViewWindow();
    }
}

// Drawing a frame allocates no picture: the two pictures are handed back and forth, except one
// that someone still holds (a paint showing it), which is left alone.
TEST(CameraViewWindow, PicturesAreReusedUnlessStillHeld)
{
    CameraView view;
    view.CreateViewWindow(nullptr, QRect(0, 0, 64, 48));
    ViewSurface& surface = *view.surface();
    auto draw = [&](uint32_t colour) {
        QImage canvas = surface.takeCanvas();
        EXPECT_EQ(canvas.size(), QSize(64, 48));
        const uchar* bits = canvas.constBits();
        canvas.fill(colour);
        surface.present(std::move(canvas));
        return bits;
    };
    const uchar* first = draw(0x112233);
    const uchar* second = draw(0x223344);
    EXPECT_NE(first, second);
    EXPECT_EQ(draw(0x334455), first);
    EXPECT_EQ(draw(0x445566), second);

    const QImage shown = surface.latest(); // the second buffer, as a paint holds it
    EXPECT_EQ(draw(0x556677), first);
    const uchar* fresh = draw(0x667788);
    EXPECT_NE(fresh, second);
    EXPECT_EQ(rgb(shown, 5, 5), 0x445566u);

    view.window()->resize(32, 16);
    EXPECT_EQ(surface.takeCanvas().size(), QSize(32, 16));
    view.DestroyViewWindow();
    EXPECT_TRUE(surface.takeCanvas().isNull());
}

} // namespace

namespace {

// Smoothed content is blended; content of whole pixels only is selected. Both must give what
// Qt's own source-over gives.
class OverlayLayerComposite : public testing::TestWithParam<bool> {};

TEST_P(OverlayLayerComposite, MatchesQtsSourceOver)
{
    const bool smooth = GetParam();
    OverlayLayer layer;
    QImage& picture = layer.begin(QSize(97, 61)); // odd sizes: the row ends run unaligned
    {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing, smooth);
        painter.setRenderHint(QPainter::TextAntialiasing, smooth);
        QFont font(QStringLiteral("Monospace"));
        font.setPixelSize(12);
        font.setStyleStrategy(smooth ? QFont::PreferAntialias : QFont::NoAntialias);
        painter.setFont(font);
        painter.setPen(QPen(QColor(255, 153, 0), 3));
        painter.drawEllipse(10, 10, 50, 40);
        painter.fillRect(70, 5, 20, 20, QColor(0, 204, 255, smooth ? 128 : 255));
        painter.drawText(5, 58, QStringLiteral("1.25,-0.50"));
    }
    layer.finish();

    QImage background(97, 61, QImage::Format_RGB32);
    for (int y = 0; y < 61; ++y)
        for (int x = 0; x < 97; ++x)
            background.setPixel(x, y, qRgb(x * 2, y * 4, (x * y) & 0xff));
    QImage expected = background.copy();
    {
        QPainter painter(&expected);
        painter.drawImage(0, 0, layer.image());
    }
    // Through a painter (the camera view's paint) and into a picture held directly.
    QImage throughPainter = background.copy();
    {
        QPainter painter(&throughPainter);
        layer.composite(painter);
    }
    QImage direct = background.copy();
    layer.compositeInto(direct);
    for (const QImage* blended : {&throughPainter, &direct}) {
        int worst = 0;
        for (int y = 0; y < 61; ++y) {
            for (int x = 0; x < 97; ++x) {
                const QRgb a = expected.pixel(x, y);
                const QRgb b = blended->pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)),
                                  std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
            }
        }
        EXPECT_LE(worst, smooth ? 1 : 0) << (blended == &direct ? "direct" : "painter");
        EXPECT_NE(*blended, background);
    }
}

INSTANTIATE_TEST_SUITE_P(SmoothAndWhole, OverlayLayerComposite, testing::Bool());

// The overlay is drawn once and reused: every change of what it shows must show.
TEST_F(TargetOverlay, OverlayFollowsEveryChange)
{
    auto orangeIn = [](const QImage& image, QRect area) {
        return countPixels(
            image, [](QRgb p) { return exactly(p, ORANGE); }, area);
    };
    QImage image = paint(view, 100, 100);
    ASSERT_GT(orangeIn(image, QRect(24, 24, 3, 52)), 0); // left edge at x = 25

    {
        HLockGuard guard(view);
        view.m_targets[0].roi.left = 140; // moves to x = 35
    }
    image = paint(view, 100, 100);
    EXPECT_EQ(orangeIn(image, QRect(23, 30, 4, 15)), 0);
    EXPECT_GT(orangeIn(image, QRect(34, 30, 3, 15)), 0);

    {
        HLockGuard guard(view);
        view.m_results[0]["rectangle"]["left"] = 100;
        view.m_results[0]["rectangle"]["top"] = 100;
        view.m_results[0]["rectangle"]["right"] = 300;
        view.m_results[0]["rectangle"]["bottom"] = 300;
    }
    image = paint(view, 100, 100);
    EXPECT_GT(countPixels(image, [](QRgb p) { return exactly(p, LIGHT_GREEN); }), 50);

    view.DeleteTarget(view.targetToDelete());
    image = paint(view, 100, 100);
    EXPECT_EQ(orangeIn(image, image.rect()), 0);
    EXPECT_EQ(countPixels(image, orangeText), 0); // the result lost its label with the target

    image = paint(view, 200, 100); // a new size draws anew
    EXPECT_GT(countPixels(image, [](QRgb p) { return exactly(p, LIGHT_GREEN); }), 50);
}

// A frame decoded scaled down for a small view is stretched over the place of the full-size
// frame: targets, handles, found circles, results and labels land on the same pixels.
TEST(CameraViewScaledFrame, OverlayLandsWhereTheFullSizeFramePutIt)
{
    const std::vector<uint8_t> jpeg = testjpeg::encode(1024, 768, [](int x, int y) {
        return testjpeg::Rgb{uint8_t(x / 8), uint8_t(y / 8), uint8_t((x + y) / 16)};
    });
    Json::Value doc;
    for (int i = 0; i < 4; ++i) {
        Json::Value target;
        target["type"] = i % 2;
        target["target_mm"] = 90;
        target["target_pixels"] = 90;
        target["target_ddp"] = 0.3;
        const int left = 100 + 200 * i;
        target["roi"]["left"] = left;
        target["roi"]["top"] = 200;
        target["roi"]["right"] = left + 150;
        target["roi"]["bottom"] = 400;
        target["rectangle"]["left"] = left + 20;
        target["rectangle"]["top"] = 220;
        target["rectangle"]["right"] = left + 130;
        target["rectangle"]["bottom"] = 380;
        doc["targets"].append(target);
    }
    // Only the overlay's own colours are compared; the picture under it may differ a little.
    auto overlayMask = [](const QImage& image) {
        std::vector<int> mask;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const uint32_t c = rgb(image, x, y);
                if (c == ORANGE || c == LIGHT_BLUE || c == LAVENDER || c == LIGHT_GREEN)
                    mask.push_back(y * image.width() + x);
            }
        return mask;
    };
    const int viewW = 300;
    const int viewH = 200;
    ASSERT_EQ(frameScaleDenominator(1024, 768, viewW, viewH), 2);

    std::vector<int> masks[2];
    SlotRect handles[2][HANDLE_COUNT];
    float scales[2] = {0, 0};
    for (int scaled = 0; scaled < 2; ++scaled) {
        CameraView view;
        view.m_zoomOut = 1;
        view.LoadTargets(doc);
        {
            HLockGuard guard(view);
            Json::Value result;
            result["rectangle"] = doc["targets"][1]["rectangle"];
            result["offset"]["x"] = 1.5;
            result["offset"]["y"] = -2.0;
            result["circ"]["d"] = 90.0;
            result["circ"]["s"] = 0.9;
            view.m_results.append(result);
        }
        DecodedFrame frame;
        ASSERT_TRUE(DecodeJpegFrameForView(jpeg.data(), int32_t(jpeg.size()), scaled ? viewW : 0,
                                           scaled ? viewH : 0, frame));
        EXPECT_EQ(frame.decodedWidth, scaled ? 512 : 1024);
        view.ShowDecodedFrame(frame);
        EXPECT_EQ(view.m_frameWidth, 1024);
        const QImage image = paint(view, viewW, viewH);
        masks[scaled] = overlayMask(image);
        scales[scaled] = view.m_scale.load();
        std::copy(std::begin(view.m_targets[2].hitRects), std::end(view.m_targets[2].hitRects),
                  handles[scaled]);
    }
    EXPECT_GT(masks[0].size(), 200u);
    EXPECT_EQ(masks[0], masks[1]);
    EXPECT_EQ(scales[0], scales[1]);
    for (int h = 0; h < HANDLE_COUNT; ++h)
        EXPECT_EQ(handles[0][h], handles[1][h]) << "handle " << h;
}

} // namespace

namespace {

// A view in a window of its own with three targets and a result, the frame-rate label showing.
struct WindowedView {
    WindowedView(int viewW, int viewH, int frameW, int frameH)
    {
        view.setClock(testClock);
        view.m_zoomOut = 1;
        Json::Value doc;
        for (int i = 0; i < 3; ++i) {
            Json::Value& target = doc["targets"][i];
            target["type"] = i % 2;
            target["roi"]["left"] = frameW / 8 + i * frameW / 4;
            target["roi"]["top"] = frameH / 4;
            target["roi"]["right"] = frameW / 8 + i * frameW / 4 + frameW / 5;
            target["roi"]["bottom"] = frameH / 2;
            target["rectangle"] = target["roi"];
        }
        view.LoadTargets(doc);
        {
            HLockGuard guard(view);
            view.m_results[0]["rectangle"] = doc["targets"][1]["roi"];
            view.m_results[0]["offset"]["x"] = 1.25;
        }
        view.CreateViewWindow(nullptr, QRect(0, 0, viewW, viewH));
    }
    ~WindowedView() { view.DestroyViewWindow(); }
    CameraView view;
};

int differingPixels(const QImage& a, const QImage& b)
{
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differing += rgb(a, x, y) != rgb(b, x, y);
    return differing;
}

} // namespace

// A frame decoded band by band while it is drawn gives the picture of the frame decoded whole
// and then drawn, pixel for pixel, whether it is shrunk, decoded scaled down or enlarged.
TEST(CameraViewBands, DrawingWhileDecodingMatchesTheWholeFrame)
{
    struct Case {
        int frameW, frameH, viewW, viewH;
        int decodedW;
    } cases[] = {
        {1024, 768, 1024, 500, 1024},  // "1/4" in the usual video area
        {2048, 1536, 1000, 480, 1024}, // decoded at half size
        {64, 48, 160, 120, 64},        // enlarged: rows repeat across bands
        {333, 251, 200, 150, 333},     // odd sizes, a last band of a few rows
        {640, 480, 90, 400, 160},      // narrow view: a quarter, bands above and below
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.frameW << "x" << c.frameH << " in " << c.viewW << "x" << c.viewH);
        const std::vector<uint8_t> jpeg = testjpeg::encode(c.frameW, c.frameH, [](int x, int y) {
            const uint32_t v = uint32_t(x * 7 + y * 1031) * 2654435761u;
            return testjpeg::Rgb{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(x + y)};
        });
        QImage pictures[2];
        for (int banded = 0; banded < 2; ++banded) {
            WindowedView shown(c.viewW, c.viewH, c.frameW, c.frameH);
            CameraView& view = shown.view;
            JpegFrameReader reader;
            // The label shows from the fifth change of second on.
            for (g_testNow = 1000; g_testNow <= 6000; g_testNow += 1000) {
                DecodedFrame frame;
                ASSERT_TRUE(
                    reader.open(jpeg.data(), int32_t(jpeg.size()), c.viewW, c.viewH, frame));
                EXPECT_EQ(frame.decodedWidth, c.decodedW);
                if (banded) {
                    ASSERT_TRUE(view.PaintJpegFrame(reader, frame));
                } else {
                    ASSERT_TRUE(reader.readAll(g_frameBuffer, FRAME_BUFFER_SIZE));
                    view.ShowDecodedFrame(frame);
                    view.PaintFrame();
                }
                EXPECT_FALSE(reader.isOpen());
            }
            EXPECT_EQ(view.m_frameWidth, c.frameW);
            EXPECT_EQ(view.m_decodedSize.width(), c.decodedW);
            EXPECT_EQ(view.m_framesPainted.load(), 6u);
            pictures[banded] = view.surface()->latest();
        }
        ASSERT_EQ(pictures[1].size(), QSize(c.viewW, c.viewH));
        EXPECT_EQ(differingPixels(pictures[0], pictures[1]), 0);
        EXPECT_GT(countPixels(pictures[1], orangeText), 20);
    }
}

// A turned picture needs the whole frame: it is decoded whole and drawn by the painter, as a
// frame shown by ShowDecodedFrame is.
TEST(CameraViewBands, TurnedPictureIsDecodedWhole)
{
    const std::vector<uint8_t> jpeg = testjpeg::encode(320, 240, [](int x, int) {
        return testjpeg::Rgb{uint8_t(x < 160 ? 250 : 0), 0, 0};
    });
    WindowedView shown(160, 120, 320, 240);
    CameraView& view = shown.view;
    view.m_mirrorX = 1;
    JpegFrameReader reader;
    DecodedFrame frame;
    ASSERT_TRUE(reader.open(jpeg.data(), int32_t(jpeg.size()), 160, 120, frame));
    ASSERT_TRUE(view.PaintJpegFrame(reader, frame));
    EXPECT_EQ(view.m_picture.width(), 160);
    const QImage picture = view.surface()->latest();
    // The left half of the frame (red) is on the right.
    EXPECT_LT(qRed(picture.pixel(20, 60)), 40);
    EXPECT_GT(qRed(picture.pixel(140, 60)), 200);
}

// A decoding that stops part way leaves the window's picture, the view's frame and its frame
// count as they were, and the next frame is drawn as usual.
TEST(CameraViewBands, FailedDecodingKeepsThePreviousPicture)
{
    const std::vector<uint8_t> small = testjpeg::solid(64, 48, {0x33, 0x66, 0xcc});
    const std::vector<uint8_t> large = testjpeg::solid(640, 480, {0xcc, 0x66, 0x33});
    WindowedView shown(160, 120, 64, 48);
    CameraView& view = shown.view;
    JpegFrameReader reader;
    DecodedFrame frame;
    ASSERT_TRUE(reader.open(small.data(), int32_t(small.size()), 160, 120, frame));
    ASSERT_TRUE(view.PaintJpegFrame(reader, frame));
    const QImage before = view.surface()->latest();
    const float scale = view.m_scale.load();

    // The rows stop coming after the header: the reader is closed under the drawing.
    DecodedFrame broken;
    ASSERT_TRUE(reader.open(large.data(), int32_t(large.size()), 160, 120, broken));
    reader.close();
    EXPECT_FALSE(view.PaintJpegFrame(reader, broken));
    EXPECT_EQ(view.surface()->latest().cacheKey(), before.cacheKey());
    EXPECT_EQ(view.m_frameWidth, 64);
    EXPECT_EQ(view.m_scale.load(), scale);
    EXPECT_EQ(view.m_framesPainted.load(), 1u);

    ASSERT_TRUE(reader.open(large.data(), int32_t(large.size()), 160, 120, frame));
    ASSERT_TRUE(view.PaintJpegFrame(reader, frame));
    EXPECT_EQ(view.m_frameWidth, 640);
    EXPECT_EQ(view.m_framesPainted.load(), 2u);
    EXPECT_NEAR(qRed(view.surface()->latest().pixel(80, 60)), 0xcc, 4);
}

// A frame writes only what may differ from black in its picture or in the older picture it
// is drawn over. Pictures whose bands, targets and results move from frame to frame must still
// come out as the painter draws them on a fresh picture.
TEST(CameraViewBands, MovingPicturesLeaveNothingBehind)
{
    g_testNow = 1000; // one second throughout: no frame-rate label
    const QSize viewSize(200, 150);
    WindowedView shown(viewSize.width(), viewSize.height(), 320, 240);
    JpegFrameReader reader;
    // Wide and tall frames move the black bands, and the targets (in frame pixels) with them.
    const QSize frames[] = {{320, 240}, {400, 100}, {400, 100}, {100, 300},
                            {320, 240}, {640, 120}, {320, 240}};
    for (const QSize& size : frames) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        const std::vector<uint8_t> jpeg =
            testjpeg::encode(size.width(), size.height(), [](int x, int y) {
                return testjpeg::Rgb{uint8_t(40 + x % 150), uint8_t(60 + y % 120), 90};
            });
        DecodedFrame frame;
        ASSERT_TRUE(reader.open(jpeg.data(), int32_t(jpeg.size()), viewSize.width(),
                                viewSize.height(), frame));
        ASSERT_TRUE(shown.view.PaintJpegFrame(reader, frame));

        WindowedView fresh(viewSize.width(), viewSize.height(), 320, 240);
        ASSERT_TRUE(reader.open(jpeg.data(), int32_t(jpeg.size()), viewSize.width(),
                                viewSize.height(), frame));
        ASSERT_TRUE(reader.readAll(g_frameBuffer, FRAME_BUFFER_SIZE));
        fresh.view.ShowDecodedFrame(frame);
        QImage expected(viewSize, QImage::Format_RGB32);
        QPainter painter(&expected);
        fresh.view.PaintFrame(painter, viewSize);
        painter.end();
        EXPECT_EQ(differingPixels(shown.view.surface()->latest(), expected), 0);
    }
}

namespace {

// The regions the window is asked to paint.
class PaintRegions final : public QObject {
public:
    explicit PaintRegions(QWidget* window) { window->installEventFilter(this); }
    std::vector<QRegion> regions;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            regions.push_back(static_cast<QPaintEvent*>(event)->region());
        return false;
    }
};

} // namespace

// The window repaints where the new picture or the one it showed may differ from black, every
// picture presented since its last paint included; the "no signal" mark coming or going
// repaints it whole.
TEST(CameraViewWindow, RepaintCoversWhatThePicturesChanged)
{
    CameraView view;
    ViewWindow* window = view.CreateViewWindow(nullptr, QRect(0, 0, 64, 48));
    PaintRegions painted(window);
    ViewSurface& surface = *view.surface();
    const QRegion whole(window->rect());
    auto present = [&](const QRect& drawn) {
        QImage canvas = surface.takeCanvas();
        canvas.fill(Qt::black);
        surface.present(std::move(canvas), drawn);
    };
    auto paintedNow = [&] {
        painted.regions.clear();
        // The request to update, the paint it asks for and any paint that one asks for.
        for (int turn = 0; turn < 4; ++turn)
            QApplication::processEvents();
        QRegion all;
        for (const QRegion& region : painted.regions)
            all += region;
        return all;
    };
    present(QRect()); // all of it
    paintedNow();
    present(QRect(10, 10, 5, 5));
    EXPECT_EQ(paintedNow(), whole); // the picture before covered everything
    present(QRect(20, 20, 5, 5));
    EXPECT_EQ(paintedNow(), QRegion(10, 10, 15, 15));
    present(QRect(30, 30, 5, 5));
    present(QRect(40, 2, 5, 5));
    EXPECT_EQ(paintedNow(), QRegion(20, 20, 15, 15) + QRegion(30, 2, 15, 33));

    view.setNoSignal(WallMs{5000});
    EXPECT_EQ(paintedNow(), whole);
    view.m_framesPainted.fetch_add(1); // a frame arrives: the mark goes
    present(QRect(40, 2, 5, 5));
    EXPECT_EQ(paintedNow(), whole);
    view.DestroyViewWindow();
}
