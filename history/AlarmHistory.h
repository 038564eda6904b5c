#pragma once

// The alarms the journal keeps, read back for the alarm list: newest first, in a time range,
// never more than a limit, so a long-kept table cannot stall the window that asks.

#include <string>
#include <vector>

#include "history/HistoryRows.h"

struct AlarmHistoryQuery {
    std::string from;   // ISO 8601: raised at or after (empty: no lower bound)
    std::string before; // ISO 8601: raised before (empty: no upper bound)
    int limit = 500;
};

struct AlarmHistory {
    std::vector<AlarmRow> rows; // newest first
    bool more = false;          // the range holds more than the limit
    std::string error;          // empty when read (a missing journal holds no alarms)
};

// Opens the journal read-only; waits at most a moment for a writer.
AlarmHistory readAlarmHistory(const std::string& journalPath, const AlarmHistoryQuery& query);
