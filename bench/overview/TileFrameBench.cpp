// BM_OverviewOf8: the same frame drawn into each tile of an overview of 8 cameras and the
// window's paints that show them, per frame of one camera. BM_TileDecode1of4 and
// BM_JpegEntropy1of4: the tile's decode alone, and the entropy decoding alone, the floors under
// the tile's path that the library sets.
// BM_TileFrame1of4 beside BM_TjDecompress1of4: a "1/4" frame of the simulated camera (1024 x 768,
// quality 90) drawn into a tile of the station overview of 8 cameras on a 1920 x 1080 screen
// (its picture window 626 x 252, so the frame is decoded at half size), against the bare
// full-size decompression of the same JPEG. The tiles' goal for the whole client is 0.6 times
// the full-size decompression per frame shown; the drawing alone must leave room for the
// window's copy and the rest.

#include <cstdio> // jpeglib.h needs FILE
#include <cstdlib>
#include <vector>

#include <QApplication>
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <turbojpeg.h>

#include "overview/StationOverview.h"
#include "overview/TileFrame.h"
#include "platform/ui/ViewWindow.h"
#include "sim/ControlStore.h"
#include "sim/JpegEncoder.h"
#include "sim/Scene.h"

namespace {

constexpr int FRAME_WIDTH = 1024;
constexpr int FRAME_HEIGHT = 768;

const std::vector<uint8_t>& sceneJpeg()
{
    static std::vector<uint8_t> jpeg;
    if (jpeg.empty()) {
        camsim::Scene scene(2048, 1536);
        scene.setTargets(camsim::parseTargets(camsim::ControlStore::defaultTargets(2048, 1536, 4)),
                         true);
        camsim::Image image;
        scene.render(1.0, 2, image);
        camsim::encodeJpeg(image, 90, jpeg);
        if (image.width != FRAME_WIDTH || image.height != FRAME_HEIGHT)
            std::abort();
    }
    return jpeg;
}

void BM_TileFrame1of4(benchmark::State& state)
{
    const std::vector<uint8_t>& jpeg = sceneJpeg();
    const auto surface = std::make_shared<ViewSurface>();
    ViewWindow window(nullptr, surface, nullptr);
    window.resize(626, 252);
    window.show();
    QApplication::processEvents();
    JpegFrameReader reader;
    int64_t shown = 0;
    for (auto _ : state) {
        if (!paintTileJpeg(reader, jpeg.data(), int32_t(jpeg.size()), *surface))
            state.SkipWithError("the frame did not reach the tile");
        // The window's repaints (a copy of the picture each) run on the GUI thread, apart.
        if ((++shown & 15) == 0) {
            state.PauseTiming();
            QApplication::processEvents();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_TileFrame1of4)->Unit(benchmark::kMicrosecond);

// The overview of 8 cameras in a window of 1912 x 967 (a 1920 x 1080 screen less the window's
// border, menus and status bar): each iteration draws one frame into every tile, then the GUI
// thread paints the window, as 8 video threads and the window do 25 times a second. CPU time
// per frame of one camera, the window's paints included (off-screen: no X server's copy).
void BM_OverviewOf8(benchmark::State& state)
{
    constexpr int CAMERAS = 8;
    const std::vector<uint8_t>& jpeg = sceneJpeg();
    StationOverview overview;
    overview.resize(1912, 967);
    overview.setCameraCount(CAMERAS);
    overview.show();
    QApplication::processEvents();
    JpegFrameReader reader;
    for (auto _ : state) {
        for (int i = 0; i < CAMERAS; ++i)
            if (!paintTileJpeg(reader, jpeg.data(), int32_t(jpeg.size()), *overview.tileSurface(i)))
                state.SkipWithError("the frame did not reach the tile");
        QApplication::processEvents();
    }
    state.counters["tile_w"] = overview.tileSurface(0)->size().width();
    state.counters["tile_h"] = overview.tileSurface(0)->size().height();
    state.SetItemsProcessed(int64_t(state.iterations()) * CAMERAS);
}
BENCHMARK(BM_OverviewOf8)->Unit(benchmark::kMillisecond);

// The tile's decode alone: the same frame opened for the tile's picture window (half size, the
// fast inverse DCT, the time budget) and read row by row, nothing drawn. What the library
// costs a tile at the least.
void BM_TileDecode1of4(benchmark::State& state)
{
    const std::vector<uint8_t>& jpeg = sceneJpeg();
    JpegFrameReader reader;
    for (auto _ : state) {
        DecodedFrame frame;
        if (!reader.open(jpeg.data(), int32_t(jpeg.size()), 626, 252, frame,
                         JpegFrameReader::Dct::Fast))
            state.SkipWithError("the frame did not open");
        for (int32_t y = 0; y < frame.decodedHeight; ++y)
            benchmark::DoNotOptimize(reader.row(y));
        reader.close();
    }
}
BENCHMARK(BM_TileDecode1of4)->Unit(benchmark::kMicrosecond);

// The entropy decoding alone (the coefficients of every block read into memory, no inverse DCT,
// no colours): the part of a decode that no scale skips.
void BM_JpegEntropy1of4(benchmark::State& state)
{
    const std::vector<uint8_t>& jpeg = sceneJpeg();
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    for (auto _ : state) {
        jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
        jpeg_read_header(&info, TRUE);
        benchmark::DoNotOptimize(jpeg_read_coefficients(&info));
        jpeg_abort_decompress(&info);
    }
    jpeg_destroy_decompress(&info);
}
BENCHMARK(BM_JpegEntropy1of4)->Unit(benchmark::kMicrosecond);

void BM_TjDecompress1of4(benchmark::State& state)
{
    const std::vector<uint8_t>& jpeg = sceneJpeg();
    std::vector<unsigned char> pixels(size_t(FRAME_WIDTH) * FRAME_HEIGHT * 4, 0);
    tjhandle handle = tjInitDecompress();
    for (auto _ : state) {
        if (tjDecompress2(handle, jpeg.data(), (unsigned long)jpeg.size(), pixels.data(),
                          FRAME_WIDTH, 0, FRAME_HEIGHT, TJPF_BGRX, 0) != 0)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(pixels[0]);
    }
    tjDestroy(handle);
}
BENCHMARK(BM_TjDecompress1of4)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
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
