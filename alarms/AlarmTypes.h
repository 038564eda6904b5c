#pragma once

// What an alarm is, as the rules raise it and everything downstream (history, status bar, list
// window, alarm program) keeps or shows it. No widgets, no threads.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class AlarmKind { Limit, Lost, Silent, NoMeasurement, Storage };
enum class AlarmAxis { None, X, Y, Total };

// "limit", "lost", "silent", "no_measurement", "storage" and "x", "y", "total", "": the texts of
// the database and of the alarm program's environment.
const char* alarmKindName(AlarmKind kind);
const char* alarmAxisName(AlarmAxis axis);
// The operator's words for a kind (超限, 靶标丢失, 相机无数据, 无测量数据, 存储失败).
const char* alarmKindCaption(AlarmKind kind);
// What an alarm's value and limit count: "mm" (limit), "records" (lost), "s" (silent, no
// measurement), "" (storage: none).
const char* alarmUnit(AlarmKind kind);

// One target's limits in millimetres; an empty one is not watched.
struct TargetLimits {
    std::optional<double> x;     // |x|
    std::optional<double> y;     // |y|
    std::optional<double> total; // sqrt(x² + y²)
    int count = 3;               // consecutive measurements past a limit before it is raised

    bool operator==(const TargetLimits&) const = default;
};

// The station-wide settings of the rules.
struct AlarmSettings {
    int lostCount = 10;          // consecutive records with "Retcode" not 0
    int64_t silenceMs = 60000;   // no sign of life (record or heartbeat) while records are expected
    int64_t noMeasurementMs = 0; // no "trgsrc" 14 record while records are expected; 0: off
};

// An alarm and what became of it. raisedAt, clearedAt and acknowledgedAt are local ISO 8601
// times with milliseconds (empty: not yet).
struct Alarm {
    int64_t id = 0; // unique within this run of the client
    std::string camera;
    AlarmKind kind = AlarmKind::Limit;
    int target = -1; // -1: the station as a whole (silent camera, storage)
    AlarmAxis axis = AlarmAxis::None;
    // In alarmUnit(kind): the value that raised it (limit), the records lost (lost: counted on
    // to the clear), the seconds without a sign of life or a measurement.
    double valueMm = 0;
    double limitMm = 0;
    std::string raisedAt;
    std::string clearedAt;
    std::string acknowledgedAt;
    // storage: the failure; an alarm closed because its camera was left: why; otherwise empty
    std::string detail;

    bool active() const { return clearedAt.empty(); }
    bool acknowledged() const { return !acknowledgedAt.empty(); }
};

// A change the rules made: an alarm raised or cleared (the alarm as it is after the change).
struct AlarmChange {
    enum class State { Raised, Cleared, Acknowledged };
    State state = State::Raised;
    Alarm alarm;
    // The "time" of the record that made the change, as the camera sent it (empty when the
    // change did not come with a record).
    std::string recordTime;
};
const char* alarmStateName(AlarmChange::State state);

// What the alarm field tells beside the alarms themselves.
struct AlarmNotes {
    // The limits could not be read from the journal: the rules run on the last ones they had
    // and the reading is retried.
    bool limitsPending = false;
    std::string commandFailure; // the alarm program's last run failed: how (empty: it did not)
    size_t unlisted = 0;        // active alarms beyond the kept list's bound
};

// One target of a measurement record as the rules read it.
struct TargetSample {
    int32_t retcode = 0;
    double xMm = 0;
    double yMm = 0;
};

// Limits kept by index when the camera's target count changes: the first count of them stay,
// new targets get none. True when anything was dropped or added.
bool fitLimitsToCount(std::vector<TargetLimits>& limits, size_t count);
