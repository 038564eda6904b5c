#include "history/HistoryRange.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <unordered_map>

#include "history/JournalTime.h"
#include "runtime/HLog.h"

namespace {

constexpr int BUSY_TIMEOUT_MS = 2000;
// How many SQLite steps run between two looks at the cancel flag.
constexpr int CANCEL_CHECK_STEPS = 1000;
// "About" the chart's width: a rollup with up to twice as many points as pixels still draws as
// one band, and the next coarser one would be 60 times sparser.
constexpr int64_t POINTS_PER_PIXEL = 2;

constexpr WallMs MINUTE_MS = 60'000;
constexpr WallMs HOUR_MS = 3'600'000;

} // namespace

// The reader's prepared statements, kept with its connection: a chart asks the same few again
// and again.
class HistoryRangeStatements final {
public:
    ~HistoryRangeStatements()
    {
        for (auto& [sql, statement] : m_prepared)
            sqlite3_finalize(statement);
    }
    sqlite3_stmt* get(sqlite3* db, const std::string& sql)
    {
        const auto found = m_prepared.find(sql);
        if (found != m_prepared.end())
            return found->second;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &statement,
                               nullptr) != SQLITE_OK)
            return nullptr;
        m_prepared.emplace(sql, statement);
        return statement;
    }

    // The raw rows' statement names its targets, so each choice of targets adds one: dropped
    // now and then, between reads, when no statement is in use.
    void trim()
    {
        if (m_prepared.size() <= MAX_PREPARED)
            return;
        for (auto& [sql, statement] : m_prepared)
            sqlite3_finalize(statement);
        m_prepared.clear();
    }

private:
    static constexpr size_t MAX_PREPARED = 64;
    std::unordered_map<std::string, sqlite3_stmt*> m_prepared;
};

namespace {

// A cached statement for one use: reset when the use ends, so it never holds the snapshot.
class Statement final {
public:
    Statement(HistoryRangeStatements& cache, sqlite3* db, const std::string& sql)
        : m_stmt(cache.get(db, sql))
    {
    }
    ~Statement()
    {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return m_stmt; }
    explicit operator bool() const { return m_stmt != nullptr; }
    void bind(int index, const std::string& text)
    {
        sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

std::optional<WallMs> timeColumn(sqlite3_stmt* s, int column)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
    return text ? journalTimeMs(text, static_cast<size_t>(sqlite3_column_bytes(s, column)))
                : std::nullopt;
}

const char* quantityColumn(Quantity quantity)
{
    switch (quantity) {
    case Quantity::X:
        return "x";
    case Quantity::Y:
        return "y";
    case Quantity::Total:
        return "total";
    }
    return "total";
}

// The reader's answer so far, and why it stopped.
struct Reading {
    const std::atomic<bool>& cancel;
    RangeResult& result;

    // After a failed step: cancelled when the flag stopped it, an error otherwise.
    void failed(sqlite3* db, const char* what)
    {
        if (cancel.load() || sqlite3_errcode(db) == SQLITE_INTERRUPT) {
            result.cancelled = true;
            return;
        }
        result.error = std::string(what) + ": " + sqlite3_errmsg(db);
    }
    bool stopped()
    {
        if (cancel.load())
            result.cancelled = true;
        return result.cancelled || !result.error.empty();
    }
};

int onProgress(void* flag)
{
    return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

// The points' usual spacing: the median gap between neighbours.
WallMs typicalSpacing(const std::vector<RangePoint>& points)
{
    if (points.size() < 2)
        return 0;
    std::vector<WallMs> gaps;
    gaps.reserve(points.size() - 1);
    for (size_t i = 1; i < points.size(); ++i)
        gaps.push_back(points[i].at - points[i - 1].at);
    std::nth_element(gaps.begin(), gaps.begin() + static_cast<ptrdiff_t>(gaps.size() / 2),
                     gaps.end());
    return gaps[gaps.size() / 2];
}

} // namespace

WallMs resolutionMs(Resolution resolution)
{
    switch (resolution) {
    case Resolution::Raw:
        return 0;
    case Resolution::Minute:
        return MINUTE_MS;
    case Resolution::Hour:
        return HOUR_MS;
    }
    return 0;
}

HistoryRange::HistoryRange(std::string journalPath)
    : m_path(std::move(journalPath)), m_statements(std::make_unique<HistoryRangeStatements>())
{
}

HistoryRange::~HistoryRange()
{
    m_statements.reset(); // finalized before the connection closes
    sqlite3_close(m_db);
}

bool HistoryRange::ensureOpen(std::string& error)
{
    if (m_db)
        return true;
    std::error_code missing;
    if (!std::filesystem::exists(m_path, missing)) {
        error = "no journal at " + m_path;
        return false;
    }
    // Read-only: a chart never locks the journal for writing nor changes it.
    if (sqlite3_open_v2(m_path.c_str(), &m_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        error = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        LOGF(LOG_ERR, "history range %s: cannot open: %s\n", m_path.c_str(), error.c_str());
        sqlite3_close(m_db);
        m_db = nullptr;
        return false;
    }
    sqlite3_busy_timeout(m_db, BUSY_TIMEOUT_MS);
    return true;
}

std::vector<std::string> HistoryRange::cameras()
{
    std::vector<std::string> out;
    std::string error;
    if (!ensureOpen(error))
        return out;
    // Hop along each table's camera index: one look-up per camera, however many rows. The
    // rollups keep cameras whose raw rows retention removed.
    for (const char* table : {"rollup_hour", "measurements"}) {
        Statement next(*m_statements, m_db,
                       std::string("SELECT min(camera) FROM ") + table + " WHERE camera > ?1");
        if (!next)
            continue;
        std::string after;
        for (;;) {
            sqlite3_reset(next.get());
            next.bind(1, after);
            if (sqlite3_step(next.get()) != SQLITE_ROW ||
                sqlite3_column_type(next.get(), 0) == SQLITE_NULL)
                break;
            after = reinterpret_cast<const char*>(sqlite3_column_text(next.get(), 0));
            if (std::find(out.begin(), out.end(), after) == out.end())
                out.push_back(after);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<int> HistoryRange::targets(const std::string& camera)
{
    std::vector<int> out;
    std::string error;
    if (!ensureOpen(error))
        return out;
    Statement next(*m_statements, m_db,
                   "SELECT min(target) FROM rollup_hour WHERE camera = ?1 AND target > ?2");
    if (!next)
        return out;
    int after = -1;
    for (;;) {
        sqlite3_reset(next.get());
        next.bind(1, camera);
        sqlite3_bind_int(next.get(), 2, after);
        if (sqlite3_step(next.get()) != SQLITE_ROW ||
            sqlite3_column_type(next.get(), 0) == SQLITE_NULL)
            break;
        after = sqlite3_column_int(next.get(), 0);
        out.push_back(after);
    }
    return out;
}

RangeResult HistoryRange::read(const RangeQuery& query, const std::atomic<bool>& cancel)
{
    RangeResult result;
    Reading reading{cancel, result};
    if (!ensureOpen(result.error))
        return result;
    if (query.to <= query.from || query.targets.empty())
        return result;
    m_statements->trim();
    // Between rows the flag stops SQLite itself (SQLITE_INTERRUPT); between steps, the checks.
    sqlite3_progress_handler(m_db, CANCEL_CHECK_STEPS, onProgress,
                             const_cast<std::atomic<bool>*>(&cancel));
    // One snapshot for the whole read: every series, alarm and limit as of one moment, and one
    // lock on the journal instead of one per statement. Ended after every statement's reset.
    {
        Statement begin(*m_statements, m_db, "BEGIN");
        if (begin)
            sqlite3_step(begin.get());
    }
    struct Finish {
        HistoryRangeStatements& statements;
        sqlite3* db;
        ~Finish()
        {
            if (sqlite3_get_autocommit(db) == 0) {
                Statement commit(statements, db, "COMMIT");
                if (commit)
                    sqlite3_step(commit.get());
            }
            sqlite3_progress_handler(db, 0, nullptr, nullptr);
        }
    } finish{*m_statements, m_db};

    const std::string q = quantityColumn(query.quantity);
    const std::string from = journalTime(query.from);
    const std::string to = journalTime(query.to);
    // The hours that overlap the range: their rows are the points at the coarsest resolution,
    // and their counts tell how many raw rows and minute rows the range holds.
    const std::string hourFrom =
        journalTime(query.from - (query.from % HOUR_MS + HOUR_MS) % HOUR_MS);
    const std::string minuteFrom =
        journalTime(query.from - (query.from % MINUTE_MS + MINUTE_MS) % MINUTE_MS);
    const std::string rollupColumns =
        "period_start, count, lost, " + q + "_min, " + q + "_max, " + q + "_mean, " + q + "_last";
    auto rollupSql = [&](const char* table) {
        return "SELECT " + rollupColumns + " FROM " + table +
               " WHERE camera = ?1 AND target = ?2 AND period_start >= ?3 AND period_start < ?4 "
               "ORDER BY period_start";
    };
    auto readRollups = [&](Statement& select, const std::string& begin, int target,
                           RangeSeries& series) {
        sqlite3_stmt* s = select.get();
        sqlite3_reset(s);
        select.bind(1, query.camera);
        sqlite3_bind_int(s, 2, target);
        select.bind(3, begin);
        select.bind(4, to);
        int step;
        while ((step = sqlite3_step(s)) == SQLITE_ROW) {
            const std::optional<WallMs> at = timeColumn(s, 0);
            const int32_t count = sqlite3_column_int(s, 1);
            series.lost += sqlite3_column_int(s, 2);
            if (!at || count <= 0)
                continue;
            RangePoint point{*at,
                             sqlite3_column_double(s, 3),
                             sqlite3_column_double(s, 4),
                             sqlite3_column_double(s, 5),
                             sqlite3_column_double(s, 6),
                             count};
            // Two stations' rows of one interval (a journal that holds both) make one point.
            if (!series.points.empty() && series.points.back().at == point.at) {
                RangePoint& same = series.points.back();
                same.mean = (same.mean * same.count + point.mean * point.count) /
                            (same.count + point.count);
                same.min = std::min(same.min, point.min);
                same.max = std::max(same.max, point.max);
                same.last = point.last;
                same.count += point.count;
                continue;
            }
            series.points.push_back(point);
        }
        if (step != SQLITE_DONE)
            reading.failed(m_db, "cannot read the rollups");
    };

    Statement hours(*m_statements, m_db, rollupSql("rollup_hour"));
    if (!hours) {
        result.error = std::string("cannot read the rollups: ") + sqlite3_errmsg(m_db);
        return result;
    }
    result.series.reserve(query.targets.size());
    int64_t rawRows = 0, minuteRows = 0;
    for (int target : query.targets) {
        RangeSeries series;
        series.target = target;
        series.resolution = Resolution::Hour;
        series.interval = HOUR_MS;
        readRollups(hours, hourFrom, target, series);
        if (reading.stopped())
            return result;
        // An hour at an end of the range counts by the share of it inside the range.
        double raw = 0, minutes = 0;
        for (const RangePoint& point : series.points) {
            const WallMs inside =
                std::min(point.at + HOUR_MS, query.to) - std::max(point.at, query.from);
            const double share = static_cast<double>(std::max<WallMs>(inside, 0)) / HOUR_MS;
            raw += point.count * share;
            minutes += std::min(point.count * share, 60 * share);
        }
        rawRows = std::max(rawRows, static_cast<int64_t>(std::ceil(raw)));
        minuteRows = std::max(minuteRows, static_cast<int64_t>(std::ceil(minutes)));
        result.series.push_back(std::move(series));
    }
    const int64_t pixels = std::max(1, query.pixels);
    Resolution resolution = Resolution::Hour;
    if (rawRows <= pixels)
        resolution = Resolution::Raw;
    else if (minuteRows <= pixels * POINTS_PER_PIXEL)
        resolution = Resolution::Minute;

    if (resolution == Resolution::Minute) {
        Statement minutes(*m_statements, m_db, rollupSql("rollup_minute"));
        if (!minutes) {
            result.error = std::string("cannot read the rollups: ") + sqlite3_errmsg(m_db);
            return result;
        }
        for (RangeSeries& series : result.series) {
            series = RangeSeries{series.target, Resolution::Minute, MINUTE_MS, {}, 0};
            readRollups(minutes, minuteFrom, series.target, series);
            if (reading.stopped())
                return result;
        }
    } else if (resolution == Resolution::Raw) {
        const std::string value = query.quantity == Quantity::X ? "offset_x_mm"
                                  : query.quantity == Quantity::Y
                                      ? "offset_y_mm"
                                      : "sqrt(offset_x_mm * offset_x_mm "
                                        "+ offset_y_mm * offset_y_mm)";
        // One pass over the camera's span for all targets (the index holds camera and time);
        // the targets are numbers, written into the statement.
        std::string targets;
        for (int target : query.targets)
            targets += (targets.empty() ? "" : ", ") + std::to_string(target);
        Statement raw(*m_statements, m_db,
                      "SELECT target, measured_at, retcode = 0 AND offset_x_mm IS NOT NULL "
                      "AND offset_y_mm IS NOT NULL, " +
                          value +
                          " FROM measurements WHERE camera = ?1 AND measured_at >= ?2 AND "
                          "measured_at < ?3 AND target IN (" +
                          targets + ") ORDER BY measured_at");
        if (!raw) {
            result.error = std::string("cannot read the measurements: ") + sqlite3_errmsg(m_db);
            return result;
        }
        for (RangeSeries& series : result.series)
            series = RangeSeries{series.target, Resolution::Raw, 0, {}, 0};
        auto seriesOf = [&](int target) -> RangeSeries* {
            for (RangeSeries& series : result.series)
                if (series.target == target)
                    return &series;
            return nullptr;
        };
        sqlite3_stmt* s = raw.get();
        raw.bind(1, query.camera);
        raw.bind(2, from);
        raw.bind(3, to);
        int step;
        RangeSeries* series = nullptr;
        while ((step = sqlite3_step(s)) == SQLITE_ROW) {
            const int target = sqlite3_column_int(s, 0);
            if (!series || series->target != target)
                series = seriesOf(target);
            if (!series)
                continue;
            if (sqlite3_column_int(s, 2) == 0) {
                ++series->lost;
                continue;
            }
            const std::optional<WallMs> at = timeColumn(s, 1);
            if (!at)
                continue;
            const double v = sqlite3_column_double(s, 3);
            series->points.push_back({*at, v, v, v, v, 1});
        }
        if (step != SQLITE_DONE)
            reading.failed(m_db, "cannot read the measurements");
        if (reading.stopped())
            return result;
        for (RangeSeries& each : result.series)
            each.interval = typicalSpacing(each.points);
    }

    // The alarms of the queried targets and of the station in the range, and the targets'
    // limits for the quantity.
    Statement alarms(*m_statements, m_db,
                     "SELECT raised_at, target, kind, axis FROM alarms WHERE camera = ?1 "
                     "AND raised_at >= ?2 AND raised_at < ?3 ORDER BY raised_at");
    Statement limits(*m_statements, m_db,
                     "SELECT target, " + q + "_mm FROM alarm_limits WHERE camera = ?1 AND " + q +
                         "_mm IS NOT NULL ORDER BY target, version DESC");
    if (!alarms || !limits) {
        result.error = std::string("cannot read the alarms: ") + sqlite3_errmsg(m_db);
        return result;
    }
    auto wanted = [&](int target) {
        return std::find(query.targets.begin(), query.targets.end(), target) != query.targets.end();
    };
    alarms.bind(1, query.camera);
    alarms.bind(2, from);
    alarms.bind(3, to);
    int step;
    while ((step = sqlite3_step(alarms.get())) == SQLITE_ROW) {
        const int target = sqlite3_column_int(alarms.get(), 1);
        const std::optional<WallMs> at = timeColumn(alarms.get(), 0);
        if (!at || (target >= 0 && !wanted(target)))
            continue;
        const auto* kind = sqlite3_column_text(alarms.get(), 2);
        const auto* axis = sqlite3_column_text(alarms.get(), 3);
        result.alarms.push_back({*at, target < 0 ? -1 : target,
                                 kind ? reinterpret_cast<const char*>(kind) : "",
                                 axis ? reinterpret_cast<const char*>(axis) : ""});
    }
    if (step != SQLITE_DONE)
        reading.failed(m_db, "cannot read the alarms");
    if (reading.stopped())
        return result;
    limits.bind(1, query.camera);
    while ((step = sqlite3_step(limits.get())) == SQLITE_ROW) {
        const int target = sqlite3_column_int(limits.get(), 0);
        // Ordered by version within a target: the first row is its current limit.
        if (!wanted(target) || (!result.limits.empty() && result.limits.back().target == target))
            continue;
        result.limits.push_back({target, sqlite3_column_double(limits.get(), 1)});
    }
    if (step != SQLITE_DONE)
        reading.failed(m_db, "cannot read the limits");
    reading.stopped();
    return result;
}
