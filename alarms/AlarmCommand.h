#pragma once

// Runs the operator's alarm program on every raise and clear: without a shell, the program and
// its fixed arguments as given, the alarm's details only in environment variables (so nothing
// the camera sent can become a word of a command line). One thread of its own starts and
// watches the runs; submit() only queues. One run at a time, in the order the changes were
// submitted (a clear never overtakes its raise); a run is killed after the time-out; exit
// status and the first line of error output are logged, and a run that failed is kept for the
// status bar until one succeeds.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "alarms/AlarmTypes.h"

struct AlarmCommandOptions {
    std::vector<std::string> argv; // program and fixed arguments
    std::string camera;
    std::string station;
    int timeoutMs = 10000;
    size_t maxWaiting = 256; // changes queued beyond it are dropped (logged)
};

class AlarmCommand final {
public:
    explicit AlarmCommand(AlarmCommandOptions options);
    ~AlarmCommand();
    AlarmCommand(const AlarmCommand&) = delete;
    AlarmCommand& operator=(const AlarmCommand&) = delete;

    void start();
    // Queued changes still run, in order, within a short grace; then the run still going is
    // killed and what is left is logged as not run.
    void stop();

    // Any thread; never waits for a run. Acknowledgements start no run.
    void submit(const AlarmChange& change, const std::string& camera = {});

    // Runs finished (ended, killed or not started) so far.
    uint64_t finishedRuns() const;
    // How the last run failed ("cannot start: ...", "exit status 3", "timed out"); empty when
    // it succeeded or none ran yet.
    std::string failure() const;

    // The whole environment of a run: the client's own without any TORVEX_ALARM_ variable,
    // then the change's details.
    static std::vector<std::string>
    environment(const AlarmChange& change, const std::string& camera, const std::string& station);
    // The --alarm-command text as program and arguments: split at blanks, nothing else is
    // interpreted.
    static std::vector<std::string> splitCommand(const std::string& text);

private:
    void run();
    void finished(const std::string& failure);

    const AlarmCommandOptions m_options;
    mutable std::mutex m_mutex; // guards the members below
    std::condition_variable m_wake;
    struct Waiting {
        AlarmChange change;
        std::string camera;
    };
    std::deque<Waiting> m_waiting;
    bool m_stopping = false;
    uint64_t m_finished = 0;
    std::string m_failure;
    std::thread m_thread;
};
