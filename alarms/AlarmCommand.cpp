/*
 * Runs the configured program for raised and cleared alarms on a thread of its own. submit()
 * queues a change with its camera, and run() takes them one at a time. Each run gets the change
 * only in environment variables and is polled every POLL_MS until it exits or passes its deadline
 * and is killed. After stop() the queue keeps draining for STOP_GRACE_MS; then the running process
 * is killed and what is left is logged as not run. Every finished or failed start updates a
 * counter and the last failure text.
 */
#include "alarms/AlarmCommand.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

#include "alarms/AlarmRules.h"
#include "platform/ChildProcess.h"
#include "platform/NativeThread.h"
#include "runtime/HLog.h"
#include "runtime/WallTime.h"

namespace {

// While a run is going the thread wakes this often to check its exit and deadline; with none going
// it sleeps until notified.
constexpr int POLL_MS = 20;
// At the end, queued changes still run within this, counted from stop().
constexpr int STOP_GRACE_MS = 2000;

// Uses three decimals unless a format is given; the text always fits the 64-byte buffer for these
// formats.
std::string number(double value, const char* format = "%.3f")
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// killed prevents a second kill while the process is still being polled; timedOut tells a deadline
// kill from a kill at the end.
struct Run {
    AlarmChange change;
    platform::ChildProcess process;
    std::chrono::steady_clock::time_point deadline;
    bool killed = false;
    bool timedOut = false;
};

} // namespace

AlarmCommand::AlarmCommand(AlarmCommandOptions options) : m_options(std::move(options)) {}

AlarmCommand::~AlarmCommand()
{
    stop();
}

// Only spaces and tabs separate words, and runs of them give no empty words. Quotes stay literal:
// a  "b c" gives a, "b and c".
std::vector<std::string> AlarmCommand::splitCommand(const std::string& text)
{
    std::vector<std::string> words;
    std::string word;
    for (const char c : text) {
        if (c == ' ' || c == '\t') {
            if (!word.empty())
                words.push_back(std::move(word));
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty())
        words.push_back(std::move(word));
    return words;
}

std::vector<std::string> AlarmCommand::environment(const AlarmChange& change,
                                                   const std::string& camera,
                                                   const std::string& station)
{
    // Any TORVEX_ALARM_ variable the client itself has is removed first, so the program sees only
    // this change's values.
    std::vector<std::string> env = platform::ChildProcess::environmentWithout("TORVEX_ALARM_");
    const Alarm& alarm = change.alarm;
    const std::string& at =
        change.state == AlarmChange::State::Cleared ? alarm.clearedAt : alarm.raisedAt;
    // The record's own time in the one form of the alarm's times; a time that does not parse
    // gives way to the client's.
    const std::optional<WallMs> recorded = parseRecordTime(change.recordTime.c_str());
    // Prefers the record's own time, re-rendered in the alarms' ISO form; otherwise it uses the
    // clear time for a clear and the raise time for anything else.
    const std::string time = recorded ? isoFromWallMs(*recorded) : at;
    const std::string unit = alarmUnit(alarm.kind);
    // Lost counts are whole numbers, so 3 gives "3"; other kinds get three decimals.
    const char* format = alarm.kind == AlarmKind::Lost ? "%.0f" : "%.3f";
    const bool millimetres = alarm.kind == AlarmKind::Limit;
    env.push_back(std::string("TORVEX_ALARM_KIND=") + alarmKindName(alarm.kind));
    // Silence and storage alarms have target -1, which gives an empty value. Every variable is
    // always present, even when empty.
    env.push_back("TORVEX_ALARM_TARGET=" + (alarm.target >= 0 ? std::to_string(alarm.target) : ""));
    env.push_back(std::string("TORVEX_ALARM_AXIS=") + alarmAxisName(alarm.axis));
    // VALUE and LIMIT are filled for any kind with a unit; the _MM pair below only for Limit
    // alarms.
    env.push_back("TORVEX_ALARM_VALUE=" + (unit.empty() ? "" : number(alarm.valueMm, format)));
    env.push_back("TORVEX_ALARM_LIMIT=" + (unit.empty() ? "" : number(alarm.limitMm, format)));
    env.push_back("TORVEX_ALARM_UNIT=" + unit);
    env.push_back("TORVEX_ALARM_VALUE_MM=" + (millimetres ? number(alarm.valueMm) : ""));
    env.push_back("TORVEX_ALARM_LIMIT_MM=" + (millimetres ? number(alarm.limitMm) : ""));
    env.push_back(std::string("TORVEX_ALARM_STATE=") + alarmStateName(change.state));
    env.push_back("TORVEX_ALARM_TIME=" + time);
    // A NUL would end the value early; the text is cut there rather than refused.
    env.push_back("TORVEX_ALARM_CAMERA=" + std::string(camera.c_str()));
    env.push_back("TORVEX_ALARM_STATION=" + std::string(station.c_str()));
    return env;
}

// Does nothing if the thread runs or there is no program. m_stopping is reset so an instance
// stopped earlier can start again.
void AlarmCommand::start()
{
    if (m_thread.joinable() || m_options.argv.empty())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = false;
    }
    m_thread = std::thread([this] { run(); });
}

// Can be called more than once: after the join the thread is no longer joinable, so the
// destructor's call only sets the flag.
void AlarmCommand::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

// Once stopping, or with maxWaiting changes already queued, the change is logged and dropped. An
// empty camera falls back to the configured one.
void AlarmCommand::submit(const AlarmChange& change, const std::string& camera)
{
    if (change.state == AlarmChange::State::Acknowledged || m_options.argv.empty())
        return;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            LOGF(LOG_WRN, "alarm command: the client is ending, %s of alarm %lld not run\n",
                 alarmStateName(change.state), static_cast<long long>(change.alarm.id));
            return;
        }
        if (m_waiting.size() >= m_options.maxWaiting) {
            LOGF(LOG_WRN, "alarm command: %zu changes waiting, %s of alarm %lld not run\n",
                 m_waiting.size(), alarmStateName(change.state),
                 static_cast<long long>(change.alarm.id));
            return;
        }
        m_waiting.push_back({change, camera.empty() ? m_options.camera : camera});
    }
    m_wake.notify_all();
}

uint64_t AlarmCommand::finishedRuns() const
{
    std::lock_guard lock(m_mutex);
    return m_finished;
}

std::string AlarmCommand::failure() const
{
    std::lock_guard lock(m_mutex);
    return m_failure;
}

// A success stores an empty failure, so failure() always reflects the latest run only.
void AlarmCommand::finished(const std::string& failure)
{
    std::lock_guard lock(m_mutex);
    ++m_finished;
    m_failure = failure;
}

void AlarmCommand::run()
{
    platform::setCurrentThreadName("alarm command");
    using Clock = std::chrono::steady_clock;
    // A copy of the program name for the log lines, so no member has to be read during a run.
    const std::string program = m_options.argv[0];
    std::unique_ptr<Run> current;
    Clock::time_point stopBy{};
    for (;;) {
        std::unique_lock lock(m_mutex);
        if (!current)
            m_wake.wait(lock, [this] { return m_stopping || !m_waiting.empty(); });
        else
            m_wake.wait_for(lock, std::chrono::milliseconds(POLL_MS));
        const bool stopping = m_stopping;
        const Clock::time_point now = Clock::now();
        // The grace deadline is fixed the first time stopping is seen and is not moved by later
        // passes.
        if (stopping && stopBy == Clock::time_point{})
            stopBy = now + std::chrono::milliseconds(STOP_GRACE_MS);
        const bool late = stopping && now >= stopBy;
        std::deque<Waiting> dropped;
        std::optional<Waiting> next;
        if (late) {
            // Once late, the whole remaining queue is taken in one step and logged as not run.
            dropped.swap(m_waiting);
        } else if (!current && !m_waiting.empty()) {
            next = std::move(m_waiting.front());
            m_waiting.pop_front();
        }
        lock.unlock();

        for (const Waiting& left : dropped)
            LOGF(LOG_WRN, "alarm command %s: %s of alarm %lld (%s) not run, the client is ending\n",
                 program.c_str(), alarmStateName(left.change.state),
                 static_cast<long long>(left.change.alarm.id),
                 alarmKindName(left.change.alarm.kind));
        if (next) {
            auto started = std::make_unique<Run>();
            started->change = std::move(next->change);
            std::string error;
            const auto env = environment(started->change, next->camera, m_options.station);
            if (started->process.start(m_options.argv, env, error)) {
                started->deadline = Clock::now() + std::chrono::milliseconds(m_options.timeoutMs);
                current = std::move(started);
            } else {
                LOGF(LOG_ERR, "alarm command %s cannot start: %s\n", program.c_str(),
                     error.c_str());
                // A start that failed still counts as a finished run and sets the failure.
                finished("cannot start: " + error);
            }
        }
        if (current) {
            Run& r = *current;
            // A kill on the deadline or at the end leaves the run in place; it is finished only
            // once poll() reports its exit.
            if (!r.killed && (now >= r.deadline || late)) {
                r.timedOut = now >= r.deadline;
                LOGF(LOG_WRN, "alarm command %s (%s of alarm %lld) %s, killed\n", program.c_str(),
                     alarmStateName(r.change.state), static_cast<long long>(r.change.alarm.id),
                     r.timedOut ? "timed out" : "still running at the end");
                r.process.kill();
                r.killed = true;
            }
            if (r.process.poll()) {
                const std::string& line = r.process.firstErrorLine();
                const bool ok = r.process.exitedWithZero();
                LOGF(ok ? LOG_MSG : LOG_WRN, "alarm command %s (%s of alarm %lld): %s%s%s\n",
                     program.c_str(), alarmStateName(r.change.state),
                     static_cast<long long>(r.change.alarm.id), r.process.exitText().c_str(),
                     line.empty() ? "" : ": ", line.c_str());
                std::string failure;
                // A time-out is reported as such even though the killed process also ends with a
                // non-zero status.
                if (r.timedOut)
                    failure = "timed out";
                else if (!ok)
                    failure = r.process.exitText() + (line.empty() ? "" : ": " + line);
                finished(failure);
                current.reset();
            }
        }
        // The thread ends only when stopping, no run is going and the queue, checked under the
        // lock, is empty.
        if (stopping && !current) {
            std::lock_guard check(m_mutex);
            if (m_waiting.empty())
                return;
        }
    }
}
