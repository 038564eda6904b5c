#include "alarms/AlarmRules.h"

#include <chrono>
#include <cmath>
#include <cstdio>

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
    : m_clock(clock ? std::move(clock) : Clock(wallNowMs)), m_settings(settings)
{
}

Alarm* AlarmRules::find(int64_t id)
{
    for (Alarm& alarm : m_alarms)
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

AlarmChange AlarmRules::raise(AlarmKind kind, int target, AlarmAxis axis, double value,
                              double limit, const std::string& detail)
{
    Alarm alarm;
    alarm.id = m_nextId++;
    alarm.kind = kind;
    alarm.target = target;
    alarm.axis = axis;
    alarm.valueMm = value;
    alarm.limitMm = limit;
    alarm.raisedAt = isoFromWallMs(m_clock());
    alarm.detail = detail;
    m_alarms.push_back(alarm);
    // An active alarm is never dropped: its counter still refers to it.
    while (m_alarms.size() > MAX_KEPT && !m_alarms.front().active())
        m_alarms.pop_front();
    return {AlarmChange::State::Raised, alarm, {}};
}

AlarmChange AlarmRules::clear(int64_t id)
{
    Alarm* alarm = find(id);
    if (!alarm)
        return {};
    alarm->clearedAt = isoFromWallMs(m_clock());
    return {AlarmChange::State::Cleared, *alarm, {}};
}

void AlarmRules::step(Counter& counter, bool past, int count, AlarmKind kind, int target,
                      AlarmAxis axis, double value, double limit, std::vector<AlarmChange>& out)
{
    if (past) {
        counter.back = 0;
        if (!counter.alarm && ++counter.past >= count) {
            out.push_back(raise(kind, target, axis, value, limit));
            counter.alarm = out.back().alarm.id;
        }
        return;
    }
    counter.past = 0;
    if (counter.alarm && ++counter.back >= count) {
        out.push_back(clear(counter.alarm));
        counter = {};
    }
}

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

std::vector<AlarmChange> AlarmRules::measurement(const std::vector<TargetSample>& targets)
{
    std::vector<AlarmChange> out;
    m_lastRecord = m_clock();
    if (m_silent) {
        out.push_back(clear(m_silent));
        m_silent = 0;
    }
    if (m_targets.size() < targets.size())
        m_targets.resize(targets.size());
    for (size_t t = 0; t < targets.size(); ++t) {
        const TargetSample& sample = targets[t];
        TargetState& state = m_targets[t];
        const int target = static_cast<int>(t);
        const bool found =
            sample.retcode == 0 && std::isfinite(sample.xMm) && std::isfinite(sample.yMm);
        step(state.lost, !found, m_settings.lostCount, AlarmKind::Lost, target, AlarmAxis::None,
             sample.retcode, 0, out);
        // A lost target's numbers mean nothing: its limit counts stand still.
        if (!found || t >= m_limits.size())
            continue;
        const TargetLimits& limits = m_limits[t];
        const int count = limits.count > 0 ? limits.count : 1;
        const double values[3] = {std::fabs(sample.xMm), std::fabs(sample.yMm),
                                  std::hypot(sample.xMm, sample.yMm)};
        const std::optional<double>* bounds[3] = {&limits.x, &limits.y, &limits.total};
        const AlarmAxis axes[3] = {AlarmAxis::X, AlarmAxis::Y, AlarmAxis::Total};
        for (int a = 0; a < 3; ++a) {
            if (!bounds[a]->has_value())
                continue;
            step(state.axes[a], values[a] > **bounds[a], count, AlarmKind::Limit, target, axes[a],
                 values[a], **bounds[a], out);
        }
    }
    return out;
}

std::vector<AlarmChange> AlarmRules::imageStored(bool ok, const std::string& reason)
{
    std::vector<AlarmChange> out;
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
    if (expected && !m_expected)
        m_lastRecord = m_clock(); // the silence counts from now
    m_expected = expected;
    if (!expected && m_silent) {
        out.push_back(clear(m_silent));
        m_silent = 0;
    }
    return out;
}

std::vector<AlarmChange> AlarmRules::heartbeat()
{
    std::vector<AlarmChange> out;
    m_lastRecord = m_clock();
    if (m_silent) {
        out.push_back(clear(m_silent));
        m_silent = 0;
    }
    return out;
}

std::vector<AlarmChange> AlarmRules::tick()
{
    std::vector<AlarmChange> out;
    if (!m_expected || m_silent)
        return out;
    const WallMs silence = m_clock() - m_lastRecord;
    if (silence >= m_settings.silenceMs) {
        out.push_back(raise(AlarmKind::Silent, -1, AlarmAxis::None,
                            static_cast<double>(silence) / 1000.0,
                            static_cast<double>(m_settings.silenceMs) / 1000.0));
        m_silent = out.back().alarm.id;
    }
    return out;
}

std::vector<AlarmChange> AlarmRules::acknowledge(int64_t id)
{
    Alarm* alarm = find(id);
    if (!alarm || alarm->acknowledged())
        return {};
    alarm->acknowledgedAt = isoFromWallMs(m_clock());
    return {{AlarmChange::State::Acknowledged, *alarm, {}}};
}
