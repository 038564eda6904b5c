#pragma once

// The station as a whole in the status bar: how many cameras are online, today's records of
// all of them, the storage, the history and the alarms, made from every camera's snapshot.
// No widgets, as the single camera's fields (StatusFields.h).

#include <string>
#include <vector>

#include "alarms/AlarmTypes.h"
#include "app/StatusFields.h"
#include "history/History.h"
#include "runtime/StationState.h"

struct CameraSummary {
    std::string name; // what the operator reads; the address when empty
    std::string address;
    StationSnapshot snapshot;
};

// The fields left to right: the alarms of every camera (the newest unacknowledged one named
// after its camera), the cameras online ("相机在线 2/3", red while one is offline, the offline
// ones in the hover text), the records (the newest, today's of all cameras, the record
// connections), the storage of the folder with the least space left (or a failed one) and,
// with a history, its field.
std::vector<StatusField> stationSummaryFields(const std::vector<CameraSummary>& cameras,
                                              const std::vector<Alarm>& alarms,
                                              const AlarmNotes& notes, const HistoryStatus* history,
                                              const std::string& journalPath);
