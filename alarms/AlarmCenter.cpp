#include "alarms/AlarmCenter.h"

#include <algorithm>
#include <cmath>

#include "alarms/AlarmCommand.h"
#include "history/History.h"
#include "runtime/HLog.h"
#include "runtime/JsonAccess.h"

std::atomic<AlarmCenter*> g_alarms{nullptr};

namespace {

double orNull(const std::optional<double>& value)
{
    return value ? *value : NO_VALUE;
}

std::optional<double> fromNull(double value)
{
    return hasValue(value) ? std::optional<double>(value) : std::nullopt;
}

AlarmRow rowOf(const Alarm& alarm, const std::string& camera)
{
    AlarmRow row;
    row.camera = camera;
    row.raisedAt = alarm.raisedAt;
    row.clearedAt = alarm.clearedAt;
    row.acknowledgedAt = alarm.acknowledgedAt;
    row.kind = alarmKindName(alarm.kind);
    row.target = alarm.target;
    row.axis = alarmAxisName(alarm.axis);
    // Millimetres only: a lost target's "Retcode" and a silence in seconds are not.
    if (alarm.kind == AlarmKind::Limit) {
        row.valueMm = alarm.valueMm;
        row.limitMm = alarm.limitMm;
    }
    row.detail = alarm.detail;
    return row;
}

} // namespace

AlarmCenter::AlarmCenter(AlarmCenterOptions options, History* history)
    : m_options(std::move(options)), m_history(history),
      m_rules(m_options.clock, m_options.settings)
{
    if (!m_options.command.empty()) {
        m_command = std::make_unique<AlarmCommand>(
            AlarmCommandOptions{m_options.command, {}, m_options.station, 10000, 256});
        m_command->start();
    }
}

AlarmCenter::~AlarmCenter()
{
    if (m_command)
        m_command->stop();
}

void AlarmCenter::publish(const std::vector<AlarmChange>& changes, const std::string& camera)
{
    for (const AlarmChange& change : changes) {
        const Alarm& alarm = change.alarm;
        const char* kind = alarmKindName(alarm.kind);
        const char* axis = alarmAxisName(alarm.axis);
        switch (change.state) {
        case AlarmChange::State::Raised:
            if (alarm.kind == AlarmKind::Limit)
                LOGF(LOG_WRN, "alarm raised: target %d %s %.3f mm past the limit %.3f mm\n",
                     alarm.target, axis, alarm.valueMm, alarm.limitMm);
            else if (alarm.kind == AlarmKind::Lost)
                LOGF(LOG_WRN, "alarm raised: target %d lost\n", alarm.target);
            else if (alarm.kind == AlarmKind::Silent)
                LOGF(LOG_WRN, "alarm raised: no record from the camera for %.0f s\n",
                     alarm.valueMm);
            else
                LOGF(LOG_WRN, "alarm raised: storage failing: %s\n", alarm.detail.c_str());
            break;
        case AlarmChange::State::Cleared:
            LOGF(LOG_MSG, "alarm cleared: %s target %d %s\n", kind, alarm.target, axis);
            break;
        case AlarmChange::State::Acknowledged:
            LOGF(LOG_MSG, "alarm acknowledged: %s target %d %s\n", kind, alarm.target, axis);
            break;
        }
        if (m_history)
            m_history->addAlarm(rowOf(alarm, camera));
        if (m_command)
            m_command->submit(change, camera);
    }
    if (!changes.empty())
        ++m_generation;
}

void AlarmCenter::measurement(const Json::Value& record, const std::string& camera)
{
    const Json::Value& targets = jsonField(record, "targets");
    if (!targets.isArray())
        return;
    const size_t count = std::min<size_t>(targets.size(), MAX_TARGETS);
    std::vector<TargetSample> samples(count);
    for (size_t i = 0; i < count; ++i) {
        const Json::Value& entry = targets[static_cast<Json::ArrayIndex>(i)];
        const Json::Value& offset = jsonField(entry, "offset");
        samples[i].retcode = jsonInt(jsonField(entry, "Retcode"));
        samples[i].xMm = jsonDouble(jsonField(offset, "x"));
        samples[i].yMm = jsonDouble(jsonField(offset, "y"));
    }
    std::vector<AlarmChange> changes;
    {
        std::lock_guard hold(m_mutex);
        changes = m_rules.measurement(samples);
    }
    if (changes.empty())
        return;
    const Json::Value& time = jsonField(record, "time");
    for (AlarmChange& change : changes)
        change.recordTime = time.isString() ? time.asString() : std::string();
    publish(changes, camera);
}

void AlarmCenter::imageStored(bool ok, const std::string& camera, const std::string& reason)
{
    std::vector<AlarmChange> changes;
    {
        std::lock_guard hold(m_mutex);
        changes = m_rules.imageStored(ok, reason);
    }
    publish(changes, camera);
}

void AlarmCenter::heartbeat(const std::string& camera)
{
    std::vector<AlarmChange> changes;
    {
        std::lock_guard hold(m_mutex);
        changes = m_rules.heartbeat();
    }
    publish(changes, camera);
}

void AlarmCenter::setRecordsExpected(bool expected, const std::string& camera)
{
    std::vector<AlarmChange> changes;
    {
        std::lock_guard hold(m_mutex);
        changes = m_rules.setRecordsExpected(expected);
    }
    publish(changes, camera);
}

void AlarmCenter::tick(const std::string& camera)
{
    std::vector<AlarmChange> changes;
    {
        std::lock_guard hold(m_mutex);
        changes = m_rules.tick();
    }
    publish(changes, camera);
}

bool AlarmCenter::loadLimits(const std::string& camera, size_t targetCount)
{
    std::vector<LimitRow> rows;
    if (m_history)
        m_history->loadLimits(camera, rows);
    std::vector<TargetLimits> limits;
    size_t stored = 0;
    for (const LimitRow& row : rows) {
        if (row.target < 0 || static_cast<size_t>(row.target) >= MAX_TARGETS)
            continue;
        if (limits.size() <= static_cast<size_t>(row.target))
            limits.resize(static_cast<size_t>(row.target) + 1);
        TargetLimits& limit = limits[static_cast<size_t>(row.target)];
        limit.x = fromNull(row.xMm);
        limit.y = fromNull(row.yMm);
        limit.total = fromNull(row.totalMm);
        limit.count = row.count > 0 ? row.count : 3;
        if (limit.x || limit.y || limit.total)
            stored = static_cast<size_t>(row.target) + 1;
    }
    limits.resize(stored);
    const bool changed = stored > targetCount;
    fitLimitsToCount(limits, targetCount);
    if (changed)
        LOGF(LOG_WRN,
             "alarm limits: the camera measures %zu targets, limits were set for %zu; "
             "kept by index\n",
             targetCount, stored);
    std::vector<AlarmChange> changes;
    {
        std::lock_guard hold(m_mutex);
        changes = m_rules.setLimits(std::move(limits));
    }
    publish(changes, camera);
    ++m_generation;
    return changed;
}

void AlarmCenter::setLimits(const std::string& camera, const std::vector<TargetLimits>& limits)
{
    const std::string now = isoFromWallMs(m_options.clock ? m_options.clock() : wallNowMs());
    std::vector<AlarmChange> changes;
    std::vector<TargetLimits> before;
    {
        std::lock_guard hold(m_mutex);
        before = m_rules.limits();
        changes = m_rules.setLimits(limits);
    }
    if (m_history) {
        for (size_t t = 0; t < limits.size(); ++t) {
            if (t < before.size() && before[t] == limits[t])
                continue;
            LimitRow row;
            row.camera = camera;
            row.target = static_cast<int32_t>(t);
            row.xMm = orNull(limits[t].x);
            row.yMm = orNull(limits[t].y);
            row.totalMm = orNull(limits[t].total);
            row.count = limits[t].count;
            row.changedAt = now;
            m_history->addLimit(std::move(row));
        }
    }
    LOGF(LOG_MSG, "alarm limits set for %zu targets\n", limits.size());
    publish(changes, camera);
    ++m_generation;
}

void AlarmCenter::acknowledge(int64_t id, const std::string& camera)
{
    std::vector<AlarmChange> changes;
    {
        std::lock_guard hold(m_mutex);
        changes = m_rules.acknowledge(id);
    }
    publish(changes, camera);
}

std::vector<TargetLimits> AlarmCenter::limits() const
{
    std::lock_guard hold(m_mutex);
    return m_rules.limits();
}

std::vector<Alarm> AlarmCenter::alarms() const
{
    std::lock_guard hold(m_mutex);
    return {m_rules.alarms().begin(), m_rules.alarms().end()};
}

bool AlarmCenter::targetAlarmed(int target) const
{
    std::lock_guard hold(m_mutex);
    return m_rules.targetAlarmed(target);
}

std::vector<bool> AlarmCenter::alarmedTargets(size_t count) const
{
    std::vector<bool> alarmed(count);
    std::lock_guard hold(m_mutex);
    for (size_t t = 0; t < count; ++t)
        alarmed[t] = m_rules.targetAlarmed(static_cast<int>(t));
    return alarmed;
}
