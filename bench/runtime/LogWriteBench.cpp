// The logger's cost to its callers (BM_LogWrite) against the floor of appending the same lines
// to a file with one write() each (BM_PlainWrite). Both write 10,000 lines per iteration from
// two threads of their own; a burst that size overruns the ring, so the pair is repeated with
// 1,000 lines that all fit (the *WithinRing variants).

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "platform/Clock.h"
#include "runtime/HLog.h"

namespace {

constexpr int WRITERS = 2;

class ScratchDir final {
public:
    ScratchDir()
    {
        char pattern[] = "/tmp/torvex_bench_XXXXXX";
        if (mkdtemp(pattern))
            m_path = pattern;
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// The console is not what is measured: the display thread prints into /dev/null.
class StdoutToNull final {
public:
    StdoutToNull()
    {
        std::fflush(stdout);
        m_saved = dup(STDOUT_FILENO);
        int null = ::open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    ~StdoutToNull()
    {
        std::fflush(stdout);
        dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
    }

private:
    int m_saved = -1;
};

// Writes lines [0, lines) on WRITERS threads, each thread taking every WRITERS-th line.
template <typename WriteLine> void runWriters(int lines, WriteLine writeLine)
{
    std::thread threads[WRITERS];
    for (int t = 0; t < WRITERS; ++t) {
        threads[t] = std::thread([t, lines, &writeLine] {
            for (int i = t; i < lines; i += WRITERS)
                writeLine(i);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
}

void truncateLogs(const std::string& folder)
{
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        std::filesystem::resize_file(entry.path(), 0);
}

// With emptyRingBetween the untimed gap between iterations waits until the display thread has
// printed everything, so every timed line finds a free slot and reaches the file.
void logWrite(benchmark::State& state, int lines, bool emptyRingBetween)
{
    ScratchDir dir;
    StdoutToNull quiet;
    auto log = std::make_unique<HLog>(dir.path() + "/log");
    log->StartDisplay();

    std::atomic<int64_t> accepted{0};
    for (auto _ : state) {
        runWriters(lines, [&accepted](int i) {
            if (LOGF(LOG_MSG, "recv record packet %d, json %d bytes, payload %d bytes\n", i, 312,
                     204800))
                accepted.fetch_add(1, std::memory_order_relaxed);
        });
        state.PauseTiming();
        while (emptyRingBetween && log->readyCount() > 0)
            platform::sleepMs(1);
        truncateLogs(log->folder());
        state.ResumeTiming();
    }
    log.reset();

    // Lines the full ring turned away (from the file too), per iteration.
    int64_t total = int64_t(state.iterations()) * lines;
    state.counters["dropped"] =
        benchmark::Counter(double(total - accepted.load()) / double(state.iterations()));
}

void plainWrite(benchmark::State& state, int lines)
{
    ScratchDir dir;
    std::string path = dir.path() + "/plain.txt";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        state.SkipWithError("cannot open the plain file");
        return;
    }

    for (auto _ : state) {
        runWriters(lines, [fd](int i) {
            char text[4096];
            std::snprintf(text, sizeof(text),
                          "recv record packet %d, json %d bytes, payload %d bytes\r\n", i, 312,
                          204800);
            platform::LocalTime now = platform::localTimeNow();
            char line[4300];
            int length = std::snprintf(line, sizeof(line), "[%02d:%02d:%02d]%s: %s: %s", now.hour,
                                       now.minute, now.second, "MSG", "LogWriteBench at 112", text);
            benchmark::DoNotOptimize(::write(fd, line, size_t(length)));
        });
        state.PauseTiming();
        benchmark::DoNotOptimize(ftruncate(fd, 0));
        state.ResumeTiming();
    }
    ::close(fd);
}

constexpr int BURST_LINES = 10000;
// Fits the ring of 1024 slots with room for the display thread's own lines.
constexpr int WITHIN_RING_LINES = 1000;

void BM_LogWrite(benchmark::State& state)
{
    logWrite(state, BURST_LINES, false);
}
void BM_PlainWrite(benchmark::State& state)
{
    plainWrite(state, BURST_LINES);
}
void BM_LogWriteWithinRing(benchmark::State& state)
{
    logWrite(state, WITHIN_RING_LINES, true);
}
void BM_PlainWriteWithinRing(benchmark::State& state)
{
    plainWrite(state, WITHIN_RING_LINES);
}

// Times are wall-clock times: the work runs on the writer threads, not on the benchmark's own.
BENCHMARK(BM_LogWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogWriteWithinRing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWriteWithinRing)->Unit(benchmark::kMillisecond);

} // namespace
