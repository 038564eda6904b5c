#pragma once

// What a report of a period says, read from the journal without widgets: per camera and target
// the first, last, min, max and mean of x, y and total, their change over the period, the lost
// and alarm counts, the chart's points (from the rollups), and the period's alarms. Statistics
// come from the minute rollups (so they hold after retention removed the raw rows), the first
// values from the first raw row of the period (the first minute's mean once retention took it).

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "history/HistoryRange.h"

struct ReportQuery {
    WallMs from = 0, to = 0;  // [from, to), taken to the minute
    std::string camera;       // empty: every camera in the journal
    std::vector<int> targets; // empty: every target with data in the period
};

struct AxisSummary {
    double first = 0, last = 0, min = 0, max = 0, mean = 0;
    double change() const { return last - first; }
};

struct TargetSummary {
    int target = 0;
    int64_t count = 0; // measurements with values in the period
    int64_t lost = 0;
    int64_t alarms = 0;
    AxisSummary x, y, total;
    RangeResult chart; // total displacement over the period, from the rollups
};

struct CameraReport {
    std::string camera;
    std::vector<TargetSummary> targets;
};

struct AlarmEntry {
    std::string raisedAt, clearedAt, camera, kind, axis, detail;
    int target = -1;
    double valueMm = 0, limitMm = 0; // NaN when not recorded
};

struct ReportData {
    bool cancelled = false;
    std::string error;
    WallMs from = 0, to = 0;
    std::vector<std::string> stations;
    std::vector<CameraReport> cameras;
    std::vector<AlarmEntry> alarms;
};

// progress(done, total) after each target; chartPixels: the width the charts are read for.
ReportData gatherReport(const std::string& journalPath, const ReportQuery& query,
                        const std::atomic<bool>& cancel,
                        const std::function<void(int, int)>& progress = {}, int chartPixels = 800);
