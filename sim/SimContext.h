#pragma once

// What the simulator's services share: options, configuration, scene, faults, the stop
// signal, counters and the queue of records to push. Internal to sim/.

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include <json/json.h>

#include "sim/CameraSim.h"
#include "sim/ClockText.h"
#include "sim/ControlStore.h"
#include "sim/Faults.h"
#include "sim/Scene.h"
#include "sim/SimLog.h"
#include "sim/SimSocket.h"

namespace camsim {

struct Counters {
    std::atomic<uint64_t> controlConnections{0};
    std::atomic<uint64_t> videoConnections{0};
    std::atomic<uint64_t> recordConnections{0};
    std::atomic<uint64_t> framesSent{0};
    std::atomic<uint64_t> framesDropped{0};
    std::atomic<uint64_t> recordsSent{0};
    std::atomic<uint64_t> heartbeatsSent{0};
    std::atomic<uint64_t> sysEventsSent{0};
    std::atomic<uint64_t> acksReceived{0};
    std::atomic<uint64_t> acksMissing{0};
    std::atomic<uint64_t> heartbeatReplies{0};
    std::atomic<uint64_t> heartbeatRepliesMissing{0};
    std::atomic<uint64_t> badReplies{0};
    std::atomic<uint64_t> recordsResent{0};
    std::atomic<uint64_t> recordCuts{0};
    std::atomic<uint64_t> videoCuts{0};
};

class SimContext final {
public:
    explicit SimContext(const SimOptions& options);

    const SimOptions options;
    SimLog log;
    ControlStore store;
    Scene scene;
    FaultSet faults;
    StopSignal stop;
    Counters counters;
    UniqueClock recordClock;
    WakeEvent pusherWake;
    std::atomic<uint64_t> rebootGeneration{0};
    std::atomic<uint64_t> targetsVersion{0};
    std::atomic<bool> wrongSourceArmed{false};
    std::atomic<bool> recordConnected{false};

    // Seconds since the simulator was made: the scene's clock.
    double sceneTime() const;

    void setFault(Fault fault, bool on);

    // After the store changed key: the scene follows "tpd_cfg", the state file is written and
    // the record pusher looks again.
    void configChanged(const std::string& key);
    // Places the scene's targets from the stored "tpd_cfg" (after a state file was loaded).
    void reloadTargets();
    void reboot();

    bool queueRecord(int trgsrc);
    bool popRecord(int& trgsrc);

    void countRequest(const std::string& method, const Json::Value& request);
    int requestCount(const std::string& method) const;
    Json::Value lastRequest(const std::string& method) const;

    void setLastRecord(const Json::Value& record);
    Json::Value lastRecord() const;

private:
    const std::chrono::steady_clock::time_point m_start;
    std::mutex m_saveMutex;     // keeps state file writes in the order of the changes
    mutable std::mutex m_mutex; // guards the members below
    std::deque<int> m_recordQueue;
    std::map<std::string, std::pair<int, Json::Value>> m_requests;
    Json::Value m_lastRecord;
};

} // namespace camsim
