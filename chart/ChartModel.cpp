/*
 * Turns measurement records into per-target sample histories, each a deque capped at
 * HISTORY_LENGTH, and holds the pure helpers the view draws with. These give the visible slice of
 * a history, the panel geometry, the usual spacing of sample times, the gaps in that spacing,
 * whether the newest sample is overdue, and which axes cross a limit. ApplyRecord empties every
 * history whenever the record's target count changes. Menu commands and wheel steps change the
 * best flag, the zoom and the shown target.
 */
#include "chart/ChartModel.h"

#include <algorithm>
#include <cmath>

#include "runtime/HLog.h"
#include "runtime/JsonAccess.h"

int32_t toHundredths(float millimetres)
{
    const float scaled = millimetres * 100.0f;
    // Multiplying by 100 can also overflow to infinity, so the test comes after the scaling.
    if (!std::isfinite(scaled))
        return 0;
    const double truncated = std::trunc(static_cast<double>(scaled));
    // The clamp is done in double, which holds ±2147483647 exactly: 3e7 mm gives 3e9, which
    // saturates instead of overflowing the cast.
    return static_cast<int32_t>(std::clamp(truncated, -2147483647.0, 2147483647.0));
}

VisibleWindow visibleWindow(int n, int plotWidth, int32_t chartType, int32_t zoom)
{
    // Two columns are kept for the frame. With a width of 500, a curve at zoom 4 and n = 300: 498
    // / 4 = 124, so start is 176 and count is 124.
    int width = plotWidth - 2;
    if (chartType == CHART_CURVE)
        width /= std::max(zoom, 1);
    // A negative width (a view narrower than the labels) sets no limit; the plot is clipped.
    if (width < 0)
        return {0, n};
    const int start = n > width ? n - width : 0;
    return {start, n - start};
}

ChartGeometry chartGeometry(int left, int top, int right, int bottom)
{
    ChartGeometry g{};
    // With top 0 and bottom 300: yA0 4, yB1 274, half 135, yA1 135, h1 131, midA 69, yB0 143, h2
    // 131, midB 208, which leaves 8 rows between the panels.
    g.x0 = left + 96;
    g.x1 = right - 96;
    g.yA0 = top + 4;
    g.yB1 = bottom - 4 - CHART_TIME_ROWS;
    const int half = (g.yB1 - g.yA0) / 2;
    g.yA1 = g.yB1 - half - 4;
    g.h1 = g.yA1 - g.yA0;
    g.midA = g.yA0 + g.h1 / 2;
    g.yB0 = g.yA0 + 4 + half;
    g.h2 = g.yB1 - g.yB0;
    g.midB = g.yB0 + g.h2 / 2;
    return g;
}

void ChartModel::ApplyRecord(const Json::Value& record)
{
    const Json::Value& targets = jsonField(record, "targets");
    // Only MAX_TARGETS histories exist; further entries of a longer array are not plotted.
    const int32_t count =
        targets.isArray()
            ? static_cast<int32_t>(std::min<Json::ArrayIndex>(targets.size(), MAX_TARGETS))
            : 0;
    // A changed count starts all histories afresh.
    if (count != m_recordTargets) {
        m_recordTargets = count;
        ResetSeries();
    }
    if (m_recordTargets <= m_curTarget)
        m_curTarget = 0;

    // A record without a usable time still plots; its samples just mark no gaps.
    const Json::Value& timeText = jsonField(record, "time");
    const WallMs time = timeText.isString() ? parseRecordTime(timeText.asCString()).value_or(0) : 0;
    for (int32_t i = 0; i < m_recordTargets; ++i) {
        const Json::Value& entry = targets[static_cast<Json::ArrayIndex>(i)];
        const Json::Value& offset = jsonField(entry, "offset");
        // A lost or out-of-range target appends nothing, so that target's history falls behind the
        // others in length.
        if (jsonInt(jsonField(entry, "Retcode")) != 0) {
            LOGF(LOG_WRN, "target[%d] lost!\n", i);
            continue;
        }
        const float x = jsonFloat(jsonField(offset, "x"));
        const float y = jsonFloat(jsonField(offset, "y"));
        // Written so that a non-finite offset counts as out of range too.
        if (!(std::fabs(x) <= OFFSET_LIMIT_MM) || !(std::fabs(y) <= OFFSET_LIMIT_MM)) {
            LOGF(LOG_WRN, "abnormal targets offset!!!!\n");
            continue;
        }
        const Json::Value& best = jsonField(entry, "offset_best");
        ChartSample sample;
        sample.x = toHundredths(x);
        sample.y = toHundredths(y);
        sample.bestX = toHundredths(jsonFloat(jsonField(best, "x")));
        sample.bestY = toHundredths(jsonFloat(jsonField(best, "y")));
        sample.time = time;
        AppendSample(i, sample);
    }
}

void ChartModel::AppendSample(int target, const ChartSample& sample)
{
    if (target < 0 || target >= MAX_TARGETS)
        return;
    History& history = m_series[static_cast<size_t>(target)];
    // Popping before pushing keeps the size at HISTORY_LENGTH or below.
    if (history.size() >= static_cast<size_t>(HISTORY_LENGTH))
        history.pop_front();
    history.push_back(sample);
}

int64_t usualIntervalMs(const std::vector<ChartSample>& samples)
{
    // The median of the last few spacings: one long hole must not make itself look usual.
    std::vector<int64_t> spacings;
    const size_t first = samples.size() > INTERVAL_SPAN ? samples.size() - INTERVAL_SPAN : 0;
    for (size_t k = first + 1; k < samples.size(); ++k) {
        // Untimed or non-increasing neighbours are skipped. For times 1000, 2000, 9000 the
        // spacings are 1000 and 7000.
        if (samples[k - 1].time != 0 && samples[k].time > samples[k - 1].time)
            spacings.push_back(samples[k].time - samples[k - 1].time);
    }
    if (spacings.empty())
        return 0;
    // This is a partial sort; with an even count it takes the upper middle value, so the spacings
    // 1000, 1000, 7000 give 1000.
    std::nth_element(spacings.begin(), spacings.begin() + spacings.size() / 2, spacings.end());
    return spacings[spacings.size() / 2];
}

std::vector<int> gapsBefore(const std::vector<ChartSample>& samples, int64_t usualMs)
{
    std::vector<int> gaps;
    if (usualMs <= 0)
        return gaps;
    for (size_t k = 1; k < samples.size(); ++k) {
        // With a usual spacing of 1000, a step of 7000 exceeds 3000, so k is listed.
        if (samples[k - 1].time != 0 && samples[k].time != 0 &&
            samples[k].time - samples[k - 1].time > GAP_FACTOR * usualMs)
            gaps.push_back(static_cast<int>(k));
    }
    return gaps;
}

WallMs stoppedAt(const std::vector<ChartSample>& samples, WallMs now)
{
    // A camera that measures every few seconds is not "stopped" between two of its records.
    constexpr int64_t LEAST_OVERDUE_MS = 5000;
    if (samples.empty() || samples.back().time == 0)
        return 0;
    const WallMs newest = samples.back().time;
    // A usual spacing of 1000 gives max(3000, 5000) = 5000: with the newest sample at 10000 and
    // now at 16000, 6000 > 5000, so 10000 is returned.
    const int64_t limit = std::max(GAP_FACTOR * usualIntervalMs(samples), LEAST_OVERDUE_MS);
    return now - newest > limit ? newest : 0;
}

void ChartModel::RefillSeries(int32_t targetCount,
                              const std::vector<std::vector<ChartSample>>& samples)
{
    ResetSeries();
    m_recordTargets = std::clamp(targetCount, 0, MAX_TARGETS);
    if (m_recordTargets <= m_curTarget)
        m_curTarget = 0;
    for (int32_t i = 0; i < m_recordTargets && static_cast<size_t>(i) < samples.size(); ++i)
        for (const ChartSample& sample : samples[static_cast<size_t>(i)])
            AppendSample(i, sample);
}

void ChartModel::ResetSeries()
{
    // Swapping with an empty deque frees its blocks.
    for (History& history : m_series)
        History().swap(history);
}

bool ChartModel::ApplyMenuCommand(int command)
{
    switch (command) {
    case CHART_CMD_BEST:
        m_showBest = m_showBest ? 0 : 1;
        return true;
    case CHART_CMD_ZOOM_IN:
        if (m_zoom.load() < ZOOM_MAX)
            m_zoom.store(m_zoom.load() + 1);
        return true;
    case CHART_CMD_ZOOM_OUT:
        if (m_zoom.load() > ZOOM_MIN)
            m_zoom.store(m_zoom.load() - 1);
        return true;
    default:
        break;
    }
    // The menu was built from a snapshot; a record may have shrunk the target count since.
    const int target = command - CHART_CMD_TARGET;
    if (target < 0 || target >= m_recordTargets)
        return false;
    m_curTarget = target;
    return true;
}

void ChartModel::ApplyWheel(int delta)
{
    // A delta of any size moves exactly one step.
    const int32_t step = delta > 0 ? 1 : -1;
    m_zoom.store(std::clamp(m_zoom.load() + step, ZOOM_MIN, ZOOM_MAX));
}

PastAxes pastAxes(const ChartSample& sample, const ChartLimits& limits)
{
    const double x = std::fabs(static_cast<double>(sample.x));
    const double y = std::fabs(static_cast<double>(sample.y));
    // Uses the offsets in hundredths: x 300 and y 400 give 500, which exceeds a total of 450, so
    // both axes are flagged.
    const bool total = limits.total > 0 && std::hypot(x, y) > limits.total;
    return {total || (limits.x > 0 && x > limits.x), total || (limits.y > 0 && y > limits.y)};
}
