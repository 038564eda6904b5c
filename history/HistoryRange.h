#pragma once

// Reads a span of the journal for a chart: raw rows when the span holds fewer of them than the
// chart has pixels, otherwise the finest rollup (minute, hour) that gives about that many
// points, so a read costs the same for an hour and for a year. x and y are the measurement's
// offset_x_mm and offset_y_mm, the values the live chart plots. Widget-free; one SQLite
// connection per reader, opened read-only.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/WallTime.h"

struct sqlite3;
class HistoryRangeStatements;

enum class Quantity { X, Y, Total }; // total = sqrt(x*x + y*y)
enum class Resolution { Raw, Minute, Hour };

struct RangeQuery {
    std::string camera; // the camera's address, as the journal keys it
    std::vector<int> targets;
    Quantity quantity = Quantity::Total;
    WallMs from = 0, to = 0; // [from, to) of the measured time, ms on the WallMs scale
    // The chart's width: raw rows when the range holds fewer, else the finest rollup that has
    // at most about this many points.
    int pixels = 1000;
};

// One point to draw: a raw row (min = max = mean = last, count 1) or one rollup interval
// starting at `at`. A raw row of a lost target is not a point; it counts in its series' lost.
struct RangePoint {
    WallMs at = 0;
    double min = 0, max = 0, mean = 0, last = 0;
    int32_t count = 0;
};

struct RangeSeries {
    int target = 0;
    Resolution resolution = Resolution::Raw;
    WallMs interval = 0;            // the rollup's interval; raw: the typical spacing of the rows
    std::vector<RangePoint> points; // in time order
    int32_t lost = 0;               // measurements in the range whose target was not found
};

struct AlarmMark {
    WallMs at = 0;
    int target = -1; // -1: the station
    std::string kind;
    std::string axis;
};

struct LimitLine {
    int target = 0;
    double limitMm = 0; // for the query's quantity
};

struct RangeResult {
    bool cancelled = false;
    std::string error;               // empty on success
    std::vector<RangeSeries> series; // one per queried target, in the query's order
    std::vector<AlarmMark> alarms;   // of the queried targets and the station, in time order
    std::vector<LimitLine> limits;
};

// The interval in milliseconds of a rollup resolution (0 for raw).
WallMs resolutionMs(Resolution resolution);

class HistoryRange final {
public:
    explicit HistoryRange(std::string journalPath); // opens read-only, one connection per reader
    ~HistoryRange();
    HistoryRange(const HistoryRange&) = delete;
    HistoryRange& operator=(const HistoryRange&) = delete;

    // The cameras the journal holds, and the targets of one (sorted).
    std::vector<std::string> cameras();
    std::vector<int> targets(const std::string& camera);
    // Any thread but one at a time per object; returns early with cancelled set when cancel
    // becomes true.
    RangeResult read(const RangeQuery& query, const std::atomic<bool>& cancel);

private:
    bool ensureOpen(std::string& error);

    std::string m_path;
    sqlite3* m_db = nullptr;
    std::unique_ptr<HistoryRangeStatements> m_statements; // prepared once per connection
};
