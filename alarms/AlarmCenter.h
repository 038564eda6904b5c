#pragma once

// Where the threads report what the alarm rules watch, and where the window reads the alarms.
// The record thread only hands over a record's numbers (a short lock around the rules); the
// changes then go to the log, to the history's queue and to the alarm program's queue, none of
// which it waits for. The run loop calls tick() for the silent camera.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <json/json.h>

#include "alarms/AlarmRules.h"

class AlarmCommand;
class History;

struct AlarmCenterOptions {
    AlarmSettings settings;
    std::vector<std::string> command; // --alarm-command split; empty: none
    std::string station;              // for the alarm program
    AlarmRules::Clock clock;          // empty: the local wall clock
};

class AlarmCenter final {
public:
    // Records never list more targets than this; a peer that lists more gets its first ones
    // watched.
    static constexpr size_t MAX_TARGETS = 256;

    // history may be null (no database): alarms are then shown and passed on, not kept.
    AlarmCenter(AlarmCenterOptions options, History* history);
    ~AlarmCenter();
    AlarmCenter(const AlarmCenter&) = delete;
    AlarmCenter& operator=(const AlarmCenter&) = delete;

    // Record thread: a measurement record ("trgsrc" 14) of camera.
    void measurement(const Json::Value& record, const std::string& camera);
    // Record thread: a heartbeat from camera.
    void heartbeat(const std::string& camera);
    // Record thread: an image was stored, or could not be written (reason).
    void imageStored(bool ok, const std::string& camera, const std::string& reason = {});
    // Run loop: records are expected from camera now (or no longer).
    void setRecordsExpected(bool expected, const std::string& camera);
    void tick(const std::string& camera);

    // Not on the record thread (reads the database). The limits of camera's targets from the
    // database, fitted to targetCount (kept by index); true when the count changed what was stored
    // (said in the log).
    bool loadLimits(const std::string& camera, size_t targetCount);
    // GUI thread: the operator's limits, applied at once and kept in the database.
    void setLimits(const std::string& camera, const std::vector<TargetLimits>& limits);
    void acknowledge(int64_t id, const std::string& camera);

    std::vector<TargetLimits> limits() const;
    std::vector<Alarm> alarms() const;
    bool targetAlarmed(int target) const;
    // Per target up to count: whether it has an active limit alarm.
    std::vector<bool> alarmedTargets(size_t count) const;
    // Counts each change, so a window redraws only when something happened.
    uint64_t generation() const { return m_generation.load(); }

private:
    void publish(const std::vector<AlarmChange>& changes, const std::string& camera);

    AlarmCenterOptions m_options;
    History* m_history;
    std::unique_ptr<AlarmCommand> m_command;
    mutable std::mutex m_mutex; // guards m_rules only; never held while publishing
    AlarmRules m_rules;
    std::atomic<uint64_t> m_generation{0};
};

// Set before the record thread starts and cleared after it stopped (null: no alarms).
extern std::atomic<AlarmCenter*> g_alarms;
