// BM_DrawChart798: one full redraw of the chart with 798 samples in view, as the record server
// thread does after every measurement.
// BM_RecordPath3MiB: the last byte of a record with a 3 MiB image arrives; decoding, handling,
// writing a fresh file and sending the acknowledgement follow. BM_PlainWrite3MiB is the same
// 3 MiB written to a fresh file with plain write(), the floor the record path is held to.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>
#include <json/json.h>

#include "chart/ChartChildView.h"
#include "envcodec/envcodec.h"
#include "records/RecordHandler.h"

namespace {

constexpr size_t IMAGE_SIZE = 3 * 1024 * 1024;
constexpr uint32_t DECODER_SIZE = 0x800000;

QGuiApplication& guiApplication()
{
    static int argc = 1;
    static char name[] = "torvex_records_bench";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(argc, argv);
    return app;
}

std::vector<uint8_t> imageBytes()
{
    std::vector<uint8_t> bytes(IMAGE_SIZE);
    uint32_t state = 12345;
    for (uint8_t& b : bytes) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

// A scratch working directory with its "record" folder, for the whole benchmark.
class Scratch final {
public:
    Scratch() : m_previous(std::filesystem::current_path())
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "torvex-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        m_path = pattern;
        std::filesystem::current_path(m_path);
        std::filesystem::create_directory("record");
    }
    ~Scratch()
    {
        std::filesystem::current_path(m_previous);
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }

private:
    std::filesystem::path m_previous;
    std::filesystem::path m_path;
};

// The record path prints each stored record on the standard output; keep it off the report.
class QuietStdout final {
public:
    QuietStdout()
    {
        std::fflush(stdout);
        m_saved = ::dup(STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    ~QuietStdout()
    {
        std::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
    }

private:
    int m_saved = -1;
};

void BM_DrawChart798(benchmark::State& state)
{
    guiApplication();
    CChartChildView view;
    for (int i = 0; i < 798; ++i) {
        Json::Value record;
        Json::Value& target = record["targets"][0];
        target["Retcode"] = 0;
        target["offset"]["x"] = (i % 200) * 0.05 - 5.0;
        target["offset"]["y"] = ((i * 7) % 300) * 0.01 - 1.5;
        view.UpdateTargets(record);
    }
    view.m_zoom = 1;
    view.m_chartType = CHART_CURVE;
    QImage image(1024, 500, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&image);
        view.DrawChart(painter, image.size());
    }
}
BENCHMARK(BM_DrawChart798)->Unit(benchmark::kMicrosecond);

void BM_RecordPath3MiB(benchmark::State& state)
{
    Scratch scratch;
    QuietStdout quiet;
    const std::vector<uint8_t> image = imageBytes();
    Json::Value json;
    json["method"] = "record";
    json["trgsrc"] = 1;
    json["time"] = "2021-03-04 05:06:07.089";
    json["full_images"][0]["offset"] = 0;
    json["full_images"][0]["bytes"] = static_cast<Json::UInt>(IMAGE_SIZE);
    const std::string text = Json::writeString(Json::StreamWriterBuilder(), json);
    std::vector<uint8_t> packet(IMAGE_SIZE + text.size() + 256);
    packet.resize(envcodec_pack(packet.data(), static_cast<uint32_t>(packet.size()), text.c_str(),
                                image.data(), IMAGE_SIZE));

    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        std::abort();
    std::atomic<int> connection{pair[0]};
    const std::unique_ptr<uint8_t[]> decoder(new uint8_t[DECODER_SIZE]);
    uint8_t drain[4096];

    for (auto _ : state) {
        state.PauseTiming();
        ::unlink("record/2021.03.04.05.06.07.089.jpg");
        while (::recv(pair[1], drain, sizeof drain, MSG_DONTWAIT) > 0) {
        }
        envcodec_reset(decoder.get(), DECODER_SIZE);
        envcodec_set_callback(decoder.get(), OnRecordPacket, &connection);
        envcodec_feed(decoder.get(), packet.data(), static_cast<uint32_t>(packet.size() - 1));
        state.ResumeTiming();
        envcodec_feed(decoder.get(), packet.data() + packet.size() - 1, 1);
    }
    if (connection.load() < 0)
        state.SkipWithError("the acknowledgement could not be sent");
    ::close(pair[0]);
    ::close(pair[1]);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * IMAGE_SIZE));
}
BENCHMARK(BM_RecordPath3MiB)->Unit(benchmark::kMicrosecond);

void BM_PlainWrite3MiB(benchmark::State& state)
{
    Scratch scratch;
    const std::vector<uint8_t> image = imageBytes();
    for (auto _ : state) {
        state.PauseTiming();
        ::unlink("record/plain.jpg");
        state.ResumeTiming();
        const int fd = ::open("record/plain.jpg", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        const ssize_t written = ::write(fd, image.data(), image.size());
        ::close(fd);
        benchmark::DoNotOptimize(written);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * IMAGE_SIZE));
}
BENCHMARK(BM_PlainWrite3MiB)->Unit(benchmark::kMicrosecond);

} // namespace
