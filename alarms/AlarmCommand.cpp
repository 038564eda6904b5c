#include "alarms/AlarmCommand.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "platform/ChildProcess.h"
#include "platform/NativeThread.h"
#include "runtime/HLog.h"

namespace {

constexpr int POLL_MS = 20;
constexpr int STOP_GRACE_MS = 1000;

std::string number(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

struct Run {
    AlarmChange change;
    platform::ChildProcess process;
    std::chrono::steady_clock::time_point deadline;
    bool killed = false;
};

} // namespace

AlarmCommand::AlarmCommand(AlarmCommandOptions options) : m_options(std::move(options)) {}

AlarmCommand::~AlarmCommand()
{
    stop();
}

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
    std::vector<std::string> env = platform::ChildProcess::environmentWithout("TORVEX_ALARM_");
    const Alarm& alarm = change.alarm;
    const std::string& at =
        change.state == AlarmChange::State::Cleared ? alarm.clearedAt : alarm.raisedAt;
    // A NUL would end the value early; the camera's text is cut there rather than refused.
    const std::string time = change.recordTime.empty() ? at : change.recordTime.c_str();
    env.push_back(std::string("TORVEX_ALARM_KIND=") + alarmKindName(alarm.kind));
    env.push_back("TORVEX_ALARM_TARGET=" + (alarm.target >= 0 ? std::to_string(alarm.target) : ""));
    env.push_back(std::string("TORVEX_ALARM_AXIS=") + alarmAxisName(alarm.axis));
    env.push_back("TORVEX_ALARM_VALUE_MM=" + number(alarm.valueMm));
    env.push_back("TORVEX_ALARM_LIMIT_MM=" + number(alarm.limitMm));
    env.push_back(std::string("TORVEX_ALARM_STATE=") + alarmStateName(change.state));
    env.push_back("TORVEX_ALARM_TIME=" + time);
    env.push_back("TORVEX_ALARM_CAMERA=" + std::string(camera.c_str()));
    env.push_back("TORVEX_ALARM_STATION=" + std::string(station.c_str()));
    return env;
}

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

void AlarmCommand::submit(const AlarmChange& change, const std::string& camera)
{
    if (change.state == AlarmChange::State::Acknowledged || m_options.argv.empty())
        return;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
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

void AlarmCommand::run()
{
    platform::setCurrentThreadName("alarm command");
    using Clock = std::chrono::steady_clock;
    const std::string program = m_options.argv[0];
    std::vector<std::unique_ptr<Run>> running;
    Clock::time_point stopBy{};
    for (;;) {
        std::unique_lock lock(m_mutex);
        if (running.empty())
            m_wake.wait(lock, [this] { return m_stopping || !m_waiting.empty(); });
        else
            m_wake.wait_for(lock, std::chrono::milliseconds(POLL_MS));
        const bool stopping = m_stopping;
        std::vector<Waiting> toStart;
        if (stopping) {
            m_waiting.clear();
        } else {
            // In queue order, skipping the changes of an alarm whose earlier one still runs
            // (or waits ahead of them).
            std::vector<int64_t> busy;
            for (const auto& r : running)
                busy.push_back(r->change.alarm.id);
            for (auto it = m_waiting.begin(); it != m_waiting.end();) {
                const int64_t id = it->change.alarm.id;
                if (std::find(busy.begin(), busy.end(), id) != busy.end()) {
                    ++it;
                    continue;
                }
                busy.push_back(id);
                toStart.push_back(std::move(*it));
                it = m_waiting.erase(it);
            }
        }
        lock.unlock();

        const Clock::time_point now = Clock::now();
        for (Waiting& waiting : toStart) {
            auto next = std::make_unique<Run>();
            next->change = std::move(waiting.change);
            std::string error;
            const auto env = environment(next->change, waiting.camera, m_options.station);
            if (!next->process.start(m_options.argv, env, error)) {
                LOGF(LOG_ERR, "alarm command %s cannot start: %s\n", program.c_str(),
                     error.c_str());
                std::lock_guard count(m_mutex);
                ++m_finished;
                continue;
            }
            next->deadline = now + std::chrono::milliseconds(m_options.timeoutMs);
            running.push_back(std::move(next));
        }
        if (stopping && stopBy == Clock::time_point{})
            stopBy = now + std::chrono::milliseconds(STOP_GRACE_MS);
        for (auto it = running.begin(); it != running.end();) {
            Run& r = **it;
            if (!r.killed && (now >= r.deadline || (stopping && now >= stopBy))) {
                LOGF(LOG_WRN, "alarm command %s (%s of alarm %lld) %s, killed\n", program.c_str(),
                     alarmStateName(r.change.state), static_cast<long long>(r.change.alarm.id),
                     now >= r.deadline ? "timed out" : "still running at the end");
                r.process.kill();
                r.killed = true;
            }
            if (!r.process.poll()) {
                ++it;
                continue;
            }
            const std::string& line = r.process.firstErrorLine();
            LOGF(r.process.exitedWithZero() ? LOG_MSG : LOG_WRN,
                 "alarm command %s (%s of alarm %lld): %s%s%s\n", program.c_str(),
                 alarmStateName(r.change.state), static_cast<long long>(r.change.alarm.id),
                 r.process.exitText().c_str(), line.empty() ? "" : ": ", line.c_str());
            it = running.erase(it);
            std::lock_guard count(m_mutex);
            ++m_finished;
        }
        if (stopping && running.empty())
            return;
    }
}
