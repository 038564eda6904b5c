// BM_DecodeJpegFrame4K beside BM_TjDecompress4K: the frame decoder against libjpeg-turbo's
// one-call decompression to the same blue-first 4-byte pixels (goal: at most 1.10 times).
// BM_PaintFrame beside BM_DrawImageOnly: the whole camera view with 48 targets and 48 results
// against the bare nearest-neighbour stretch of the same 32-bit frame (goal: at most 1.5 times).
// BM_FramePath1of4 beside BM_TjDecompress1of4: a frame packet with a 1024 x 768 JPEG from the
// video decoder's callback through decoding, the view's composition with 48 targets and
// results, to the picture handed to the window of 1024 x 500, against the bare full-size
// decompression of the same JPEG (goal: at most 1.3 times). BM_FramePath1of1 beside
// BM_TjDecompress1of1: the same for 2048 x 1536 in a view of 1000 x 480, where the frame is
// decoded at half size (goal: at most 0.8 times the full-size decompression).

#include <cstdlib>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include "TestJpeg.h"
#include "config/CameraCommands.h"
#include "envcodec/envcodec.h"
#include "liveview/CameraView.h"
#include "liveview/VideoClient.h"
#include "liveview/core/FrameDecoder.h"
#include "liveview/core/ViewGeometry.h"
#include "runtime/RunState.h"
#include "sim/ControlStore.h"
#include "sim/JpegEncoder.h"
#include "sim/Scene.h"

namespace {

// A picture with texture everywhere, as a camera frame has, rather than flat colour.
testjpeg::Rgb scenePixel(int x, int y)
{
    const uint32_t noise = (uint32_t(x) * 2654435761u) ^ (uint32_t(y) * 40503u);
    return {uint8_t((x / 3 + (noise & 15)) & 0xff), uint8_t((y / 2 + ((noise >> 4) & 15)) & 0xff),
            uint8_t(((x + y) / 5 + ((noise >> 8) & 31)) & 0xff)};
}

const std::vector<uint8_t>& jpeg4K()
{
    static const std::vector<uint8_t> jpeg =
        testjpeg::encode(4096, 2160, scenePixel, {.quality = 85});
    return jpeg;
}

void BM_DecodeJpegFrame4K(benchmark::State& state)
{
    const std::vector<uint8_t>& jpeg = jpeg4K();
    int32_t width = 0;
    int32_t height = 0;
    for (auto _ : state) {
        if (!DecodeJpegFrame(jpeg.data(), int32_t(jpeg.size()), &width, &height))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(g_frameBuffer[0]);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(jpeg.size()));
}
BENCHMARK(BM_DecodeJpegFrame4K)->Unit(benchmark::kMillisecond);

void BM_TjDecompress4K(benchmark::State& state)
{
    const std::vector<uint8_t>& jpeg = jpeg4K();
    std::vector<unsigned char> pixels(FRAME_BUFFER_SIZE, 0);
    tjhandle handle = tjInitDecompress();
    for (auto _ : state) {
        if (tjDecompress2(handle, jpeg.data(), (unsigned long)jpeg.size(), pixels.data(), 4096, 0,
                          2160, TJPF_BGRX, 0) != 0)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(pixels[0]);
    }
    tjDestroy(handle);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(jpeg.size()));
}
BENCHMARK(BM_TjDecompress4K)->Unit(benchmark::kMillisecond);

constexpr int FRAME_WIDTH = 1024;
constexpr int FRAME_HEIGHT = 768;
constexpr int VIEW_WIDTH = 1024;
constexpr int VIEW_HEIGHT = 500;

std::vector<uint8_t> frameBgr()
{
    std::vector<uint8_t> bgr(size_t(FRAME_WIDTH) * FRAME_HEIGHT * 3);
    for (int y = 0; y < FRAME_HEIGHT; ++y) {
        for (int x = 0; x < FRAME_WIDTH; ++x) {
            const testjpeg::Rgb c = scenePixel(x, y);
            uint8_t* p = &bgr[(size_t(y) * FRAME_WIDTH + size_t(x)) * 3];
            p[0] = c.b;
            p[1] = c.g;
            p[2] = c.r;
        }
    }
    return bgr;
}

SlotRect gridRegion(int i, int inset)
{
    const int column = i % 8;
    const int row = i / 8;
    const int left = 40 + column * 120 + inset;
    const int top = 40 + row * 120 + inset;
    return {left, top, left + 100 - 2 * inset, top + 100 - 2 * inset};
}

Json::Value rectangle(const SlotRect& r)
{
    Json::Value value;
    value["left"] = r.left;
    value["top"] = r.top;
    value["right"] = r.right;
    value["bottom"] = r.bottom;
    return value;
}

// 48 targets on a grid, each with the circle the camera found, and a result for each.
void fillTargets(CameraView& view, Json::Value& doc)
{
    for (int i = 0; i < MAX_TARGETS; ++i) {
        Json::Value target;
        target["type"] = i % 2;
        target["target_mm"] = 90;
        target["target_pixels"] = 90;
        target["target_ddp"] = 0.3;
        target["roi"] = rectangle(gridRegion(i, 0));
        target["rectangle"] = rectangle(gridRegion(i, 20));
        doc["targets"].append(target);

        Json::Value result;
        result["rectangle"] = rectangle(gridRegion(i, 22));
        result["offset"]["x"] = 0.01 * i;
        result["offset"]["y"] = -0.02 * i;
        result["circ"]["d"] = 90.0 + i;
        result["circ"]["s"] = 0.9;
        view.m_results.append(result);
    }
    view.LoadTargets(doc);
}

void fillView(CameraView& view, const std::vector<uint8_t>& bgr)
{
    view.SetFrame(bgr.data(), FRAME_WIDTH, FRAME_HEIGHT);
    view.m_zoomOut = 1;
    Json::Value doc;
    fillTargets(view, doc);
}

void BM_PaintFrame(benchmark::State& state)
{
    const std::vector<uint8_t> bgr = frameBgr();
    CameraView view;
    fillView(view, bgr);
    QImage target(VIEW_WIDTH, VIEW_HEIGHT, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&target);
        view.PaintFrame(painter, target.size());
        painter.end();
        benchmark::DoNotOptimize(target.constBits()[0]);
    }
}
BENCHMARK(BM_PaintFrame)->Unit(benchmark::kMicrosecond);

void BM_DrawImageOnly(benchmark::State& state)
{
    std::vector<uint8_t> bgr = frameBgr();
    // The 32-bit frame the view draws from.
    const QImage frame =
        QImage(bgr.data(), FRAME_WIDTH, FRAME_HEIGHT, FRAME_WIDTH * 3, QImage::Format_BGR888)
            .convertToFormat(QImage::Format_RGB32);
    const PictureLayout layout = fitPicture(FRAME_WIDTH, FRAME_HEIGHT, VIEW_WIDTH, VIEW_HEIGHT);
    QImage target(VIEW_WIDTH, VIEW_HEIGHT, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&target);
        painter.drawImage(QRect(layout.originX, layout.originY, layout.width, layout.height),
                          frame);
        painter.end();
        benchmark::DoNotOptimize(target.constBits()[0]);
    }
}
BENCHMARK(BM_DrawImageOnly)->Unit(benchmark::kMicrosecond);

// A frame of the simulated camera's scene with four targets, as the client receives it: "1/4"
// (1024 x 768) at quality 90, "1/1" (2048 x 1536) at quality 85.
const std::vector<uint8_t>& jpegOf(int width, int height)
{
    static std::vector<uint8_t> jpegs[2];
    const bool full = width > 1024;
    std::vector<uint8_t>& jpeg = jpegs[full ? 1 : 0];
    if (jpeg.empty()) {
        camsim::Scene scene(2048, 1536);
        scene.setTargets(camsim::parseTargets(camsim::ControlStore::defaultTargets(2048, 1536, 4)),
                         true);
        camsim::Image image;
        scene.render(1.0, full ? 1 : 2, image);
        camsim::encodeJpeg(image, full ? 85 : 90, jpeg);
        if (image.width != width || image.height != height)
            std::abort();
    }
    return jpeg;
}

// The camera view in its window inside a main window of its own, reachable through
// g_mainFrame as the video thread finds it, with 48 targets and results.
class LiveView final {
public:
    LiveView(int viewWidth, int viewHeight)
    {
        m_parent.resize(viewWidth, viewHeight);
        view.CreateViewWindow(&m_parent, QRect(0, 0, viewWidth, viewHeight));
        m_parent.show();
        QApplication::processEvents();
        Json::Value doc;
        fillTargets(view, doc);
        g_tpdConfig = doc; // the first frame loads the targets from here
        m_state.cameraView = &view;
        g_mainFrame = &m_state;
    }
    ~LiveView()
    {
        g_mainFrame = nullptr;
        view.DestroyViewWindow();
        g_tpdConfig = Json::Value();
    }
    CameraView view;

private:
    QWidget m_parent;
    MainFrameState m_state;
};

// A frame packet as the camera sends it, its JPEG right after the JSON.
struct FramePacket {
    std::string json;
    std::vector<uint8_t> payload;
};

FramePacket framePacket(const std::vector<uint8_t>& jpeg)
{
    const Json::Value json = testjpeg::frameJson(0, static_cast<uint32_t>(jpeg.size()));
    return {Json::writeString(Json::StreamWriterBuilder(), json), jpeg};
}

void framePath(benchmark::State& state, int frameWidth, int frameHeight, int viewWidth,
               int viewHeight)
{
    const FramePacket packet = framePacket(jpegOf(frameWidth, frameHeight));
    LiveView live(viewWidth, viewHeight);
    int64_t shown = 0;
    for (auto _ : state) {
        OnVideoPacket(packet.json.c_str(), uint32_t(packet.json.size() + 1), packet.payload.data(),
                      uint32_t(packet.payload.size()), nullptr);
        // The window's repaints (a copy of the picture each) run on the GUI thread, apart.
        if ((++shown & 15) == 0) {
            state.PauseTiming();
            QApplication::processEvents();
            state.ResumeTiming();
        }
    }
    if (live.view.m_frameWidth != frameWidth || live.view.surface()->latest().isNull())
        state.SkipWithError("the frame did not reach the window");
}

void tjDecompress(benchmark::State& state, int width, int height)
{
    const std::vector<uint8_t>& jpeg = jpegOf(width, height);
    std::vector<unsigned char> pixels(size_t(width) * size_t(height) * 4, 0);
    tjhandle handle = tjInitDecompress();
    for (auto _ : state) {
        if (tjDecompress2(handle, jpeg.data(), (unsigned long)jpeg.size(), pixels.data(), width, 0,
                          height, TJPF_BGRX, 0) != 0)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(pixels[0]);
    }
    tjDestroy(handle);
}

void BM_FramePath1of4(benchmark::State& state)
{
    framePath(state, 1024, 768, 1024, 500);
}
BENCHMARK(BM_FramePath1of4)->Unit(benchmark::kMicrosecond);

void BM_TjDecompress1of4(benchmark::State& state)
{
    tjDecompress(state, 1024, 768);
}
BENCHMARK(BM_TjDecompress1of4)->Unit(benchmark::kMicrosecond);

void BM_FramePath1of1(benchmark::State& state)
{
    framePath(state, 2048, 1536, 1000, 480);
}
BENCHMARK(BM_FramePath1of1)->Unit(benchmark::kMicrosecond);

void BM_TjDecompress1of1(benchmark::State& state)
{
    tjDecompress(state, 2048, 1536);
}
BENCHMARK(BM_TjDecompress1of1)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // The view's fonts need a GUI application; no display is needed to draw off-screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
