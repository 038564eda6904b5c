#pragma once

// The alarm rules: fed with every measurement record's targets, every image outcome and the
// state of the record link, they raise and clear alarms and keep the list of this run's alarms.
// Not thread-safe (AlarmCenter locks around it); every instant comes from one replaceable
// clock, so tests stand at any time.

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "alarms/AlarmTypes.h"
#include "runtime/WallTime.h"

class AlarmRules final {
public:
    using Clock = std::function<WallMs()>;
    // Older alarms leave the list (the database keeps them all).
    static constexpr size_t MAX_KEPT = 1000;

    // An empty clock means the local wall clock.
    explicit AlarmRules(Clock clock = {}, AlarmSettings settings = {});

    // Limits by target index. A change of a target's limits starts its counts afresh; an alarm
    // whose limit is gone clears.
    std::vector<AlarmChange> setLimits(std::vector<TargetLimits> limits);
    const std::vector<TargetLimits>& limits() const { return m_limits; }
    const AlarmSettings& settings() const { return m_settings; }

    // One measurement record, its targets in order.
    std::vector<AlarmChange> measurement(const std::vector<TargetSample>& targets);
    // An image of a record was stored (ok) or could not be written.
    std::vector<AlarmChange> imageStored(bool ok, const std::string& reason = {});
    // Whether records are expected now (the record link is wanted); while not, the camera is
    // never silent.
    std::vector<AlarmChange> setRecordsExpected(bool expected);
    // A heartbeat on the record link: the camera is alive though it measures nothing now.
    std::vector<AlarmChange> heartbeat();
    // Called periodically: raises the silent-camera alarm.
    std::vector<AlarmChange> tick();
    // The operator acknowledged the alarm; empty when there is no such unacknowledged alarm.
    std::vector<AlarmChange> acknowledge(int64_t id);

    // This run's alarms, oldest first.
    const std::deque<Alarm>& alarms() const { return m_alarms; }
    // Whether target has an active limit alarm.
    bool targetAlarmed(int target) const;

private:
    struct Counter {
        int past = 0;      // consecutive measurements past the limit
        int back = 0;      // consecutive measurements within it while raised
        int64_t alarm = 0; // the active alarm's id, 0: none
    };
    struct TargetState {
        Counter axes[3]; // x, y, total
        Counter lost;
    };

    Alarm* find(int64_t id);
    AlarmChange raise(AlarmKind kind, int target, AlarmAxis axis, double value, double limit,
                      const std::string& detail = {});
    AlarmChange clear(int64_t id);
    void step(Counter& counter, bool past, int count, AlarmKind kind, int target, AlarmAxis axis,
              double value, double limit, std::vector<AlarmChange>& out);

    Clock m_clock;
    AlarmSettings m_settings;
    std::vector<TargetLimits> m_limits;
    std::vector<TargetState> m_targets;
    std::deque<Alarm> m_alarms;
    int64_t m_nextId = 1;

    bool m_expected = false;
    WallMs m_lastRecord = 0; // or when records became expected
    int64_t m_silent = 0;
    int64_t m_storage = 0;
};

// Local ISO 8601 with milliseconds ("2026-12-15T12:40:11.000") of a wall instant.
std::string isoFromWallMs(WallMs instant);
