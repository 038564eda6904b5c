/*
 * Turns measurement records, heartbeats, image results and clock ticks into raised, cleared and
 * acknowledged alarms. Each target has a lost counter and three limit counters (x, y, total).
 * These need count bad samples in a row to raise and count good ones in a row to clear. Two
 * silence timers raise when no record, or no measurement, arrives in time while records are
 * expected. Kept alarms are capped, with active ones pushed out moving to an unlisted list where
 * they can still be cleared; every changing method returns its changes for the caller to publish.
 */
#include "alarms/AlarmRules.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

// Floors the milliseconds to a day so times before the epoch still get a non-negative time of day.
// With MS_PER_DAY as a day's milliseconds, -1 gives day -1 and 1969-12-31T23:59:59.999. There is
// no zone suffix.
std::string isoFromWallMs(WallMs instant)
{
    using namespace std::chrono;
    const int64_t day =
        instant >= 0 ? instant / MS_PER_DAY : (instant - MS_PER_DAY + 1) / MS_PER_DAY;
    const int64_t msOfDay = instant - day * MS_PER_DAY;
    const year_month_day date{sys_days{days{day}}};
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lld.%03lld",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<long long>(msOfDay / 3600000),
                  static_cast<long long>(msOfDay / 60000 % 60),
                  static_cast<long long>(msOfDay / 1000 % 60),
                  static_cast<long long>(msOfDay % 1000));
    return text;
}

AlarmRules::AlarmRules(Clock clock, AlarmSettings settings)
    : m_clock(std::move(clock)), m_settings(settings)
{
}

AlarmRules::AlarmRules(std::function<WallMs()> wall, AlarmSettings settings)
    : AlarmRules(steadyAsWall(std::move(wall)), settings)
{
}

Instant AlarmRules::now() const
{
    return m_clock ? m_clock() : instantNow();
}

// Listed alarms are searched first, then the unlisted ones, so any alarm still counted somewhere
// can be found by id.
Alarm* AlarmRules::find(int64_t id)
{
    for (Alarm& alarm : m_alarms)
        if (alarm.id == id)
            return &alarm;
    for (Alarm& alarm : m_unlisted)
        if (alarm.id == id)
            return &alarm;
    return nullptr;
}

bool AlarmRules::targetAlarmed(int target) const
{
    if (target < 0 || static_cast<size_t>(target) >= m_targets.size())
        return false;
    for (const Counter& counter : m_targets[static_cast<size_t>(target)].axes)
        if (counter.alarm)
            return true;
    return false;
}

void AlarmRules::keep(const Alarm& alarm)
{
    m_alarms.push_back(alarm);
    if (m_alarms.size() <= MAX_KEPT)
        return;
    // The oldest that no longer needs the operator, else the oldest at all. An active one
    // leaves for the unlisted ones: its counter still clears it, and it is counted there.
    auto leaving = std::find_if(m_alarms.begin(), m_alarms.end(), [](const Alarm& kept) {
        return !kept.active() || kept.acknowledged();
    });
    if (leaving == m_alarms.end())
        leaving = m_alarms.begin();
    // An acknowledged but still active alarm also moves to the unlisted list, so its counter can
    // still clear it.
    if (leaving->active())
        m_unlisted.push_back(std::move(*leaving));
    m_alarms.erase(leaving);
}

// Ids rise from m_nextId, and each alarm is stamped with the current camera and wall time. The
// returned change carries a copy; later updates reach the kept alarm only by id.
AlarmChange AlarmRules::raise(AlarmKind kind, int target, AlarmAxis axis, double value,
                              double limit, const std::string& detail)
{
    Alarm alarm;
    alarm.id = m_nextId++;
    alarm.camera = m_camera;
    alarm.kind = kind;
    alarm.target = target;
    alarm.axis = axis;
    alarm.valueMm = value;
    alarm.limitMm = limit;
    alarm.raisedAt = isoFromWallMs(now().wall);
    alarm.detail = detail;
    keep(alarm);
    return {AlarmChange::State::Raised, alarm, {}};
}

// An unknown id gives a default change. A note is appended to any existing detail with "; ",
// before the change copies the alarm.
AlarmChange AlarmRules::clear(int64_t id, const std::string& note)
{
    Alarm* alarm = find(id);
    if (!alarm)
        return {};
    alarm->clearedAt = isoFromWallMs(now().wall);
    if (!note.empty())
        alarm->detail = alarm->detail.empty() ? note : alarm->detail + "; " + note;
    AlarmChange change{AlarmChange::State::Cleared, *alarm, {}};
    // An unlisted alarm is gone once cleared: nobody can see it to acknowledge it.
    std::erase_if(m_unlisted, [id](const Alarm& unlisted) { return unlisted.id == id; });
    return change;
}

// past counts bad samples in a row, back counts good samples in a row while alarmed, and run
// counts every bad sample since the streak began (the value a Lost alarm reports). Example with
// count 3: three bad samples raise; three good ones clear and reset the counter; a bad sample in
// between sets back to 0 again.
void AlarmRules::step(Counter& counter, bool past, int count, AlarmKind kind, int target,
                      AlarmAxis axis, double value, double limit, std::vector<AlarmChange>& out)
{
    if (past) {
        counter.back = 0;
        ++counter.run;
        if (!counter.alarm && ++counter.past >= count) {
            out.push_back(
                raise(kind, target, axis, kind == AlarmKind::Lost ? counter.run : value, limit));
            counter.alarm = out.back().alarm.id;
        }
        return;
    }
    counter.past = 0;
    if (!counter.alarm) {
        counter.run = 0;
        return;
    }
    if (++counter.back >= count) {
        if (kind == AlarmKind::Lost)
            if (Alarm* alarm = find(counter.alarm))
                alarm->valueMm = static_cast<double>(counter.run);
        out.push_back(clear(counter.alarm));
        counter = {};
    }
}

std::vector<AlarmChange> AlarmRules::setCamera(const std::string& camera)
{
    std::vector<AlarmChange> out;
    if (camera == m_camera)
        return out;
    // Ids are collected first because clear() erases from m_unlisted, which must not change while
    // it is being walked.
    std::vector<int64_t> open;
    for (const Alarm& alarm : m_alarms)
        if (alarm.active())
            open.push_back(alarm.id);
    for (const Alarm& alarm : m_unlisted)
        open.push_back(alarm.id);
    for (const int64_t id : open)
        out.push_back(clear(id, CAMERA_LEFT));
    m_camera = camera;
    // Limits, counters, silences and the storage alarm all belong to the old camera and start
    // afresh.
    m_limits.clear();
    m_targets.clear();
    m_expected = false;
    m_life = {};
    m_measure = {};
    m_storage = 0;
    return out;
}

// Only targets whose limits changed have their three limit counters reset, clearing any open limit
// alarm; lost counters are kept. Targets never measured have no counters to reset.
std::vector<AlarmChange> AlarmRules::setLimits(std::vector<TargetLimits> limits)
{
    std::vector<AlarmChange> out;
    for (size_t t = 0; t < m_targets.size(); ++t) {
        const TargetLimits before = t < m_limits.size() ? m_limits[t] : TargetLimits{};
        const TargetLimits after = t < limits.size() ? limits[t] : TargetLimits{};
        if (before == after)
            continue;
        for (Counter& counter : m_targets[t].axes) {
            if (counter.alarm)
                out.push_back(clear(counter.alarm));
            counter = {};
        }
    }
    m_limits = std::move(limits);
    return out;
}

// Restarts the quiet time from now and clears that silence's alarm if one is open.
void AlarmRules::heard(Silence& silence, std::vector<AlarmChange>& out)
{
    silence.sinceSteady = now().steadyMs;
    if (silence.alarm) {
        out.push_back(clear(silence.alarm));
        silence.alarm = 0;
    }
}

// A limit of zero or less turns the timer off. An open alarm is not raised again until heard()
// clears it. Value and limit are in seconds: 12500 ms quiet against 10000 gives 12.5 past 10.
void AlarmRules::watch(Silence& silence, int64_t limitMs, AlarmKind kind,
                       std::vector<AlarmChange>& out)
{
    if (limitMs <= 0 || silence.alarm)
        return;
    const int64_t quietMs = now().steadyMs - silence.sinceSteady;
    if (quietMs < limitMs)
        return;
    out.push_back(raise(kind, -1, AlarmAxis::None, static_cast<double>(quietMs) / 1000.0,
                        static_cast<double>(limitMs) / 1000.0));
    silence.alarm = out.back().alarm.id;
}

std::vector<AlarmChange> AlarmRules::measurement(const std::vector<TargetSample>& targets)
{
    std::vector<AlarmChange> out;
    heard(m_life, out);
    heard(m_measure, out);
    // The target list only grows, so a shorter record leaves the later targets' counters as they
    // were.
    if (m_targets.size() < targets.size())
        m_targets.resize(targets.size());
    for (size_t t = 0; t < targets.size(); ++t) {
        const TargetSample& sample = targets[t];
        TargetState& state = m_targets[t];
        const int target = static_cast<int>(t);
        // A target counts as found only with Retcode 0 and finite coordinates.
        const bool found =
            sample.retcode == 0 && std::isfinite(sample.xMm) && std::isfinite(sample.yMm);
        step(state.lost, !found, m_settings.lostCount, AlarmKind::Lost, target, AlarmAxis::None, 0,
             m_settings.lostCount, out);
        // A lost target's numbers mean nothing: its limit counts stand still.
        if (!found || t >= m_limits.size())
            continue;
        const TargetLimits& limits = m_limits[t];
        // A count of zero or less means one sample past the limit raises at once.
        const int count = limits.count > 0 ? limits.count : 1;
        // Axis values are compared as magnitudes; the total is the distance, so x 3 and y 4 give
        // 5.
        const double values[3] = {std::fabs(sample.xMm), std::fabs(sample.yMm),
                                  std::hypot(sample.xMm, sample.yMm)};
        const std::optional<double>* bounds[3] = {&limits.x, &limits.y, &limits.total};
        const AlarmAxis axes[3] = {AlarmAxis::X, AlarmAxis::Y, AlarmAxis::Total};
        for (int a = 0; a < 3; ++a) {
            if (!bounds[a]->has_value())
                continue;
            // Only values strictly above the limit count as past it; a value equal to the limit is
            // in range.
            step(state.axes[a], values[a] > **bounds[a], count, AlarmKind::Limit, target, axes[a],
                 values[a], **bounds[a], out);
        }
    }
    return out;
}

// The first failure raises and keeps its reason; later failures add nothing until a success clears
// it.
std::vector<AlarmChange> AlarmRules::imageStored(bool ok, const std::string& reason)
{
    std::vector<AlarmChange> out;
    heard(m_life, out);
    if (ok && m_storage) {
        out.push_back(clear(m_storage));
        m_storage = 0;
    } else if (!ok && !m_storage) {
        out.push_back(raise(AlarmKind::Storage, -1, AlarmAxis::None, 0, 0, reason));
        m_storage = out.back().alarm.id;
    }
    return out;
}

std::vector<AlarmChange> AlarmRules::setRecordsExpected(bool expected)
{
    std::vector<AlarmChange> out;
    // Only the change from not expected to expected restarts the timers, so repeating true does
    // not postpone a silence alarm.
    if (expected && !m_expected) {
        // The silences count from now.
        m_life.sinceSteady = now().steadyMs;
        m_measure.sinceSteady = m_life.sinceSteady;
    }
    m_expected = expected;
    if (!expected) {
        for (Silence* silence : {&m_life, &m_measure}) {
            if (silence->alarm)
                out.push_back(clear(silence->alarm));
            silence->alarm = 0;
        }
    }
    return out;
}

std::vector<AlarmChange> AlarmRules::heartbeat()
{
    std::vector<AlarmChange> out;
    heard(m_life, out);
    return out;
}

std::vector<AlarmChange> AlarmRules::tick()
{
    std::vector<AlarmChange> out;
    // While records are not expected, no silence is raised.
    if (!m_expected)
        return out;
    watch(m_life, m_settings.silenceMs, AlarmKind::Silent, out);
    watch(m_measure, m_settings.noMeasurementMs, AlarmKind::NoMeasurement, out);
    return out;
}

std::vector<AlarmChange> AlarmRules::acknowledge(int64_t id)
{
    Alarm* alarm = find(id);
    // Cleared and unlisted alarms can still be acknowledged, but each only once.
    if (!alarm || alarm->acknowledged())
        return {};
    alarm->acknowledgedAt = isoFromWallMs(now().wall);
    return {{AlarmChange::State::Acknowledged, *alarm, {}}};
}
