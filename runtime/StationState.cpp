/*
 * Collects the events that worker threads and camera commands report into one StationSnapshot
 * under a single mutex, and derives the liveness fields only when snapshot() is read. Each
 * reporting method reads the clock before taking the lock, then updates the stored record. sign(),
 * linked() and rollDay() are helpers that expect the lock to be held already. Live video and an
 * online camera are decided on steady milliseconds kept apart from the shown wall times, while the
 * daily counts follow the wall day held in m_countDay.
 */
#include "runtime/StationState.h"

#include "runtime/CameraContext.h"

#include <utility>

StationState::StationState(Clock clock) : m_clock(std::move(clock))
{
    // The counting day starts on the day of construction, so events later that same day leave the
    // counts running.
    m_state.startedAt = now().wall;
    m_countDay = wallDay(m_state.startedAt);
}

StationState::StationState(std::function<WallMs()> wall)
    : StationState(steadyAsWall(std::move(wall)))
{
}

Instant StationState::now() const
{
    return m_clock ? m_clock() : instantNow();
}

void StationState::sign(const Instant& at)
{
    // A new heard-since span starts on the first sign ever, or after a gap of at least
    // CAMERA_SILENCE_MS: signs at steady 1000 and 6000 restart it at 6000, while signs at 1000 and
    // 5999 keep it at 1000.
    if (!m_signSteady || at.steadyMs - *m_signSteady >= CAMERA_SILENCE_MS)
        m_heardSince = at;
    m_state.lastSignOfLife = at.wall;
    m_signSteady = at.steadyMs;
}

void StationState::linked(bool wasLinked, const Instant& at)
{
    // Only a change from no open connection to at least one resets m_linkedSince; opening the
    // second link while the first is up, or closing either, keeps it.
    if (!wasLinked && (m_state.video.connected || m_state.records.connected))
        m_linkedSince = at;
}

void StationState::rollDay(WallMs at)
{
    const int64_t day = wallDay(at);
    // Any number of events on the same wall day leave the counts running.
    if (day == m_countDay)
        return;
    m_countDay = day;
    m_state.records.recordsToday = 0;
    m_state.records.imagesToday = 0;
}

void StationState::commandDone(const std::string& command, bool ok, const std::string& reason)
{
    const Instant at = now();
    std::lock_guard lock(m_lock);
    auto& control = m_state.control;
    control.known = true;
    control.ok = ok;
    control.at = at.wall;
    control.command = command;
    // A success clears the reason of an earlier failure, and only a success counts as a sign of
    // life.
    control.reason = ok ? std::string() : reason;
    if (ok)
        sign(at);
}

void StationState::videoConnected(bool connected)
{
    const Instant at = now();
    std::lock_guard lock(m_lock);
    // Reporting the state it already has changes nothing, so connectedAt keeps the time of the
    // last real change.
    if (m_state.video.connected == connected)
        return;
    const bool wasLinked = m_state.records.connected || m_state.video.connected;
    m_state.video.connected = connected;
    m_state.video.connectedAt = at.wall;
    linked(wasLinked, at);
}

void StationState::videoFrame()
{
    const Instant at = now();
    std::lock_guard lock(m_lock);
    m_state.video.lastFrame = at.wall;
    m_frameSteady = at.steadyMs;
    // The ring holds the steady instants of the last FRAME_RING frames, so the per-second rate
    // that snapshot() counts from it never reads above FRAME_RING.
    m_frames[m_nextFrame] = at.steadyMs;
    m_nextFrame = (m_nextFrame + 1) % FRAME_RING;
    sign(at);
}

void StationState::recordConnected(const std::string& peer)
{
    const Instant at = now();
    std::lock_guard lock(m_lock);
    // A repeated connect updates peer and changedAt, but wasLinked is then true, so the online
    // span is not restarted.
    const bool wasLinked = m_state.records.connected || m_state.video.connected;
    m_state.records.connected = true;
    m_state.records.peer = peer;
    m_state.records.changedAt = at.wall;
    linked(wasLinked, at);
}

void StationState::recordDisconnected()
{
    const WallMs at = now().wall;
    std::lock_guard lock(m_lock);
    // A second disconnect is a no-op, so changedAt keeps the time of the first one.
    if (!m_state.records.connected)
        return;
    m_state.records.connected = false;
    m_state.records.changedAt = at;
}

void StationState::recordReceived()
{
    const Instant at = now();
    std::lock_guard lock(m_lock);
    // Rolling before counting makes the first record after midnight count as 1 of the new day.
    rollDay(at.wall);
    m_state.records.lastRecord = at.wall;
    ++m_state.records.recordsToday;
    sign(at);
}

void StationState::heartbeatReceived()
{
    const Instant at = now();
    std::lock_guard lock(m_lock);
    m_state.records.lastHeartbeat = at.wall;
    sign(at);
}

void StationState::imageStored()
{
    const WallMs at = now().wall;
    std::lock_guard lock(m_lock);
    rollDay(at);
    ++m_state.records.imagesToday;
    m_state.records.storageError.clear();
    m_state.records.storageErrorAt = 0;
}

void StationState::storageFailed(const std::string& reason)
{
    const WallMs at = now().wall;
    std::lock_guard lock(m_lock);
    m_state.records.storageError = reason;
    m_state.records.storageErrorAt = at;
}

void StationState::setRecordFolder(const std::string& folder)
{
    std::lock_guard lock(m_lock);
    m_state.storage.recordFolder = folder;
}

void StationState::setDiskSpace(uint64_t freeBytes, uint64_t totalBytes)
{
    std::lock_guard lock(m_lock);
    m_state.storage.spaceKnown = true;
    m_state.storage.freeBytes = freeBytes;
    m_state.storage.totalBytes = totalBytes;
}

StationSnapshot StationState::snapshot() const
{
    const Instant at = now();
    const int64_t steady = at.steadyMs;
    std::lock_guard lock(m_lock);
    StationSnapshot view = m_state;
    view.now = at.wall;
    // A new day with no event since is shown as zero counts; the stored counts are left alone,
    // since snapshot() is const.
    if (wallDay(at.wall) != m_countDay) {
        view.records.recordsToday = 0;
        view.records.imagesToday = 0;
    }
    int frames = 0;
    for (const std::optional<int64_t>& frame : m_frames) {
        // With steady at 5000, frames at 4001 and 4999 are counted and one at 4000 is not;
        // instants later than now are skipped.
        if (frame && *frame <= steady && steady - *frame < 1000)
            ++frames;
    }
    view.video.framesLastSecond = frames;
    view.video.live = m_frameSteady && steady - *m_frameSteady < NO_SIGNAL_MS;
    // A camera that closed both its connections is gone at once (a restart, a cable pulled at
    // its end); one that just fell silent is given CAMERA_SILENCE_MS.
    view.cameraOnline = m_signSteady && steady - *m_signSteady < CAMERA_SILENCE_MS &&
                        (view.video.connected || view.records.connected);
    // The later of the two starts is when the camera came online: heard since 3000 and linked
    // since 8000 give the wall time of 8000, and a tie takes the linked one.
    if (view.cameraOnline)
        view.since =
            m_heardSince.steadyMs > m_linkedSince.steadyMs ? m_heardSince.wall : m_linkedSince.wall;
    else
        view.since = view.lastSignOfLife != 0 ? view.lastSignOfLife : view.startedAt;
    return view;
}

StationState& stationState()
{
    return currentCamera().state();
}
