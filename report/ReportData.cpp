/*
 * Reads one report period from the journal database, opened read-only. For each camera it reads
 * each target's minute-rollup statistics, its last and first values, the alarm counts and the
 * stations; then it reads each target's chart through HistoryRange, and finally the period's alarm
 * list. Every statement is prepared once up front and rebound per camera. The statistics pass
 * comes before the chart pass, so the progress total is known before the slow reads start.
 * Cancellation is checked after each camera and during chart reads, and a read failure returns
 * what was gathered so far with error set.
 */
#include "report/ReportData.h"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <map>

#include "history/JournalTime.h"
#include "history/SqliteStatement.h"
#include "runtime/HLog.h"

namespace {

constexpr int BUSY_TIMEOUT_MS = 2000;
constexpr WallMs MINUTE_MS = 60'000;
constexpr WallMs HOUR_MS = 3'600'000;

using Statement = SqliteStatement;

std::string text(sqlite3_stmt* s, int column)
{
    // A NULL text column becomes an empty string.
    const auto* value = sqlite3_column_text(s, column);
    return value ? reinterpret_cast<const char*>(value) : "";
}

double number(sqlite3_stmt* s, int column)
{
    // A NULL number becomes NaN, which the PDF prints as a dash; sqlite3_column_double alone would
    // turn it into 0.
    return sqlite3_column_type(s, column) == SQLITE_NULL ? std::numeric_limits<double>::quiet_NaN()
                                                         : sqlite3_column_double(s, column);
}

WallMs floorTo(WallMs instant, WallMs step)
{
    // Floors toward negative infinity, also for negative instants: floorTo(-30000, 60000) computes
    // -30000 % 60000 = -30000, +60000 = 30000, % 60000 = 30000, and gives -60000.
    return instant - ((instant % step) + step) % step;
}

struct Connection {
    sqlite3* db = nullptr;
    // Closes the handle on every return path, including the handle that a failed open leaves
    // behind.
    ~Connection() { sqlite3_close(db); }
};

} // namespace

ReportData gatherReport(const std::string& journalPath, const ReportQuery& query,
                        const std::atomic<bool>& cancel,
                        const std::function<void(int, int)>& progress, int chartPixels)
{
    ReportData data;
    // The start is floored and the end rounded up to whole minutes, to match rollup_minute's
    // period_start: an end at 10:00:30 becomes 10:01:00, and 10:01:00 stays.
    data.from = floorTo(query.from, MINUTE_MS);
    data.to = floorTo(query.to + MINUTE_MS - 1, MINUTE_MS);
    std::error_code missing;
    if (!std::filesystem::exists(journalPath, missing)) {
        data.error = "no journal at " + journalPath;
        return data;
    }
    Connection connection;
    if (sqlite3_open_v2(journalPath.c_str(), &connection.db,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        data.error = connection.db ? sqlite3_errmsg(connection.db) : "out of memory";
        LOGF(LOG_ERR, "report: cannot open %s: %s\n", journalPath.c_str(), data.error.c_str());
        return data;
    }
    sqlite3* db = connection.db;
    // Waits up to two seconds on a database that a writer has locked, instead of failing at once.
    sqlite3_busy_timeout(db, BUSY_TIMEOUT_MS);
    const std::string from = journalTime(data.from);
    const std::string to = journalTime(data.to);
    // Hour rollups are read from the start of the hour that holds data.from, so an hour that
    // begins before the period but overlaps it still names its station.
    const std::string hourFrom = journalTime(floorTo(data.from, HOUR_MS));

    // Targets asked for are looked up one by one through the rollups' key (camera, target,
    // time); all of them, by one pass over the camera's rows.
    std::string targetList;
    for (int target : query.targets)
        targetList += (targetList.empty() ? "" : ", ") + std::to_string(target);
    // Each mean is recombined weighted by its minute's count, so sum(mean*count)/sum(count) is the
    // mean over all measurements; min and max of the per-minute extremes give the period's
    // extremes.
    const std::string statsSql =
        "SELECT target, sum(count), sum(lost), min(x_min), max(x_max), sum(x_mean * count) / "
        "sum(count), min(y_min), max(y_max), sum(y_mean * count) / sum(count), min(total_min), "
        "max(total_max), sum(total_mean * count) / sum(count) FROM rollup_minute WHERE camera = "
        "?1 AND period_start >= ?2 AND period_start < ?3" +
        (targetList.empty() ? std::string() : " AND target IN (" + targetList + ")") +
        " GROUP BY target ORDER BY target";
    Statement stats(db, statsSql.c_str());
    Statement last(db, "SELECT x_last, y_last, total_last FROM rollup_minute WHERE camera = ?1 AND "
                       "period_start >= ?2 AND period_start < ?3 AND target = ?4 AND count > 0 "
                       "ORDER BY period_start DESC LIMIT 1");
    Statement firstRaw(db, "SELECT offset_x_mm, offset_y_mm, sqrt(offset_x_mm * offset_x_mm + "
                           "offset_y_mm * offset_y_mm) FROM measurements WHERE camera = ?1 AND "
                           "measured_at >= ?2 AND measured_at < ?3 AND target = ?4 AND retcode = "
                           "0 AND offset_x_mm IS NOT NULL AND offset_y_mm IS NOT NULL ORDER BY "
                           "measured_at LIMIT 1");
    Statement firstRollup(db, "SELECT x_mean, y_mean, total_mean FROM rollup_minute WHERE camera "
                              "= ?1 AND period_start >= ?2 AND period_start < ?3 AND target = ?4 "
                              "AND count > 0 ORDER BY period_start LIMIT 1");
    Statement alarmCounts(db, "SELECT target, count(*) FROM alarms WHERE camera = ?1 AND "
                              "raised_at >= ?2 AND raised_at < ?3 GROUP BY target");
    Statement stations(db, "SELECT DISTINCT station FROM rollup_hour WHERE camera = ?1 AND "
                           "period_start >= ?2 AND period_start < ?3");
    // ?3 = '' selects every camera, so an empty query.camera lists the alarms of all of them.
    Statement alarms(db, "SELECT raised_at, cleared_at, camera, kind, target, axis, value_mm, "
                         "limit_mm, detail FROM alarms WHERE raised_at >= ?1 AND raised_at < ?2 "
                         "AND (?3 = '' OR camera = ?3) ORDER BY raised_at, camera, target");
    // A Statement tests false when preparing it failed; the SQLite message is reported.
    if (!stats || !last || !firstRaw || !firstRollup || !alarmCounts || !stations || !alarms) {
        data.error = std::string("cannot read the journal: ") + sqlite3_errmsg(db);
        LOGF(LOG_ERR, "report: %s\n", data.error.c_str());
        return data;
    }

    HistoryRange range(journalPath);
    // Without a camera the list comes from HistoryRange; otherwise it holds just the camera asked
    // for, even when that camera has no rows.
    const std::vector<std::string> cameras =
        query.camera.empty() ? range.cameras() : std::vector<std::string>{query.camera};
    // First the statistics of every camera (cheap), then the charts, which the progress counts.
    int chartsToRead = 0;
    for (const std::string& camera : cameras) {
        CameraReport summary;
        summary.camera = camera;
        std::map<int, TargetSummary> byTarget;
        // Seeding the targets asked for makes each one appear with zero counts when it has no
        // rollups, and it marks the set that rows may fill.
        for (int target : query.targets)
            byTarget[target].target = target;
        stats.start({&camera, &from, &to});
        int step;
        while ((step = sqlite3_step(stats.get())) == SQLITE_ROW) {
            sqlite3_stmt* s = stats.get();
            const int target = sqlite3_column_int(s, 0);
            // Skips rows of targets outside the asked set, alongside the SQL IN filter.
            if (!query.targets.empty() && !byTarget.count(target))
                continue;
            TargetSummary& t = byTarget[target];
            t.target = target;
            t.count = sqlite3_column_int64(s, 1);
            t.lost = sqlite3_column_int64(s, 2);
            // Columns run min, max, mean per axis: x at 3 to 5, y at 6 to 8, total at 9 to 11.
            AxisSummary* axes[3] = {&t.x, &t.y, &t.total};
            for (int a = 0; a < 3; ++a) {
                axes[a]->min = number(s, 3 + 3 * a);
                axes[a]->max = number(s, 4 + 3 * a);
                axes[a]->mean = number(s, 5 + 3 * a);
            }
        }
        // Stepping that ends with anything but DONE is a read error, not an empty result.
        if (step != SQLITE_DONE) {
            data.error = std::string("cannot read the rollups: ") + sqlite3_errmsg(db);
            return data;
        }
        alarmCounts.start({&camera, &from, &to});
        while (sqlite3_step(alarmCounts.get()) == SQLITE_ROW) {
            // Alarms of targets that are not in the map are dropped.
            const auto found = byTarget.find(sqlite3_column_int(alarmCounts.get(), 0));
            if (found != byTarget.end())
                found->second.alarms = sqlite3_column_int64(alarmCounts.get(), 1);
        }
        stations.start({&camera, &hourFrom, &to});
        while (sqlite3_step(stations.get()) == SQLITE_ROW) {
            const std::string station = text(stations.get(), 0);
            // Stations gather across cameras without duplicates, and are sorted once after the
            // loop.
            if (std::find(data.stations.begin(), data.stations.end(), station) ==
                data.stations.end())
                data.stations.push_back(station);
        }
        for (auto& entry : byTarget) {
            const int target = entry.first;
            auto& t = entry.second;
            // A target without counted measurements keeps first and last at 0, and the PDF draws
            // no table for it.
            if (t.count > 0) {
                // One row of x, y and total into the field of each axis.
                auto values = [&](Statement& statement, double AxisSummary::*field) {
                    statement.start({&camera, &from, &to});
                    sqlite3_bind_int(statement.get(), 4, target);
                    if (sqlite3_step(statement.get()) != SQLITE_ROW)
                        return false;
                    t.x.*field = number(statement.get(), 0);
                    t.y.*field = number(statement.get(), 1);
                    t.total.*field = number(statement.get(), 2);
                    return true;
                };
                values(last, &AxisSummary::last);
                // The period's first raw measurement wins; when retention has removed the raw
                // rows, the first minute's mean stands in.
                if (!values(firstRaw, &AxisSummary::first))
                    values(firstRollup, &AxisSummary::first);
            }
            // byTarget is a std::map, so targets come out in ascending order.
            summary.targets.push_back(std::move(t));
        }
        // Every listed target counts toward the progress total, including those without
        // measurements, whose charts are read too.
        chartsToRead += static_cast<int>(summary.targets.size());
        data.cameras.push_back(std::move(summary));
        if (cancel.load()) {
            data.cancelled = true;
            return data;
        }
    }
    std::sort(data.stations.begin(), data.stations.end());

    int chartsRead = 0;
    for (CameraReport& camera : data.cameras) {
        for (TargetSummary& t : camera.targets) {
            RangeQuery chart;
            chart.camera = camera.camera;
            chart.targets = {t.target};
            chart.quantity = Quantity::Total;
            chart.from = data.from;
            chart.to = data.to;
            chart.pixels = chartPixels;
            // Total displacement of one target over the rounded period, read for chartPixels
            // columns, with cancel handed to the read.
            t.chart = range.read(chart, cancel);
            if (t.chart.cancelled) {
                data.cancelled = true;
                return data;
            }
            if (!t.chart.error.empty()) {
                data.error = t.chart.error;
                return data;
            }
            // progress runs from 1 to chartsToRead, once after each chart.
            if (progress)
                progress(++chartsRead, chartsToRead);
        }
    }

    // A named copy whose address can be bound along with from and to.
    const std::string cameraFilter = query.camera;
    alarms.start({&from, &to, &cameraFilter});
    int step;
    while ((step = sqlite3_step(alarms.get())) == SQLITE_ROW) {
        sqlite3_stmt* s = alarms.get();
        AlarmEntry entry;
        entry.raisedAt = text(s, 0);
        entry.clearedAt = text(s, 1);
        entry.camera = text(s, 2);
        entry.kind = text(s, 3);
        entry.target = sqlite3_column_int(s, 4);
        entry.axis = text(s, 5);
        entry.valueMm = number(s, 6);
        entry.limitMm = number(s, 7);
        entry.detail = text(s, 8);
        data.alarms.push_back(std::move(entry));
    }
    // A failure while reading alarms still returns the statistics and charts, but with error set,
    // so makeReport writes no PDF.
    if (step != SQLITE_DONE)
        data.error = std::string("cannot read the alarms: ") + sqlite3_errmsg(db);
    return data;
}
