// BM_DrawChart798: one full drawing of the chart with 798 samples in view, as the window's
// paint does after measurements.
// BM_UpdateChart798: the same through the record thread's way, into the window's pictures.
// BM_RecordPath1MiBFull: the whole path of a measurement record with a 1 MiB image, from the
// first byte sent on a loopback TCP connection through the record server's receive loop,
// parsing, the camera view's results, the chart's samples and its window's paint request, the
// console line (to /dev/null) and the file stored (temporary file, fdatasync, rename, folder
// sync), to the reply of a heartbeat sent behind it arriving back. BM_PlainWrite1MiB is its
// floor: the same 1 MiB written to a fresh file and made durable the same way.
// BM_RecordPath3MiB: the last byte of a record with a 3 MiB image arrives; decoding, handling,
// storing a fresh file and sending the acknowledgement follow. BM_PlainWrite3MiB is the same
// 3 MiB written with plain write() and made durable as the record path does it (fdatasync,
// rename, folder sync), the floor the record path is held to.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <benchmark/benchmark.h>
#include <json/json.h>

#include "app/FrameRecordViews.h"
#include "chart/ChartChildView.h"
#include "envcodec/envcodec.h"
#include "liveview/CameraView.h"
#include "records/RecordHandler.h"
#include "records/RecordServer.h"
#include "runtime/RunState.h"

namespace {

constexpr size_t IMAGE_SIZE = 3 * 1024 * 1024;
constexpr uint32_t DECODER_SIZE = 0x800000;

std::vector<uint8_t> imageBytes(size_t size = IMAGE_SIZE)
{
    std::vector<uint8_t> bytes(size);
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

// The floor's file: write() to a temporary name, fdatasync, rename into place and sync the
// folder, the least a file that must survive a power cut costs.
void writeDurably(const std::string& name, const uint8_t* data, size_t size)
{
    const std::string temporary = name + ".part";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    const ssize_t written = ::write(fd, data, size);
    ::fdatasync(fd);
    ::close(fd);
    ::rename(temporary.c_str(), name.c_str());
    const int folder = ::open("record", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::fsync(folder);
    ::close(folder);
    benchmark::DoNotOptimize(written);
}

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

// The chart's sample i: one target moving in a saw-tooth in x and y.
Json::Value chartRecord(int i)
{
    Json::Value record;
    Json::Value& target = record["targets"][0];
    target["Retcode"] = 0;
    target["offset"]["x"] = (i % 200) * 0.05 - 5.0;
    target["offset"]["y"] = ((i * 7) % 300) * 0.01 - 1.5;
    return record;
}

void BM_DrawChart798(benchmark::State& state)
{
    CChartChildView view;
    for (int i = 0; i < 798; ++i)
        view.UpdateTargets(chartRecord(i));
    view.m_zoom = 1;
    view.m_chartType = CHART_CURVE;
    QImage image(1024, 500, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&image);
        view.DrawChart(painter, image.size());
    }
}
BENCHMARK(BM_DrawChart798)->Unit(benchmark::kMicrosecond);

// BM_UpdateChart798: the chart's whole cost per record: the record thread's sample and its
// request, then the window's paint, which draws the chart straight into the window.
void BM_UpdateChart798(benchmark::State& state)
{
    CChartChildView view;
    QWidget parent;
    parent.resize(1024, 500);
    view.CreateViewWindow(&parent, QRect(0, 0, 1024, 500));
    parent.show();
    QApplication::processEvents();
    int i = 0;
    auto recordOf = [&i] { return chartRecord(i++); };
    for (; i < 798;)
        view.ApplyRecord(recordOf());
    for (auto _ : state) {
        state.PauseTiming();
        const Json::Value record = recordOf();
        state.ResumeTiming();
        view.UpdateTargets(record);
        // The queued request, then the paint it asks for.
        QApplication::processEvents();
        QApplication::processEvents();
    }
    view.DestroyViewWindow();
}
BENCHMARK(BM_UpdateChart798)->Unit(benchmark::kMicrosecond);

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
        writeDurably("record/plain.jpg", image.data(), image.size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * IMAGE_SIZE));
}
BENCHMARK(BM_PlainWrite3MiB)->Unit(benchmark::kMicrosecond);

constexpr size_t IMAGE_SIZE_1MIB = 1024 * 1024;

// A measurement record as the simulated camera sends it: four targets with their results and
// one image.
std::string measurementJson(const std::string& time)
{
    Json::Value json;
    json["method"] = "record";
    json["trgsrc"] = 14;
    json["time"] = time;
    json["seq"] = 1;
    json["lane"] = 1;
    for (int i = 0; i < 4; ++i) {
        Json::Value& entry = json["targets"][i];
        entry["rectangle"]["left"] = 40 + (i % 8) * 120;
        entry["rectangle"]["top"] = 40 + (i / 8) * 120;
        entry["rectangle"]["right"] = 140 + (i % 8) * 120;
        entry["rectangle"]["bottom"] = 140 + (i / 8) * 120;
        entry["circ"]["x"] = 90.25 + i;
        entry["circ"]["y"] = 80.5 + i;
        entry["circ"]["d"] = 90.0;
        entry["circ"]["s"] = 0.93;
        entry["offset"]["x"] = 0.01 * i;
        entry["offset"]["y"] = -0.02 * i;
        entry["offset_best"]["x"] = 0.01 * i;
        entry["offset_best"]["y"] = -0.02 * i;
        entry["Retcode"] = 0;
    }
    json["full_images"][0]["offset"] = 0;
    json["full_images"][0]["bytes"] = static_cast<Json::UInt>(IMAGE_SIZE_1MIB);
    json["full_images"][0]["width"] = 2048;
    json["full_images"][0]["height"] = 1536;
    return Json::writeString(Json::StreamWriterBuilder(), json);
}

// A heartbeat packet: the record server answers it, which tells the sender everything before
// it has been handled.
std::vector<uint8_t> heartbeat()
{
    const std::string text = R"({"method":"heartbeat"})";
    std::vector<uint8_t> packet(text.size() + 64);
    packet.resize(envcodec_pack(packet.data(), static_cast<uint32_t>(packet.size()), text.c_str(),
                                nullptr, 0));
    return packet;
}

// The file name of record number sequence, as the handler makes it from the record's time.
std::string recordFile(int64_t sequence)
{
    char name[64];
    std::snprintf(name, sizeof name, "2021.03.04.05.%02d.%02d.%03d.jpg", int(sequence / 60000 % 60),
                  int(sequence / 1000 % 60), int(sequence % 1000));
    return name;
}

// A connected pair of loopback TCP sockets: the camera's end and the client's.
bool loopbackPair(int& camera, int& client)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return false;
    camera = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (camera < 0 || ::connect(camera, reinterpret_cast<sockaddr*>(&address), length) != 0)
        return false;
    client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    const int one = 1;
    ::setsockopt(camera, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return client >= 0;
}

bool sendAll(int fd, const uint8_t* data, size_t size)
{
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

// Reads the camera's end until one whole reply packet has arrived.
bool awaitReply(int fd, uint8_t* decoder, uint32_t capacity)
{
    bool replied = false;
    envcodec_reset(decoder, capacity);
    envcodec_set_callback(
        decoder,
        [](const char*, uint32_t, const uint8_t*, uint32_t, void* user) {
            *static_cast<bool*>(user) = true;
        },
        &replied);
    uint8_t buffer[1024];
    while (!replied) {
        const ssize_t received = ::recv(fd, buffer, sizeof buffer, 0);
        if (received <= 0)
            return false;
        envcodec_feed(decoder, buffer, static_cast<uint32_t>(received));
    }
    return true;
}

double threadSeconds(clockid_t clock)
{
    timespec now{};
    ::clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The server thread's own CPU time per record since serverStart, in microseconds.
void countServerCpu(benchmark::State& state, clockid_t serverClock, double serverStart)
{
    state.counters["server_us"] =
        benchmark::Counter((threadSeconds(serverClock) - serverStart) * 1e6 /
                           double(std::max<int64_t>(state.iterations(), 1)));
}

void BM_RecordPath1MiBFull(benchmark::State& state)
{
    Scratch scratch;
    QuietStdout quiet;

    // The main window's two views: results go to the camera view, samples to the chart, which
    // draws into its 1024 x 500 window; the chart already holds a full window of samples.
    CameraView cameraView;
    CChartChildView chartView;
    QWidget parent;
    parent.resize(1024, 500);
    chartView.CreateViewWindow(&parent, QRect(0, 0, 1024, 500));
    parent.show();
    QApplication::processEvents();
    for (int i = 0; i < 798; ++i)
        chartView.ApplyRecord(chartRecord(i));
    MainFrameState frame;
    frame.cameraView = &cameraView;
    frame.chartView = &chartView;
    g_mainFrame = &frame;
    installFrameRecordViews();

    int camera = -1;
    int client = -1;
    if (!loopbackPair(camera, client)) {
        state.SkipWithError("no loopback connection");
        return;
    }
    g_recordSocket.store(::fcntl(client, F_DUPFD_CLOEXEC, 0));
    std::thread server([client] { ReceiveRecords(client, "127.0.0.1"); });
    // The record server thread's own CPU time per record, steadier than the wall time on a
    // busy machine.
    clockid_t serverClock{};
    pthread_getcpuclockid(server.native_handle(), &serverClock);
    const double serverStart = threadSeconds(serverClock);

    // Every record has its own time, so every one is a fresh file, as on a station.
    const std::vector<uint8_t> image = imageBytes(IMAGE_SIZE_1MIB);
    const std::vector<uint8_t> heartbeatPacket = heartbeat();
    std::vector<uint8_t> packet(IMAGE_SIZE_1MIB + 64 * 1024);
    const std::unique_ptr<uint8_t[]> replyDecoder(new uint8_t[4096]);
    int64_t sequence = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The previous record's file goes: the disk holds one at a time.
        if (sequence > 0)
            ::unlink(("record/" + recordFile(sequence - 1)).c_str());
        char time[64];
        std::snprintf(time, sizeof time, "2021-03-04 05:%02d:%02d.%03d", int(sequence / 60000 % 60),
                      int(sequence / 1000 % 60), int(sequence % 1000));
        ++sequence;
        const std::string text = measurementJson(time);
        const uint32_t length =
            envcodec_pack(packet.data(), static_cast<uint32_t>(packet.size()), text.c_str(),
                          image.data(), static_cast<uint32_t>(image.size()));
        // The chart's window paints the last record's samples, on the GUI thread (timed in
        // BM_UpdateChart798).
        QApplication::processEvents();
        QApplication::processEvents();
        state.ResumeTiming();
        if (!sendAll(camera, packet.data(), length) ||
            !sendAll(camera, heartbeatPacket.data(), heartbeatPacket.size()) ||
            !awaitReply(camera, replyDecoder.get(), 4096)) {
            state.SkipWithError("the record connection failed");
            break;
        }
    }
    countServerCpu(state, serverClock, serverStart);
    ::shutdown(camera, SHUT_RDWR);
    server.join();
    ::close(camera);
    ::close(client);
    g_mainFrame = nullptr;
    chartView.DestroyViewWindow();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * IMAGE_SIZE_1MIB));
}
// Two threads work (camera and record server): the CPU column counts both, as the end-to-end
// script counts the client's whole process.
BENCHMARK(BM_RecordPath1MiBFull)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// BM_LoopbackWrite1MiB: the record path's end-to-end floor: the same packet and heartbeat
// sent on a loopback TCP connection, received whole by a second thread into a buffer of its
// own, the image written to a fresh file with plain write() and made durable (writeDurably)
// and a fixed reply sent back.
void BM_LoopbackWrite1MiB(benchmark::State& state)
{
    Scratch scratch;
    int camera = -1;
    int client = -1;
    if (!loopbackPair(camera, client)) {
        state.SkipWithError("no loopback connection");
        return;
    }
    const std::vector<uint8_t> image = imageBytes(IMAGE_SIZE_1MIB);
    const std::string text = measurementJson("2021-03-04 05:06:07.089");
    std::vector<uint8_t> packet(IMAGE_SIZE_1MIB + 64 * 1024);
    packet.resize(envcodec_pack(packet.data(), static_cast<uint32_t>(packet.size()), text.c_str(),
                                image.data(), static_cast<uint32_t>(image.size())));
    const std::vector<uint8_t> heartbeatPacket = heartbeat();
    const size_t total = packet.size() + heartbeatPacket.size();
    std::vector<uint8_t> reply(heartbeatPacket);
    std::atomic<int64_t> pending{0};
    std::thread server([&] {
        std::vector<uint8_t> received(total);
        int64_t sequence = 0;
        for (;;) {
            size_t at = 0;
            while (at < total) {
                const ssize_t got = ::recv(client, received.data() + at, total - at, 0);
                if (got <= 0)
                    return;
                at += static_cast<size_t>(got);
            }
            const std::string name = "record/loop" + std::to_string(sequence++) + ".jpg";
            writeDurably(name, received.data() + packet.size() - IMAGE_SIZE_1MIB, IMAGE_SIZE_1MIB);
            sendAll(client, reply.data(), reply.size());
        }
    });
    clockid_t serverClock{};
    pthread_getcpuclockid(server.native_handle(), &serverClock);
    const double serverStart = threadSeconds(serverClock);
    const std::unique_ptr<uint8_t[]> replyDecoder(new uint8_t[4096]);
    int64_t sequence = 0;
    for (auto _ : state) {
        // The previous file goes outside the timing, as in BM_RecordPath1MiBFull.
        state.PauseTiming();
        if (sequence > 0)
            ::unlink(("record/loop" + std::to_string(sequence - 1) + ".jpg").c_str());
        ++sequence;
        state.ResumeTiming();
        if (!sendAll(camera, packet.data(), packet.size()) ||
            !sendAll(camera, heartbeatPacket.data(), heartbeatPacket.size()) ||
            !awaitReply(camera, replyDecoder.get(), 4096)) {
            state.SkipWithError("the loopback connection failed");
            break;
        }
    }
    countServerCpu(state, serverClock, serverStart);
    ::shutdown(camera, SHUT_RDWR);
    server.join();
    ::close(camera);
    ::close(client);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * IMAGE_SIZE_1MIB));
}
BENCHMARK(BM_LoopbackWrite1MiB)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// Writes 1 MiB images one after the other under fresh names with `write`, the previous file
// removed outside the timing so the folder stays small.
template <typename Write> void plainWrites1MiB(benchmark::State& state, Write write)
{
    Scratch scratch;
    const std::vector<uint8_t> image = imageBytes(IMAGE_SIZE_1MIB);
    int64_t sequence = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (sequence > 0)
            ::unlink(("record/plain" + std::to_string(sequence - 1) + ".jpg").c_str());
        const std::string name = "record/plain" + std::to_string(sequence++) + ".jpg";
        state.ResumeTiming();
        write(name, image);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * IMAGE_SIZE_1MIB));
}

void BM_PlainWrite1MiB(benchmark::State& state)
{
    plainWrites1MiB(state, [](const std::string& name, const std::vector<uint8_t>& image) {
        writeDurably(name, image.data(), image.size());
    });
}
BENCHMARK(BM_PlainWrite1MiB)->Unit(benchmark::kMicrosecond)->UseRealTime();

// BM_PlainWrite1MiBUnsynced: the floor as it was before files were made durable (write() and
// close only), to show what the durability itself costs.
void BM_PlainWrite1MiBUnsynced(benchmark::State& state)
{
    plainWrites1MiB(state, [](const std::string& name, const std::vector<uint8_t>& image) {
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        const ssize_t written = ::write(fd, image.data(), image.size());
        ::close(fd);
        benchmark::DoNotOptimize(written);
    });
}
BENCHMARK(BM_PlainWrite1MiBUnsynced)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // The chart's window needs widgets; no display is needed on Qt's off-screen platform.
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
