// What one video frame costs the simulator: the scene drawn and JPEG-encoded at 2048 x 1536.
// The "frames_per_second" counter must stay above 25 for "1/4" on one core.

#include <benchmark/benchmark.h>

#include "sim/ControlStore.h"
#include "sim/JpegEncoder.h"
#include "sim/Scene.h"

namespace {

using namespace camsim;

constexpr int WIDTH = 2048;
constexpr int HEIGHT = 1536;

void placeTargets(Scene& scene, int targets)
{
    scene.setTargets(parseTargets(ControlStore::defaultTargets(WIDTH, HEIGHT, targets)), true);
}

// Arguments: reduction factor (1, 2 or 4), JPEG quality, target count.
void BM_RenderEncode(benchmark::State& state)
{
    Scene scene(WIDTH, HEIGHT);
    placeTargets(scene, static_cast<int>(state.range(2)));
    Image image;
    std::vector<uint8_t> jpeg;
    double t = 0;
    for (auto _ : state) {
        scene.render(t, static_cast<int>(state.range(0)), image);
        encodeJpeg(image, static_cast<int>(state.range(1)), jpeg);
        benchmark::DoNotOptimize(jpeg.data());
        t += 0.04;
    }
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["jpeg_bytes"] = static_cast<double>(jpeg.size());
}
// "1/4" at the quality the client asks for (90): the live video the demo shows.
BENCHMARK(BM_RenderEncode)
    ->Args({2, 90, 4})
    ->Args({2, 90, 48})
    ->Args({1, 85, 4})
    ->Args({4, 90, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_RenderOnly(benchmark::State& state)
{
    Scene scene(WIDTH, HEIGHT);
    placeTargets(scene, 4);
    Image image;
    double t = 0;
    for (auto _ : state) {
        scene.render(t, static_cast<int>(state.range(0)), image);
        benchmark::DoNotOptimize(image.pixels.data());
        t += 0.04;
    }
}
BENCHMARK(BM_RenderOnly)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
