// BM_HistoryAppend48: the record thread hands one parsed 48-target record to the history (moved
// into the writer's queue) while the writer makes its rows and commits behind it.
// BM_HistoryCommit48/1: the writer makes the rows of one 48-target record and commits them to the
// journal with their minute and hour rollups; /0 the same without the rollups (the writer as it
// was before them, the baseline of their cost); beside it
// BM_SqliteRawInsert48/2, 48 prepared inserts in one transaction with the raw sqlite3 API into
// the same kind of file (same schema, same pragmas: synchronous=FULL, the journal's durable
// commit); /1 the same with synchronous=NORMAL, the cost of the sync per commit.
// BM_JournalBytesPerRow: 2000 records of 48 targets committed one per transaction; reports the
// journal's size per measurement row after a checkpoint (the README's growth figure).
// BM_ExportCsv100k: a 100 000-row journal exported as CSV; beside it BM_SqliteRawSelect100k,
// stepping the same query with the raw API and reading every column.
// BM_HistoryRange30d: the chart's reader reads and prepares 30 days of 4 targets (hour rollups,
// 720 points each, with the alarms and limits) from a journal of 30 days x 48 targets at one
// record every 10 s (12.4 M raw rows, made once per run); beside it BM_SqliteRollupSelect30d, a
// bare prepared select of the same rollup rows. BM_HistoryRange1h / BM_SqliteRawSelect1h: the
// same for one hour, read from the raw rows (360 per target).

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <json/json.h>

#include "history/CsvExport.h"
#include "history/History.h"
#include "history/HistoryRange.h"
#include "history/HistorySchema.h"
#include "history/JournalTime.h"
#include "history/SqliteJournal.h"

namespace {

class Scratch final {
public:
    Scratch()
    {
        char pattern[] = "/var/tmp/torvex_history_bench_XXXXXX";
        if (mkdtemp(pattern))
            m_path = pattern;
    }
    ~Scratch() { std::filesystem::remove_all(m_path); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    std::string file(const char* name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

Json::Value record48(const std::string& time)
{
    Json::Value record;
    record["method"] = "record";
    record["trgsrc"] = 14;
    record["time"] = time;
    for (int i = 0; i < 48; ++i) {
        Json::Value& t = record["targets"][i];
        t["Retcode"] = i % 9 == 0 ? 1 : 0;
        t["rectangle"]["left"] = 100 + i;
        t["rectangle"]["top"] = 200;
        t["rectangle"]["right"] = 180 + i;
        t["rectangle"]["bottom"] = 280;
        t["circ"]["x"] = 140.25 + i;
        t["circ"]["y"] = 240.5;
        t["circ"]["d"] = 85.125;
        t["circ"]["s"] = 0.953;
        t["offset"]["x"] = 0.125 * i;
        t["offset"]["y"] = -0.0625 * i;
        t["offset_best"]["x"] = 0.12 * i;
        t["offset_best"]["y"] = -0.06 * i;
    }
    return record;
}

// Unique camera times, one a millisecond.
void timeText(uint64_t n, std::string& out)
{
    char text[40];
    std::snprintf(text, sizeof text, "2026-%02d-%02d %02d:%02d:%02d.%03d",
                  static_cast<int>(1 + n / 2419200000ULL % 12),
                  static_cast<int>(1 + n / 86400000 % 28), static_cast<int>(n / 3600000 % 24),
                  static_cast<int>(n / 60000 % 60), static_cast<int>(n / 1000 % 60),
                  static_cast<int>(n % 1000));
    out = text;
}

void BM_HistoryAppend48(benchmark::State& state)
{
    Scratch dir;
    HistoryOptions options;
    options.journalPath = dir.file("measurements.sqlite");
    options.queueRows = 1 << 20;
    History history(options);
    if (!history.start()) {
        state.SkipWithError("journal");
        return;
    }
    // Parsed records to hand over, made off the clock: each is moved away by its hand-over.
    constexpr size_t ROUND = 1000;
    const Json::Value parsed = record48("2026-01-01 00:00:00.000");
    std::vector<Json::Value> records(ROUND, parsed);
    size_t next = 0;
    for (auto _ : state) {
        history.addRecord(std::move(records[next]), "192.168.1.100");
        // The writer is slower than this loop; let it catch up now and then, off the clock, so
        // every append is a real hand-over and never the full queue's drop.
        if (++next == ROUND) {
            state.PauseTiming();
            while (history.status().rowsWaiting > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::fill(records.begin(), records.end(), parsed);
            next = 0;
            state.ResumeTiming();
        }
    }
    if (history.status().droppedRows > 0)
        state.SkipWithError("rows dropped");
}
BENCHMARK(BM_HistoryAppend48);

void BM_HistoryCommit48(benchmark::State& state)
{
    Scratch dir;
    SqliteJournal journal(dir.file("measurements.sqlite"));
    if (!journal.open()) {
        state.SkipWithError("journal");
        return;
    }
    journal.setRollups(state.range(0) != 0);
    Json::Value record = record48("2026-01-01 00:00:00.000");
    HistoryBatch batch;
    batch.measurements.emplace_back();
    std::string time;
    uint64_t n = 0;
    for (auto _ : state) {
        timeText(++n, time);
        record["time"] = time;
        measurementFromRecord(record, "station", "192.168.1.100", batch.measurements[0]);
        if (!journal.store(batch))
            state.SkipWithError("store");
    }
}
BENCHMARK(BM_HistoryCommit48)->Arg(0)->Arg(1);

void BM_SqliteRawInsert48(benchmark::State& state)
{
    Scratch dir;
    sqlite3* db = nullptr;
    sqlite3_open(dir.file("raw.sqlite").c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    const std::string synchronous = "PRAGMA synchronous=" + std::to_string(state.range(0));
    sqlite3_exec(db, synchronous.c_str(), nullptr, nullptr, nullptr);
    for (int step = 1; step <= HISTORY_SCHEMA_VERSION; ++step)
        for (const std::string& sql : schemaStep(SqlDialect::Sqlite, step))
            sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    const std::string insert = insertStatement(SqlDialect::Sqlite, "measurements",
                                               MEASUREMENT_COLUMNS, MEASUREMENT_COLUMN_COUNT);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, insert.c_str(), -1, &stmt, nullptr);
    std::string time;
    const std::string received = "2026-01-01T00:00:00.000Z";
    uint64_t n = 0;
    for (auto _ : state) {
        timeText(++n, time);
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (int i = 0; i < 48; ++i) {
            sqlite3_reset(stmt);
            sqlite3_bind_text(stmt, 1, "station", -1, SQLITE_STATIC);
            sqlite3_bind_text(stmt, 2, "192.168.1.100", -1, SQLITE_STATIC);
            sqlite3_bind_text(stmt, 3, time.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(stmt, 4, time.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(stmt, 5, received.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_int(stmt, 6, i);
            sqlite3_bind_int(stmt, 7, i % 9 == 0 ? 1 : 0);
            for (int c = 8; c <= 13; ++c)
                sqlite3_bind_double(stmt, c, 0.125 * i + c);
            sqlite3_bind_text(stmt, 14, "", 0, SQLITE_STATIC);
            if (sqlite3_step(stmt) != SQLITE_DONE)
                state.SkipWithError("insert");
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}
BENCHMARK(BM_SqliteRawInsert48)->Arg(2)->Arg(1);

void BM_JournalBytesPerRow(benchmark::State& state)
{
    constexpr int RECORDS = 2000;
    double bytesPerRow = 0;
    for (auto _ : state) {
        Scratch dir;
        const std::string path = dir.file("measurements.sqlite");
        {
            SqliteJournal journal(path);
            if (!journal.open()) {
                state.SkipWithError("journal");
                return;
            }
            Json::Value record = record48("2026-01-01 00:00:00.000");
            HistoryBatch batch;
            batch.measurements.emplace_back();
            std::string time;
            for (int n = 1; n <= RECORDS; ++n) {
                timeText(static_cast<uint64_t>(n) * 1000, time);
                record["time"] = time;
                measurementFromRecord(record, "station", "192.168.1.100", batch.measurements[0]);
                if (!journal.store(batch))
                    state.SkipWithError("store");
            }
        } // the last connection's close checkpoints the WAL into the file
        bytesPerRow = static_cast<double>(std::filesystem::file_size(path)) / (RECORDS * 48.0);
    }
    state.counters["bytes_per_row"] = bytesPerRow;
}
BENCHMARK(BM_JournalBytesPerRow)->Iterations(1)->Unit(benchmark::kMillisecond);

constexpr int EXPORT_RECORDS = 2500;
constexpr int EXPORT_TARGETS = 40; // 100 000 rows

// One journal for both export benchmarks, made once.
const std::string& exportJournal()
{
    static Scratch dir;
    static const std::string path = [] {
        const std::string file = dir.file("export.sqlite");
        SqliteJournal journal(file);
        journal.open();
        HistoryBatch batch;
        std::string time;
        for (int r = 0; r < EXPORT_RECORDS; ++r) {
            timeText(static_cast<uint64_t>(r) * 1000, time);
            Json::Value record = record48(time);
            record["targets"].resize(EXPORT_TARGETS);
            batch.measurements.emplace_back();
            measurementFromRecord(record, "station", "192.168.1.100", batch.measurements.back());
        }
        journal.store(batch);
        return file;
    }();
    return path;
}

void BM_ExportCsv100k(benchmark::State& state)
{
    const std::string& journal = exportJournal();
    Scratch out;
    const std::string file = out.file("export.csv");
    for (auto _ : state) {
        const ExportOutcome outcome = exportCsv(journal, ExportQuery{}, file);
        if (outcome.rows != EXPORT_RECORDS * EXPORT_TARGETS)
            state.SkipWithError("rows");
    }
}
BENCHMARK(BM_ExportCsv100k)->Unit(benchmark::kMillisecond);

void BM_SqliteRawSelect100k(benchmark::State& state)
{
    const std::string& journal = exportJournal();
    sqlite3* db = nullptr;
    sqlite3_open_v2(journal.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    const char* sql = "SELECT measured_at, target, retcode, offset_x_mm, offset_y_mm, best_x_mm, "
                      "best_y_mm, circle_d, circle_s FROM measurements WHERE measured_at IS NOT "
                      "NULL ORDER BY measured_at, target";
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    for (auto _ : state) {
        sqlite3_reset(stmt);
        int64_t rows = 0;
        double sum = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_text(stmt, 0));
            sum += sqlite3_column_int(stmt, 1) + sqlite3_column_int(stmt, 2);
            for (int c = 3; c <= 8; ++c)
                sum += sqlite3_column_double(stmt, c);
            ++rows;
        }
        benchmark::DoNotOptimize(sum);
        if (rows != EXPORT_RECORDS * EXPORT_TARGETS)
            state.SkipWithError("rows");
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}
BENCHMARK(BM_SqliteRawSelect100k)->Unit(benchmark::kMillisecond);

constexpr int MONTH_DAYS = 30;
constexpr int MONTH_TARGETS = 48;
constexpr int MONTH_STEP_S = 10;
constexpr const char* MONTH_CAMERA = "192.168.1.100";
const std::vector<int> CHART_TARGETS = {0, 12, 24, 36};

WallMs monthStart()
{
    return *parseRecordTime("2026-01-01 00:00:00");
}

// 30 days x 48 targets every 10 s through the journal's own writer (raw rows and rollups), an
// hour of records per commit, with a daily cycle, a slow creep, a lost target now and then,
// an alarm a day and limits. Made once per run: it takes minutes.
const std::string& monthJournal()
{
    static Scratch dir;
    static const std::string path = [] {
        // A journal an earlier run made (kept with a hard link, say) saves the minutes.
        if (const char* made = std::getenv("TORVEX_BENCH_MONTH_JOURNAL"))
            return std::string(made);
        const std::string file = dir.file("month.sqlite");
        const auto began = std::chrono::steady_clock::now();
        SqliteJournal journal(file);
        if (!journal.open())
            return std::string();
        HistoryBatch batch;
        constexpr int PER_HOUR = 3600 / MONTH_STEP_S;
        batch.measurements.resize(PER_HOUR);
        for (MeasurementRecord& record : batch.measurements) {
            record.station = "station";
            record.camera = MONTH_CAMERA;
            record.receivedAt = "2026-02-01T00:00:00.000Z";
            record.targets.resize(MONTH_TARGETS);
        }
        for (int hour = 0; hour < MONTH_DAYS * 24; ++hour) {
            for (int k = 0; k < PER_HOUR; ++k) {
                const int64_t second = int64_t{hour} * 3600 + k * MONTH_STEP_S;
                MeasurementRecord& record = batch.measurements[static_cast<size_t>(k)];
                record.measuredAt = journalTime(monthStart() + second * 1000);
                record.timeText = record.measuredAt;
                record.timeText[10] = ' ';
                const double day = std::sin(second * (2 * M_PI / 86400.0));
                for (int t = 0; t < MONTH_TARGETS; ++t) {
                    TargetMeasurement& row = record.targets[static_cast<size_t>(t)];
                    row.target = t;
                    row.retcode = (second / MONTH_STEP_S + t) % 997 == 0 ? 1 : 0;
                    row.offsetX = 0.5 * day + second * 2e-7 + t * 0.01;
                    row.offsetY = -0.3 * day + ((second / MONTH_STEP_S) % 7) * 0.001;
                    row.bestX = row.offsetX;
                    row.bestY = row.offsetY;
                    row.circleD = 85.125;
                    row.circleS = 0.953;
                }
            }
            batch.alarms.clear();
            if (hour % 24 == 13) {
                AlarmRow alarm;
                alarm.station = "station";
                alarm.camera = MONTH_CAMERA;
                alarm.raisedAt = journalTime(monthStart() + int64_t{hour} * 3'600'000);
                alarm.kind = "limit";
                alarm.target = CHART_TARGETS[static_cast<size_t>(hour / 24 % 4)];
                alarm.axis = "total";
                batch.alarms.push_back(alarm);
            }
            batch.limits.clear();
            if (hour == 0)
                for (int target : CHART_TARGETS) {
                    LimitRow limit;
                    limit.station = "station";
                    limit.camera = MONTH_CAMERA;
                    limit.target = target;
                    limit.totalMm = 2;
                    limit.changedAt = "2026-01-01T00:00:00.000";
                    batch.limits.push_back(limit);
                }
            if (!journal.store(batch))
                return std::string();
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        std::fprintf(stderr, "month journal: %d raw rows made in %.0f s, %.0f MB\n",
                     MONTH_DAYS * 24 * PER_HOUR * MONTH_TARGETS, seconds,
                     static_cast<double>(std::filesystem::file_size(file)) / 1e6);
        return file;
    }();
    return path;
}

RangeQuery chartQuery(WallMs from, WallMs to)
{
    RangeQuery query;
    query.camera = MONTH_CAMERA;
    query.targets = CHART_TARGETS;
    query.quantity = Quantity::Total;
    query.from = from;
    query.to = to;
    query.pixels = 1000;
    return query;
}

// The hour of the 1 h chart: the middle of the month.
WallMs hourFrom()
{
    return monthStart() + 15 * MS_PER_DAY + 12 * 3'600'000LL;
}

void rangeBenchmark(benchmark::State& state, WallMs from, WallMs to, Resolution resolution,
                    size_t points)
{
    const std::string& path = monthJournal();
    if (path.empty()) {
        state.SkipWithError("journal");
        return;
    }
    HistoryRange range(path);
    const RangeQuery query = chartQuery(from, to);
    const std::atomic<bool> cancel{false};
    for (auto _ : state) {
        const RangeResult result = range.read(query, cancel);
        if (!result.error.empty() || result.series.size() != CHART_TARGETS.size() ||
            result.series[0].resolution != resolution || result.series[1].points.size() < points)
            state.SkipWithError("range");
        benchmark::DoNotOptimize(result.series.data());
    }
}

void BM_HistoryRange30d(benchmark::State& state)
{
    rangeBenchmark(state, monthStart(), monthStart() + MONTH_DAYS * MS_PER_DAY, Resolution::Hour,
                   MONTH_DAYS * 24);
}
BENCHMARK(BM_HistoryRange30d)->Unit(benchmark::kMicrosecond);

void BM_HistoryRange1h(benchmark::State& state)
{
    rangeBenchmark(state, hourFrom(), hourFrom() + 3'600'000, Resolution::Raw, 359);
}
BENCHMARK(BM_HistoryRange1h)->Unit(benchmark::kMicrosecond);

// Steps sql once per iteration with the raw API, reading every column; binds ?1 the camera,
// ?2 and ?3 the span, ?4 each chart target in turn when perTarget.
void bareSelect(benchmark::State& state, const char* sql, const std::string& from,
                const std::string& to, bool perTarget, int64_t expectedRows)
{
    const std::string& path = monthJournal();
    sqlite3* db = nullptr;
    // Opened as the reader opens it: read-only, without SQLite's own locking per call.
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_stmt* stmt = nullptr;
    if (path.empty() || sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        state.SkipWithError("select");
        sqlite3_close(db);
        return;
    }
    const int columns = sqlite3_column_count(stmt);
    for (auto _ : state) {
        int64_t rows = 0;
        double sum = 0;
        for (size_t t = 0; t < (perTarget ? CHART_TARGETS.size() : 1); ++t) {
            sqlite3_reset(stmt);
            sqlite3_bind_text(stmt, 1, MONTH_CAMERA, -1, SQLITE_STATIC);
            sqlite3_bind_text(stmt, 2, from.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(stmt, 3, to.c_str(), -1, SQLITE_STATIC);
            if (perTarget)
                sqlite3_bind_int(stmt, 4, CHART_TARGETS[t]);
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                benchmark::DoNotOptimize(sqlite3_column_text(stmt, 0));
                for (int c = 1; c < columns; ++c)
                    sum += sqlite3_column_double(stmt, c);
                ++rows;
            }
        }
        benchmark::DoNotOptimize(sum);
        if (rows != expectedRows)
            state.SkipWithError("rows");
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

void BM_SqliteRollupSelect30d(benchmark::State& state)
{
    bareSelect(state,
               "SELECT period_start, count, lost, total_min, total_max, total_mean, total_last "
               "FROM rollup_hour WHERE camera = ?1 AND target = ?4 AND period_start >= ?2 AND "
               "period_start < ?3 ORDER BY period_start",
               journalTime(monthStart()), journalTime(monthStart() + MONTH_DAYS * MS_PER_DAY), true,
               int64_t{MONTH_DAYS} * 24 * 4);
}
BENCHMARK(BM_SqliteRollupSelect30d)->Unit(benchmark::kMicrosecond);

void BM_SqliteRawSelect1h(benchmark::State& state)
{
    bareSelect(state,
               "SELECT measured_at, target, retcode, offset_x_mm, offset_y_mm FROM measurements "
               "WHERE camera = ?1 AND measured_at >= ?2 AND measured_at < ?3 AND target IN (0, "
               "12, 24, 36) ORDER BY measured_at",
               journalTime(hourFrom()), journalTime(hourFrom() + 3'600'000), false, 360 * 4);
}
BENCHMARK(BM_SqliteRawSelect1h)->Unit(benchmark::kMicrosecond);

} // namespace
