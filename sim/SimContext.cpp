/*
 * Implements the state the simulator's services share. The constructor places the scene's targets
 * from the stored "tpd_cfg" and sets up any configured step. Each change to faults, configuration
 * or the reboot generation ends by notifying pusherWake, so the record pusher looks at its state
 * again. Records to push pass through a bounded FIFO that queueRecord fills and popRecord empties,
 * under the same m_mutex as the request counts and the last record.
 */
#include "sim/SimContext.h"

#include "sim/JsonRead.h"

namespace camsim {

namespace {
// Once 64 trigger sources are waiting, queueRecord refuses the next one instead of growing the
// queue.
constexpr size_t MAX_QUEUED_RECORDS = 64;
// Method names come from outside: past this many different ones, new names are counted
// together under "(other)" so a client cannot grow the table without end.
constexpr size_t MAX_METHOD_NAMES = 64;
} // namespace

SimContext::SimContext(const SimOptions& opts)
    : options(opts), log(opts.logSink), store(opts.width, opts.height, opts.targets),
      scene(opts.width, opts.height), m_start(std::chrono::steady_clock::now())
{
    // reloadTargets passes placeAnew, so every target starts at the centre of its region, as on a
    // camera that just started.
    reloadTargets();
    // stepAfterMs becomes seconds, the unit of sceneTime, which is the clock the scene's step is
    // timed against.
    if (opts.stepTarget >= 0)
        scene.setStep(opts.stepTarget, opts.stepMm, opts.stepAfterMs / 1000.0);
}

void SimContext::reloadTargets()
{
    scene.setTargets(parseTargets(member(store.object("tpd_cfg"), "targets")), true);
}

double SimContext::sceneTime() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
}

void SimContext::setFault(Fault fault, bool on)
{
    faults.set(fault, on);
    // The source address is wrong for the first connection made after the switch only: the
    // client refuses it, and the next attempt must get through.
    if (fault == Fault::WrongSource)
        wrongSourceArmed = on;
    pusherWake.notify();
}

void SimContext::configChanged(const std::string& key)
{
    if (key == "tpd_cfg") {
        // Without placeAnew the scene keeps the rest positions of targets it already has;
        // targetsVersion is bumped only after the scene holds the new list.
        scene.setTargets(parseTargets(member(store.object("tpd_cfg"), "targets")));
        ++targetsVersion;
    }
    if (!options.stateFile.empty()) {
        std::lock_guard<std::mutex> lock(m_saveMutex);
        std::string error;
        // A failed save is only logged; the change itself stays in the store.
        if (!store.save(options.stateFile, error))
            log.write("state: %s", error.c_str());
    }
    pusherWake.notify();
}

void SimContext::reboot()
{
    ++rebootGeneration;
    pusherWake.notify();
}

bool SimContext::queueRecord(int trgsrc)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_recordQueue.size() >= MAX_QUEUED_RECORDS)
            return false;
        m_recordQueue.push_back(trgsrc);
    }
    pusherWake.notify();
    return true;
}

bool SimContext::popRecord(int& trgsrc)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_recordQueue.empty())
        return false;
    // Records leave in the order they were queued.
    trgsrc = m_recordQueue.front();
    m_recordQueue.pop_front();
    return true;
}

void SimContext::countRequest(const std::string& method, const Json::Value& request)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool known = m_requests.count(method) != 0;
    // Example: with 64 names stored, a new 65th name is counted under "(other)", while a name
    // already present keeps its own entry; "(other)" takes one slot more, so the table stops at 65
    // entries.
    auto& entry = m_requests[known || m_requests.size() < MAX_METHOD_NAMES ? method : "(other)"];
    ++entry.first;
    // Only the latest request per key is kept, so under "(other)" it is the latest of any
    // overflowing name.
    entry.second = request;
}

int SimContext::requestCount(const std::string& method) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_requests.find(method);
    return found == m_requests.end() ? 0 : found->second.first;
}

Json::Value SimContext::lastRequest(const std::string& method) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_requests.find(method);
    return found == m_requests.end() ? Json::Value() : found->second.second;
}

void SimContext::setLastRecord(const Json::Value& record)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lastRecord = record;
}

Json::Value SimContext::lastRecord() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastRecord;
}

} // namespace camsim
