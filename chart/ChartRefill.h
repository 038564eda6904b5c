#pragma once

// The chart after a restart: filled from the station's journal with the camera's latest
// samples, so the curve goes on where it stopped instead of starting empty.

#include <cstdint>
#include <string>

class ChartModel;
class HLock;

// Reads the latest samples (up to HISTORY_LENGTH per target) of camera from the journal file
// and, when its latest stored record has currentTargets targets, refills the model under lock.
// Returns the number of samples put in (0: nothing stored, another target count, or a journal
// that cannot be read, which is logged).
int refillChartFromJournal(ChartModel& model, HLock& lock, const std::string& journalPath,
                           const std::string& camera, int32_t currentTargets);
