// BM_HistoryAppend48: the record thread hands one parsed 48-target record to the history (moved
// into the writer's queue) while the writer makes its rows and commits behind it.
// BM_HistoryCommit48: the writer makes the rows of one 48-target record and commits them to the
// journal; beside it
// BM_SqliteRawInsert48/2, 48 prepared inserts in one transaction with the raw sqlite3 API into
// the same kind of file (same schema, same pragmas: synchronous=FULL, the journal's durable
// commit); /1 the same with synchronous=NORMAL, the cost of the sync per commit.
// BM_JournalBytesPerRow: 2000 records of 48 targets committed one per transaction; reports the
// journal's size per measurement row after a checkpoint (the README's growth figure).
// BM_ExportCsv100k: a 100 000-row journal exported as CSV; beside it BM_SqliteRawSelect100k,
// stepping the same query with the raw API and reading every column.

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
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
#include "history/HistorySchema.h"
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
BENCHMARK(BM_HistoryCommit48);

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

} // namespace
