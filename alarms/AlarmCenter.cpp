/*
 * Feeds camera events into one AlarmRules object under m_mutex and publishes the changes the rules
 * return to the log, the history and the alarm program. Every entry point goes through change(),
 * which runs the rule step under the lock and appends its changes to m_outbox. One caller at a
 * time then empties the outbox through deliver() and publish() with the lock released. Limits come
 * from the history; a failed reading is retried by a background thread with a doubling wait, and
 * m_limitsEpoch lets it throw away a result that newer limits have overtaken.
 */
#include "alarms/AlarmCenter.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "alarms/AlarmCommand.h"
#include "history/History.h"
#include "platform/NativeThread.h"
#include "runtime/CameraContext.h"
#include "runtime/HLog.h"
#include "runtime/JsonAccess.h"

// A reference bound to the default camera context's atomic slot, so it always sees what is stored
// there rather than a copy taken at start-up.
std::atomic<AlarmCenter*>& g_alarms = defaultCamera().alarms;

namespace {

// Turns an absent limit into the NO_VALUE marker that a database row stores.
double orNull(const std::optional<double>& value)
{
    return value ? *value : NO_VALUE;
}

// The reverse of orNull: a stored value that hasValue rejects becomes an empty optional, so that
// axis carries no limit.
std::optional<double> fromNull(double value)
{
    return hasValue(value) ? std::optional<double>(value) : std::nullopt;
}

// Kind and axis are stored as their names, and the value and limit columns are filled only for
// Limit alarms; the other kinds leave them at AlarmRow's defaults.
AlarmRow rowOf(const Alarm& alarm)
{
    AlarmRow row;
    row.camera = alarm.camera;
    row.raisedAt = alarm.raisedAt;
    row.clearedAt = alarm.clearedAt;
    row.acknowledgedAt = alarm.acknowledgedAt;
    row.kind = alarmKindName(alarm.kind);
    row.target = alarm.target;
    row.axis = alarmAxisName(alarm.axis);
    // Millimetres only: a lost target's count and a silence in seconds are not.
    if (alarm.kind == AlarmKind::Limit) {
        row.valueMm = alarm.valueMm;
        row.limitMm = alarm.limitMm;
    }
    row.detail = alarm.detail;
    return row;
}

} // namespace

// m_rules takes its clock and settings from m_options. This works because m_options is declared,
// and so initialised, before m_rules; reordering the members would hand the rules moved-from
// values.
AlarmCenter::AlarmCenter(AlarmCenterOptions options, History* history)
    : m_options(std::move(options)), m_history(history),
      m_rules(m_options.clock, m_options.settings)
{
    // Without a command m_command stays null, and publish() then skips the alarm program.
    if (!m_options.command.empty()) {
        // No camera is given here because publish() passes each alarm's own camera. Runs time out
        // after 10000 ms, and at most 256 changes wait in the queue.
        m_command = std::make_unique<AlarmCommand>(
            AlarmCommandOptions{m_options.command, {}, m_options.station, 10000, 256});
        m_command->start();
    }
}

// m_stopping is set under the lock so the retry thread's wait predicate sees it. That thread is
// joined before the command stops, so limits it applies at the last moment can still be submitted.
AlarmCenter::~AlarmCenter()
{
    {
        std::lock_guard hold(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_retry.joinable())
        m_retry.join();
    if (m_command)
        m_command->stop();
}

// The rule step and the queueing of its changes happen under one lock, so the queue order is the
// order the rules made the changes. If another thread is already delivering, that thread picks up
// these changes on its next pass. Example: A is publishing batch 1 when B queues a clear; B
// returns at once, and A swaps out the clear after batch 1.
template <class Change> void AlarmCenter::change(Change&& apply)
{
    {
        std::lock_guard hold(m_mutex);
        std::vector<AlarmChange> changes = apply(m_rules);
        m_outbox.insert(m_outbox.end(), std::make_move_iterator(changes.begin()),
                        std::make_move_iterator(changes.end()));
        // Whoever delivers now also takes what was just queued, after what came before it.
        if (m_delivering || m_outbox.empty())
            return;
        // The flag is claimed under the same lock that queued the changes, so no second caller can
        // start delivering before deliver() runs.
        m_delivering = true;
    }
    deliver();
}

// Each pass swaps out the whole queue under the lock and publishes it without the lock.
// m_delivering is only reset when the queue is found empty under the lock, so a change queued
// during publishing is never left behind.
void AlarmCenter::deliver()
{
    for (;;) {
        std::deque<AlarmChange> batch;
        {
            std::lock_guard hold(m_mutex);
            if (m_outbox.empty()) {
                m_delivering = false;
                return;
            }
            batch.swap(m_outbox);
        }
        for (const AlarmChange& change : batch)
            publish(change);
        // Counts one generation per batch, not per change.
        ++m_generation;
    }
}

void AlarmCenter::publish(const AlarmChange& change)
{
    const Alarm& alarm = change.alarm;
    const char* kind = alarmKindName(alarm.kind);
    const char* axis = alarmAxisName(alarm.axis);
    switch (change.state) {
    case AlarmChange::State::Raised:
        // For Silent and NoMeasurement, valueMm carries the quiet time in seconds as the rules'
        // watch() stores it; Storage alarms carry their reason in detail.
        if (alarm.kind == AlarmKind::Limit)
            LOGF(LOG_WRN, "alarm raised: target %d %s %.3f mm past the limit %.3f mm\n",
                 alarm.target, axis, alarm.valueMm, alarm.limitMm);
        else if (alarm.kind == AlarmKind::Lost)
            LOGF(LOG_WRN, "alarm raised: target %d lost\n", alarm.target);
        else if (alarm.kind == AlarmKind::Silent)
            LOGF(LOG_WRN, "alarm raised: no record or heartbeat from the camera for %.0f s\n",
                 alarm.valueMm);
        else if (alarm.kind == AlarmKind::NoMeasurement)
            LOGF(LOG_WRN, "alarm raised: no measurement record from the camera for %.0f s\n",
                 alarm.valueMm);
        else
            LOGF(LOG_WRN, "alarm raised: storage failing: %s\n", alarm.detail.c_str());
        break;
    case AlarmChange::State::Cleared:
        // Kinds without an axis have an empty axis name, so the separating space and the detail's
        // colon are printed only when their text is non-empty.
        LOGF(LOG_MSG, "alarm cleared: %s target %d%s%s%s%s\n", kind, alarm.target, *axis ? " " : "",
             axis, alarm.detail.empty() ? "" : ": ", alarm.detail.c_str());
        break;
    case AlarmChange::State::Acknowledged:
        LOGF(LOG_MSG, "alarm acknowledged: %s target %d%s%s\n", kind, alarm.target,
             *axis ? " " : "", axis);
        break;
    }
    // Acknowledgements also reach the history and AlarmCommand::submit, which ignores them itself.
    if (m_history)
        m_history->addAlarm(rowOf(alarm));
    if (m_command)
        m_command->submit(change, alarm.camera);
}

namespace {

// The rules take on the first camera they hear of; another one only through loadLimits.
void adopt(AlarmRules& rules, const std::string& camera)
{
    // Runs inside change(), under the rules' lock, so two threads reporting at once cannot both
    // adopt a camera.
    if (rules.camera().empty())
        rules.setCamera(camera);
}

} // namespace

// The record is parsed before any lock is taken: each listed target's Retcode and offset x/y
// become one sample, at most MAX_TARGETS of them. A record without a targets array is ignored, so
// it neither resets the silence timers nor steps any counter.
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
    const Json::Value& time = jsonField(record, "time");
    // The record's time is stamped on every change this record caused, including silence clears
    // from the rules' heard().
    const std::string recordTime = time.isString() ? time.asString() : std::string();
    change([&](AlarmRules& rules) {
        adopt(rules, camera);
        std::vector<AlarmChange> changes = rules.measurement(samples);
        for (AlarmChange& made : changes)
            made.recordTime = recordTime;
        return changes;
    });
}

void AlarmCenter::imageStored(bool ok, const std::string& camera, const std::string& reason)
{
    change([&](AlarmRules& rules) {
        adopt(rules, camera);
        return rules.imageStored(ok, reason);
    });
}

void AlarmCenter::heartbeat(const std::string& camera)
{
    change([&](AlarmRules& rules) {
        adopt(rules, camera);
        return rules.heartbeat();
    });
}

void AlarmCenter::setRecordsExpected(bool expected, const std::string& camera)
{
    change([&](AlarmRules& rules) {
        adopt(rules, camera);
        return rules.setRecordsExpected(expected);
    });
}

// The rules only raise silence alarms here; clearing them is left to records, heartbeats and
// setRecordsExpected.
void AlarmCenter::tick(const std::string& camera)
{
    change([&](AlarmRules& rules) {
        adopt(rules, camera);
        return rules.tick();
    });
}

// Builds limits indexed by target. Rows outside 0 to MAX_TARGETS-1 are skipped, and a later row
// for a target overwrites an earlier one. With no history, rows stay empty and the reading
// succeeds with no limits.
bool AlarmCenter::readLimits(const std::string& camera, size_t targetCount,
                             std::vector<TargetLimits>& limits, bool& changed) const
{
    std::vector<LimitRow> rows;
    if (m_history && !m_history->loadLimits(camera, rows))
        return false;
    limits.clear();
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
        // A stored count of zero or less becomes 3.
        limit.count = row.count > 0 ? row.count : 3;
        if (limit.x || limit.y || limit.total)
            stored = static_cast<size_t>(row.target) + 1;
    }
    // stored is one past the highest target with any axis limit, so trailing targets without one
    // are dropped. Example: rows for targets 0 and 4, only 4 limited, targetCount 2: stored is 5,
    // changed is true, and the five entries are fitted to two.
    limits.resize(stored);
    changed = stored > targetCount;
    fitLimitsToCount(limits, targetCount);
    if (changed)
        LOGF(LOG_WRN,
             "alarm limits: the camera measures %zu targets, limits were set for %zu; "
             "kept by index\n",
             targetCount, stored);
    return true;
}

bool AlarmCenter::loadLimits(const std::string& camera, size_t targetCount)
{
    // Taking another camera clears every open alarm of the old one. The database is then read
    // outside the lock.
    change([&](AlarmRules& rules) { return rules.setCamera(camera); });
    std::vector<TargetLimits> limits;
    bool changed = false;
    const bool read = readLimits(camera, targetCount, limits, changed);
    size_t kept = 0;
    change([&](AlarmRules& rules) {
        // Each load moves the epoch on, so a retry still working on an older failed load sees the
        // mismatch and discards its result.
        ++m_limitsEpoch;
        if (read) {
            m_pendingLimits.reset();
            return rules.setLimits(std::move(limits));
        }
        // If the first change() just switched cameras, the rules' limits are already empty and
        // kept comes out 0.
        limits = rules.limits();
        fitLimitsToCount(limits, targetCount);
        kept = static_cast<size_t>(std::count_if(limits.begin(), limits.end(),
                                                 [](auto& l) { return l.x || l.y || l.total; }));
        // attempts starts at 1 because the reading just made counts as the first.
        m_pendingLimits = PendingLimits{camera, targetCount, m_limitsEpoch, 1};
        // The retry thread is started at the first failure and reused for every later one.
        if (!m_retry.joinable())
            m_retry = std::thread([this] { retryLimits(); });
        m_wake.notify_all();
        return rules.setLimits(std::move(limits));
    });
    if (!read)
        LOGF(LOG_WRN,
             "alarm limits of %s cannot be read from the journal; watching with the last ones "
             "(%zu targets limited) and reading again\n",
             camera.c_str(), kept);
    ++m_generation;
    return changed;
}

// Waits for a pending reading, then for waitMs more. If the pending entry was cleared or replaced
// meanwhile, the wait starts over at the first delay. Otherwise it reads without the lock and
// applies the result only if the epoch is still the one it read for. Failed reads double the wait
// up to the longest: 250, 500, 1000, 2000, 4000, 5000 ms.
void AlarmCenter::retryLimits()
{
    platform::setCurrentThreadName("alarm limits");
    int waitMs = LIMITS_RETRY_FIRST_MS;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || m_pendingLimits; });
        if (m_stopping)
            return;
        const uint64_t epoch = m_pendingLimits->epoch;
        // With a predicate, wait_for returns true when the predicate held, that is when stopping
        // or when the pending reading moved on, and false on a plain time-out.
        const bool moved = m_wake.wait_for(lock, std::chrono::milliseconds(waitMs), [this, epoch] {
            return m_stopping || !m_pendingLimits || m_pendingLimits->epoch != epoch;
        });
        if (m_stopping)
            return;
        if (moved) {
            waitMs = LIMITS_RETRY_FIRST_MS;
            continue;
        }
        // A copy is taken so the database read can run after the lock is released.
        const PendingLimits pending = *m_pendingLimits;
        lock.unlock();
        std::vector<TargetLimits> limits;
        bool changed = false;
        const bool read = readLimits(pending.camera, pending.targetCount, limits, changed);
        bool applied = false;
        if (read) {
            change([&](AlarmRules& rules) -> std::vector<AlarmChange> {
                // Limits set or loaded since are newer than these.
                if (!m_pendingLimits || m_pendingLimits->epoch != pending.epoch)
                    return {};
                m_pendingLimits.reset();
                ++m_limitsEpoch;
                applied = true;
                return rules.setLimits(std::move(limits));
            });
        }
        if (applied) {
            LOGF(LOG_MSG, "alarm limits of %s read from the journal after %d attempts\n",
                 pending.camera.c_str(), pending.attempts + 1);
            ++m_generation;
        }
        waitMs = read ? LIMITS_RETRY_FIRST_MS : std::min(waitMs * 2, LIMITS_RETRY_LONGEST_MS);
        lock.lock();
        // A failure counts only against the pending reading it was made for; a newer one keeps its
        // own count.
        if (!read && m_pendingLimits && m_pendingLimits->epoch == pending.epoch)
            ++m_pendingLimits->attempts;
    }
}

// The time is taken once, so every row written by this call carries the same changedAt.
void AlarmCenter::setLimits(const std::string& camera, const std::vector<TargetLimits>& limits)
{
    const Instant at = m_options.clock ? m_options.clock() : instantNow();
    const std::string now = isoFromWallMs(at.wall);
    std::vector<TargetLimits> before;
    bool writeAll = false;
    // Clearing the pending reading and moving the epoch on makes a retry that is already reading
    // drop its older result.
    change([&](AlarmRules& rules) {
        adopt(rules, camera);
        before = rules.limits();
        // Limits still to be read are unknown: every target's row is written.
        writeAll = m_pendingLimits.has_value();
        m_pendingLimits.reset();
        ++m_limitsEpoch;
        return rules.setLimits(limits);
    });
    // Rows are written outside the lock and only for targets whose limits differ from before.
    // While a reading was still pending, every target is written. Targets beyond limits.size() get
    // no row.
    if (m_history) {
        for (size_t t = 0; t < limits.size(); ++t) {
            if (!writeAll && t < before.size() && before[t] == limits[t])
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
    ++m_generation;
}

void AlarmCenter::acknowledge(int64_t id, const std::string& camera)
{
    (void)camera; // the alarm knows its own camera
    // The rules look the id up among both listed and unlisted alarms; an unknown or already
    // acknowledged id yields no change.
    change([&](AlarmRules& rules) { return rules.acknowledge(id); });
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

// The command failure is read outside m_mutex, under AlarmCommand's own lock.
AlarmNotes AlarmCenter::notes() const
{
    AlarmNotes notes;
    {
        std::lock_guard hold(m_mutex);
        notes.limitsPending = m_pendingLimits.has_value();
        notes.unlisted = m_rules.unlisted();
    }
    if (m_command)
        notes.commandFailure = m_command->failure();
    return notes;
}

bool AlarmCenter::targetAlarmed(int target) const
{
    std::lock_guard hold(m_mutex);
    return m_rules.targetAlarmed(target);
}

// One lock covers all targets, so the flags come from a single state of the rules.
std::vector<bool> AlarmCenter::alarmedTargets(size_t count) const
{
    std::vector<bool> alarmed(count);
    std::lock_guard hold(m_mutex);
    for (size_t t = 0; t < count; ++t)
        alarmed[t] = m_rules.targetAlarmed(static_cast<int>(t));
    return alarmed;
}
