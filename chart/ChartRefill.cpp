/*
 * Refills the chart after a restart from the camera's latest journal samples, and only when the
 * journal's latest record has the configured number of targets. It bails out with 0 before
 * touching the model when no targets are configured, the file is absent, or the journal cannot be
 * opened or read. Each stored sample gets the same conversion as a live one: coordinates to
 * hundredths, and the time parsed after the ISO 'T' becomes a space. The lock is held only while
 * the model's series are replaced, not during the file read.
 */
#include "chart/ChartRefill.h"

#include <filesystem>
#include <vector>

#include "chart/ChartModel.h"
#include "history/SqliteJournal.h"
#include "runtime/HLock.h"
#include "runtime/HLog.h"
#include "runtime/WallTime.h"

int refillChartFromJournal(ChartModel& model, HLock& lock, const std::string& journalPath,
                           const std::string& camera, int32_t currentTargets)
{
    std::error_code missing;
    // The error_code overload of exists does not throw; a path that cannot be checked counts as
    // absent.
    if (currentTargets <= 0 || !std::filesystem::exists(journalPath, missing))
        return 0;
    SqliteJournal journal(journalPath);
    if (!journal.open())
        return 0;
    int storedTargets = 0;
    std::vector<std::vector<StoredSample>> stored;
    if (!journal.latestSamples(camera, ChartModel::HISTORY_LENGTH, ChartModel::OFFSET_LIMIT_MM,
                               storedTargets, stored))
        return 0;
    // A stored count of 0 means nothing was stored and returns quietly; only a different positive
    // count is logged.
    if (storedTargets != currentTargets) {
        if (storedTargets > 0)
            LOGF(LOG_MSG, "chart not refilled: %d targets stored, %d configured\n", storedTargets,
                 currentTargets);
        return 0;
    }
    // The same conversion a live record's samples get.
    std::vector<std::vector<ChartSample>> samples(stored.size());
    int count = 0;
    for (size_t i = 0; i < stored.size(); ++i) {
        samples[i].reserve(stored[i].size());
        for (const StoredSample& s : stored[i]) {
            ChartSample sample;
            sample.x = toHundredths(static_cast<float>(s.x));
            sample.y = toHundredths(static_cast<float>(s.y));
            sample.bestX = toHundredths(static_cast<float>(s.bestX));
            sample.bestY = toHundredths(static_cast<float>(s.bestY));
            // Stored as ISO 8601; the chart reads the camera's own form with a space.
            std::string time = s.measuredAt;
            // Position 10 follows the ten-character date, so "YYYY-MM-DDThh:mm:ss" becomes
            // "YYYY-MM-DD hh:mm:ss".
            if (time.size() > 10 && time[10] == 'T')
                time[10] = ' ';
            // A time that does not parse leaves the sample at time 0 rather than dropping it.
            sample.time = parseRecordTime(time.c_str()).value_or(0);
            samples[i].push_back(sample);
            ++count;
        }
    }
    HLockGuard guard(lock);
    model.RefillSeries(currentTargets, samples);
    LOGF(LOG_MSG, "chart refilled with %d stored samples of %d targets\n", count, currentTargets);
    return count;
}
