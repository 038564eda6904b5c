#include "runtime/StationState.h"

#include <utility>

StationState::StationState(Clock clock) : m_clock(std::move(clock))
{
    m_state.startedAt = now();
    m_countDay = wallDay(m_state.startedAt);
}

WallMs StationState::now() const
{
    return m_clock ? m_clock() : wallNowMs();
}

void StationState::sign(WallMs at)
{
    m_state.lastSignOfLife = at;
}

void StationState::rollDay(WallMs at)
{
    const int64_t day = wallDay(at);
    if (day == m_countDay)
        return;
    m_countDay = day;
    m_state.records.recordsToday = 0;
    m_state.records.imagesToday = 0;
}

void StationState::commandDone(const std::string& command, bool ok, const std::string& reason)
{
    const WallMs at = now();
    std::lock_guard lock(m_lock);
    auto& control = m_state.control;
    control.known = true;
    control.ok = ok;
    control.at = at;
    control.command = command;
    control.reason = ok ? std::string() : reason;
    if (ok)
        sign(at);
}

void StationState::videoConnected(bool connected)
{
    const WallMs at = now();
    std::lock_guard lock(m_lock);
    if (m_state.video.connected == connected)
        return;
    m_state.video.connected = connected;
    m_state.video.connectedAt = at;
}

void StationState::videoFrame()
{
    const WallMs at = now();
    std::lock_guard lock(m_lock);
    m_state.video.lastFrame = at;
    m_frames[m_nextFrame] = at;
    m_nextFrame = (m_nextFrame + 1) % FRAME_RING;
    sign(at);
}

void StationState::recordConnected(const std::string& peer)
{
    const WallMs at = now();
    std::lock_guard lock(m_lock);
    m_state.records.connected = true;
    m_state.records.peer = peer;
    m_state.records.changedAt = at;
}

void StationState::recordDisconnected()
{
    const WallMs at = now();
    std::lock_guard lock(m_lock);
    if (!m_state.records.connected)
        return;
    m_state.records.connected = false;
    m_state.records.changedAt = at;
}

void StationState::recordReceived()
{
    const WallMs at = now();
    std::lock_guard lock(m_lock);
    rollDay(at);
    m_state.records.lastRecord = at;
    ++m_state.records.recordsToday;
    sign(at);
}

void StationState::heartbeatReceived()
{
    const WallMs at = now();
    std::lock_guard lock(m_lock);
    m_state.records.lastHeartbeat = at;
    sign(at);
}

void StationState::imageStored()
{
    const WallMs at = now();
    std::lock_guard lock(m_lock);
    rollDay(at);
    ++m_state.records.imagesToday;
    m_state.records.storageError.clear();
    m_state.records.storageErrorAt = 0;
}

void StationState::storageFailed(const std::string& reason)
{
    const WallMs at = now();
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
    const WallMs at = now();
    std::lock_guard lock(m_lock);
    StationSnapshot view = m_state;
    view.now = at;
    if (wallDay(at) != m_countDay) {
        view.records.recordsToday = 0;
        view.records.imagesToday = 0;
    }
    int frames = 0;
    for (const WallMs frame : m_frames) {
        if (frame != 0 && frame <= at && at - frame < 1000)
            ++frames;
    }
    view.video.framesLastSecond = frames;
    view.video.live = view.video.lastFrame != 0 && at - view.video.lastFrame < NO_SIGNAL_MS;
    // A camera that closed both its connections is gone at once (a restart, a cable pulled at
    // its end); one that just fell silent is given CAMERA_SILENCE_MS.
    view.cameraOnline = view.lastSignOfLife != 0 && at - view.lastSignOfLife < CAMERA_SILENCE_MS &&
                        (view.video.connected || view.records.connected);
    return view;
}

StationState& stationState()
{
    static StationState state;
    return state;
}
