#pragma once

// The displacement histories behind the chart and the rules that feed them from measurement
// records. No drawing here: the view (ChartChildView) owns the lock and the picture.

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <vector>

#include <json/json.h>

#include "runtime/WallTime.h"

inline constexpr int32_t CHART_CURVE = 0;
inline constexpr int32_t CHART_HISTOGRAM = 1;

// Context menu commands of the chart.
inline constexpr int CHART_CMD_BEST = 2001;
inline constexpr int CHART_CMD_ZOOM_IN = 2002;
inline constexpr int CHART_CMD_ZOOM_OUT = 2003;
inline constexpr int CHART_CMD_TARGET = 2020; // + target index

// One measurement of one target, in hundredths of a millimetre.
struct ChartSample {
    int32_t x = 0;
    int32_t y = 0;
    int32_t bestX = 0;
    int32_t bestY = 0;
    WallMs time = 0; // the record's "time"; 0 when it had none
};

// A target's alarm limits in hundredths of a millimetre (0: none): |x|, |y| and sqrt(x² + y²).
struct ChartLimits {
    int32_t x = 0;
    int32_t y = 0;
    int32_t total = 0;
    bool operator==(const ChartLimits&) const = default;
};
// Which of a sample's axes are past a limit that watches them (its offsets, not the best
// values): x past the x limit, y past the y limit, both past the total. An axis no limit
// watches is never past one.
struct PastAxes {
    bool x = false;
    bool y = false;
};
PastAxes pastAxes(const ChartSample& sample, const ChartLimits& limits);

// The time the chart gives its samples: how far apart they usually are and where that spacing
// breaks. A gap is more than GAP_FACTOR usual intervals between neighbours.
inline constexpr int64_t GAP_FACTOR = 3;
// The median spacing of the last INTERVAL_SPAN neighbouring timed samples (0: fewer than two).
inline constexpr size_t INTERVAL_SPAN = 32;
int64_t usualIntervalMs(const std::vector<ChartSample>& samples);
// Indexes k of samples whose distance to sample k - 1 is a gap.
std::vector<int> gapsBefore(const std::vector<ChartSample>& samples, int64_t usualMs);
// When the newest sample is overdue at `now` (more than GAP_FACTOR usual intervals, and at least
// a few seconds, old): its time; otherwise 0.
WallMs stoppedAt(const std::vector<ChartSample>& samples, WallMs now);

// Millimetres as stored: times 100 in single precision, truncated toward zero. Values beyond
// the 32-bit range saturate and a non-finite one reads 0, so no record can make the
// conversion undefined.
int32_t toHundredths(float millimetres);

// Which samples of a history of n samples are visible in a plot x1 - x0 pixels wide.
struct VisibleWindow {
    int start = 0;
    int count = 0;
};
VisibleWindow visibleWindow(int n, int plotWidth, int32_t chartType, int32_t zoom);

// The rows below the panels that hold the time labels, so no label is drawn over a sample.
inline constexpr int CHART_TIME_ROWS = 22;

// The two stacked panels (X on top, Y below) of a client rectangle, above the time labels'
// rows.
struct ChartGeometry {
    int x0, x1;
    int yA0, yA1, h1, midA; // X panel
    int yB0, yB1, h2, midB; // Y panel
};
ChartGeometry chartGeometry(int left, int top, int right, int bottom);

// The data of the chart view. Every member except m_chartType and m_zoom is guarded by the
// view's lock; those two are single 32-bit values the menu and the wheel change without it.
class ChartModel {
public:
    static constexpr int MAX_TARGETS = 48;
    static constexpr int HISTORY_LENGTH = 4096;
    static constexpr float OFFSET_LIMIT_MM = 1000.0f;
    static constexpr int32_t ZOOM_MIN = 1;
    static constexpr int32_t ZOOM_MAX = 32;

    using History = std::deque<ChartSample>;

    ChartModel() = default;
    ChartModel(const ChartModel&) = delete;
    ChartModel& operator=(const ChartModel&) = delete;

    // Takes one sample per valid target of a measurement record. The caller holds the lock.
    void ApplyRecord(const Json::Value& record);
    // Appends one sample to a target's history, dropping the oldest of a full one. The caller
    // holds the lock.
    void AppendSample(int target, const ChartSample& sample);
    // Empties all histories and gives their memory back. The caller holds the lock.
    void ResetSeries();
    // Starts the histories afresh as a record of targetCount targets would, then appends the
    // stored samples of each target (oldest first). The caller holds the lock.
    void RefillSeries(int32_t targetCount, const std::vector<std::vector<ChartSample>>& samples);
    // Applies a context menu command; the caller holds the lock. Returns false for an
    // identifier that is not (or no longer) a command of the menu.
    bool ApplyMenuCommand(int command);
    // One wheel step: forward zooms in. Limited to ZOOM_MIN..ZOOM_MAX.
    void ApplyWheel(int delta);

    std::array<History, MAX_TARGETS> m_series;
    std::array<ChartLimits, MAX_TARGETS> m_limits{};
    std::atomic<int32_t> m_chartType{CHART_CURVE};
    int32_t m_curTarget = 0;
    // Entries of "targets" in the last record, at most MAX_TARGETS.
    int32_t m_recordTargets = 0;
    int32_t m_showBest = 0;
    std::atomic<int32_t> m_zoom{4};
};
