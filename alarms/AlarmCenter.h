#pragma once

// Where the threads report what the alarm rules watch, and where the window reads the alarms.
// The record thread only hands over a record's numbers (a short lock around the rules); the
// changes then go to the log, to the history's queue and to the alarm program's queue, none of
// which it waits for. The run loop calls tick() for the silent camera.
//
// Changes are published in the order the rules made them: they join one queue under the rules'
// lock, and one thread at a time (whichever finds nobody else delivering) empties it, without
// that lock. So the journal's row of an alarm and the alarm program hear "raised" before
// "cleared" even when two threads change alarms at once.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "alarms/AlarmRules.h"

class AlarmCommand;
class History;

struct AlarmCenterOptions {
    AlarmSettings settings;
    std::vector<std::string> command; // --alarm-command split; empty: none
    std::string station;              // for the alarm program
    AlarmRules::Clock clock;          // empty: instantNow
};

class AlarmCenter final {
public:
    // Records never list more targets than this; a peer that lists more gets its first ones
    // watched.
    static constexpr size_t MAX_TARGETS = 256;
    // Limits that could not be read are read again after a wait that doubles from the first
    // to the longest.
    static constexpr int LIMITS_RETRY_FIRST_MS = 250;
    static constexpr int LIMITS_RETRY_LONGEST_MS = 5000;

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

    // Run loop, at the start of a cycle with camera (not on the record thread: it reads the
    // database). Another camera than before is taken on (AlarmRules::setCamera); then the
    // limits of camera's targets are read from the database, fitted to targetCount (kept by
    // index). Limits that cannot be read are read again in the background, the rules keeping
    // the last ones they had meanwhile (logged; notes().limitsPending). True when the count
    // changed what was stored (said in the log).
    bool loadLimits(const std::string& camera, size_t targetCount);
    // GUI thread: the operator's limits, applied at once and kept in the database.
    void setLimits(const std::string& camera, const std::vector<TargetLimits>& limits);
    void acknowledge(int64_t id, const std::string& camera);

    std::vector<TargetLimits> limits() const;
    std::vector<Alarm> alarms() const;
    AlarmNotes notes() const;
    bool targetAlarmed(int target) const;
    // Per target up to count: whether it has an active limit alarm.
    std::vector<bool> alarmedTargets(size_t count) const;
    // Counts each change, so a window redraws only when something happened.
    uint64_t generation() const { return m_generation.load(); }

private:
    // A reading of the limits that failed and is tried again.
    struct PendingLimits {
        std::string camera;
        size_t targetCount = 0;
        uint64_t epoch = 0; // m_limitsEpoch when it failed
        int attempts = 0;
    };

    // Runs a change of the rules under the lock, queues what it changed, then delivers.
    template <class Change> void change(Change&& apply);
    void deliver();
    void publish(const AlarmChange& change);
    // Reads camera's limits from the database: false when they could not be read.
    bool readLimits(const std::string& camera, size_t targetCount,
                    std::vector<TargetLimits>& limits, bool& changed) const;
    void retryLimits();

    AlarmCenterOptions m_options;
    History* m_history;
    std::unique_ptr<AlarmCommand> m_command;
    mutable std::mutex m_mutex; // guards the members below; never held while publishing
    AlarmRules m_rules;
    std::deque<AlarmChange> m_outbox; // made, not yet published
    bool m_delivering = false;
    uint64_t m_limitsEpoch = 0; // counts each setting of the limits
    std::optional<PendingLimits> m_pendingLimits;
    bool m_stopping = false;
    std::condition_variable m_wake; // the retry thread's
    std::thread m_retry;            // started at the first failed reading
    std::atomic<uint64_t> m_generation{0};
};

// Each camera has its own (CameraContext::alarms), set before its record thread starts and
// cleared after it stopped (null: no alarms); this is the first camera's.
extern std::atomic<AlarmCenter*>& g_alarms;
