#pragma once

// The texts of the status bar, made from a snapshot of the station state: one entry per field,
// each with its line, its details for the hover text and how loud it is. Kept apart from the
// widget so every state's wording can be checked without drawing.

#include <string>
#include <vector>

#include "alarms/AlarmTypes.h"
#include "history/History.h"
#include "runtime/StationState.h"

enum class StatusLevel { Normal, Warning, Failure };

struct StatusField {
    std::string name; // the widget's object name
    std::string text;
    std::string details;
    StatusLevel level = StatusLevel::Normal;
    bool visible = true;
    // Never shortened when the bar is too narrow: the state an operator must always see.
    bool whole = false;
    // What the field shows when its whole text does not fit: the state alone, never just the
    // field's name (empty: the whole text or nothing).
    std::string brief = {};
};

// How long a failed camera command stays in the bar.
inline constexpr WallMs COMMAND_FAILURE_SHOWN_MS = 10'000;
// Free space below either limit is shown as a warning.
inline constexpr uint64_t LOW_SPACE_BYTES = 1ull << 30;
inline constexpr int LOW_SPACE_PERCENT = 5;

// "12.3 GiB", "512 MiB", "800 KiB".
std::string byteText(uint64_t bytes);

// The fields left to right: camera, video, records, storage, last command.
std::vector<StatusField> statusFields(const StationSnapshot& state, const std::string& cameraIp);

// The measurement history's field: journal kept or not (and why), rows waiting or dropped, and
// the server's replication state when there is one.
StatusField historyField(const HistoryStatus& status, const std::string& journalPath);

// One alarm as the operator reads it: "超限 靶标2 total 31.25/30.00 mm", "相机无数据".
std::string alarmText(const Alarm& alarm);

// The alarm field: red with the newest active unacknowledged alarm and how many are
// unacknowledged; amber with "已恢复 待确认" when the unacknowledged ones have all cleared, or
// while acknowledged alarms are still active; plain "无报警" otherwise. Limits that could not be
// read and a failing alarm program are added and make it at least amber. A click opens the list.
StatusField alarmField(const std::vector<Alarm>& alarms, const AlarmNotes& notes = {});

// Order of importance of the fields by name, the most important lowest: alarm, camera, video,
// last command, records, history, storage.
int statusPriority(const std::string& name);

// How much of a field the bar shows.
enum class FieldFit { Whole, Brief, Hidden };
// A field's widths in pixels (brief 0: it has none) and whether it is amber or red.
struct FieldSpace {
    int whole = 0;
    int brief = 0;
    bool loud = false;
};
// Fits fields, given most important first, into `available` pixels: the least important give
// way first, quiet ones down to nothing, loud ones never below their brief text.
std::vector<FieldFit> fitFields(const std::vector<FieldSpace>& byPriority, int available);
