#pragma once

// The alarm rules: fed with every measurement record's targets, every image outcome and the
// state of the record link, they raise and clear alarms and keep the list of this run's alarms.
// Not thread-safe (AlarmCenter locks around it); every instant comes from one replaceable
// clock, so tests stand at any time. Silences are measured on its steady reading; its wall
// reading only stamps the alarms.

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "alarms/AlarmTypes.h"
#include "platform/UiText.h"
#include "runtime/WallTime.h"

class AlarmRules final {
public:
    using Clock = InstantClock;
    // The kept list's bound (the database keeps every alarm).
    static constexpr size_t MAX_KEPT = 1000;
    // The detail of an alarm closed because the rules moved on to another camera.
    static constexpr const char* CAMERA_LEFT = UI_TEXT_NOOP("AlarmDetail", "相机已更换");

    // An empty clock means instantNow.
    explicit AlarmRules(Clock clock = {}, AlarmSettings settings = {});
    // A wall-only clock that also serves as the steady one (steadyAsWall).
    explicit AlarmRules(std::function<WallMs()> wall, AlarmSettings settings = {});

    // The camera whose records the rules watch. Another one than before: the open alarms of
    // the one left are cleared with the detail CAMERA_LEFT, and counts, silences and limits
    // start afresh (its limits are the new camera's to load).
    std::vector<AlarmChange> setCamera(const std::string& camera);
    const std::string& camera() const { return m_camera; }

    // Limits by target index. A change of a target's limits starts its counts afresh; an alarm
    // whose limit is gone clears.
    std::vector<AlarmChange> setLimits(std::vector<TargetLimits> limits);
    const std::vector<TargetLimits>& limits() const { return m_limits; }
    const AlarmSettings& settings() const { return m_settings; }

    // One measurement record, its targets in order.
    std::vector<AlarmChange> measurement(const std::vector<TargetSample>& targets);
    // An image of a record was stored (ok) or could not be written. A record came: the camera
    // lives.
    std::vector<AlarmChange> imageStored(bool ok, const std::string& reason = {});
    // Whether records are expected now (the record link is wanted); while not, the camera is
    // never silent.
    std::vector<AlarmChange> setRecordsExpected(bool expected);
    // A heartbeat on the record link: the camera is alive though it may measure nothing.
    std::vector<AlarmChange> heartbeat();
    // Called periodically: raises the silent-camera and no-measurement alarms.
    std::vector<AlarmChange> tick();
    // The operator acknowledged the alarm; empty when there is no such unacknowledged alarm.
    std::vector<AlarmChange> acknowledge(int64_t id);

    // This run's alarms, oldest first, at most MAX_KEPT: past the bound the oldest cleared or
    // acknowledged one leaves first, then the oldest active one.
    const std::deque<Alarm>& alarms() const { return m_alarms; }
    // Active alarms that left the list for its bound; still cleared (and published) in time.
    size_t unlisted() const { return m_unlisted.size(); }
    // Whether target has an active limit alarm.
    bool targetAlarmed(int target) const;

private:
    struct Counter {
        int past = 0;      // consecutive measurements past the limit
        int back = 0;      // consecutive measurements within it while raised
        int64_t run = 0;   // measurements past it since the run began (lost: records lost)
        int64_t alarm = 0; // the active alarm's id, 0: none
    };
    struct TargetState {
        Counter axes[3]; // x, y, total
        Counter lost;
    };
    // An alarm raised by a silence, with when it began.
    struct Silence {
        int64_t sinceSteady = 0; // last sign (or measurement), or when records became expected
        int64_t alarm = 0;
    };

    Instant now() const;
    Alarm* find(int64_t id);
    AlarmChange raise(AlarmKind kind, int target, AlarmAxis axis, double value, double limit,
                      const std::string& detail = {});
    AlarmChange clear(int64_t id, const std::string& note = {});
    void keep(const Alarm& alarm);
    void step(Counter& counter, bool past, int count, AlarmKind kind, int target, AlarmAxis axis,
              double value, double limit, std::vector<AlarmChange>& out);
    void heard(Silence& silence, std::vector<AlarmChange>& out);
    void watch(Silence& silence, int64_t limitMs, AlarmKind kind, std::vector<AlarmChange>& out);

    Clock m_clock;
    AlarmSettings m_settings;
    std::string m_camera;
    std::vector<TargetLimits> m_limits;
    std::vector<TargetState> m_targets;
    std::deque<Alarm> m_alarms;
    std::vector<Alarm> m_unlisted; // active only
    int64_t m_nextId = 1;

    bool m_expected = false;
    Silence m_life;    // a record or a heartbeat
    Silence m_measure; // a "trgsrc" 14 record
    int64_t m_storage = 0;
};

// Local ISO 8601 with milliseconds ("2026-12-15T12:40:11.000") of a wall instant.
std::string isoFromWallMs(WallMs instant);
