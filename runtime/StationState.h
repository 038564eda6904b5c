#pragma once

// What the station is doing right now, as the status bar and the "no signal" mark show it:
// the worker threads and the camera commands report events here, the window reads a snapshot
// twice a second. No widgets; every instant comes from one replaceable clock, so tests can
// stand at any time of day. The instants in the snapshot are wall times, for showing; whether
// video is live and the camera online is decided on the steady clock, so a step of the local
// clock (daylight saving, NTP) neither freezes nor revives either.
//
// Adding a field: a member in the snapshot's group (or a new group), a reporting method that
// sets it under the lock, and a field of the status bar that reads it.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "runtime/WallTime.h"

struct StationSnapshot {
    WallMs now = 0;
    WallMs startedAt = 0; // when the state began watching (the process's start)

    // The camera as a whole: heard from (a frame, a record, a heartbeat or a command that
    // succeeded) within CAMERA_SILENCE_MS, and its video or record connection open.
    bool cameraOnline = false;
    WallMs lastSignOfLife = 0;
    // Online: since when without a break (heard from without a silence of CAMERA_SILENCE_MS and
    // a connection open all along). Offline: when last heard from, or the start when never.
    WallMs since = 0;

    struct Control {
        bool known = false; // a command has run
        bool ok = false;
        WallMs at = 0;
        std::string command;
        std::string reason; // why the last one failed
    } control;

    struct Video {
        bool connected = false;
        WallMs connectedAt = 0; // or disconnected at, whichever came last
        int32_t framesLastSecond = 0;
        WallMs lastFrame = 0;
        // A frame arrived within NO_SIGNAL_MS.
        bool live = false;
    } video;

    struct Records {
        bool connected = false;
        std::string peer;
        WallMs changedAt = 0; // connected or lost at
        WallMs lastRecord = 0;
        WallMs lastHeartbeat = 0;
        int32_t recordsToday = 0;
        int32_t imagesToday = 0;
        // The last storage failure; cleared when the next image is stored.
        std::string storageError;
        WallMs storageErrorAt = 0;
    } records;

    struct Storage {
        std::string recordFolder;
        bool spaceKnown = false;
        uint64_t freeBytes = 0;
        uint64_t totalBytes = 0;
    } storage;
};

class StationState final {
public:
    using Clock = InstantClock;

    static constexpr WallMs NO_SIGNAL_MS = 2000;
    static constexpr WallMs CAMERA_SILENCE_MS = 5000;
    static constexpr int FRAME_RING = 256; // frames remembered for the rate of the last second

    // An empty clock means instantNow.
    explicit StationState(Clock clock = {});
    // A wall-only clock that also serves as the steady one (steadyAsWall).
    explicit StationState(std::function<WallMs()> wall);
    StationState(const StationState&) = delete;
    StationState& operator=(const StationState&) = delete;

    // Control link: the outcome of one camera command.
    void commandDone(const std::string& command, bool ok, const std::string& reason = {});

    // Video link.
    void videoConnected(bool connected);
    void videoFrame();

    // Record link.
    void recordConnected(const std::string& peer);
    void recordDisconnected();
    void recordReceived();
    void heartbeatReceived();
    void imageStored();
    void storageFailed(const std::string& reason);

    // The record folder and the space left on its file system.
    void setRecordFolder(const std::string& folder);
    void setDiskSpace(uint64_t freeBytes, uint64_t totalBytes);

    StationSnapshot snapshot() const;

private:
    Instant now() const;
    void sign(const Instant& at); // the camera was heard from; caller holds the lock
    // After a connection opened or closed: the start of a time with one open; caller holds the
    // lock.
    void linked(bool wasLinked, const Instant& at);
    void rollDay(WallMs at); // daily counts start again after midnight; caller holds the lock

    Clock m_clock;
    mutable std::mutex m_lock;
    StationSnapshot m_state; // derived members are filled by snapshot()
    int64_t m_countDay = 0;
    // Steady instants of the decisions (the snapshot's wall ones are only shown).
    std::optional<int64_t> m_signSteady;
    // Where the camera's online time began: its signs without a silence, its connections without
    // a time with none open. The later one is when it came online.
    Instant m_heardSince;
    Instant m_linkedSince;
    std::optional<int64_t> m_frameSteady;
    std::optional<int64_t> m_frames[FRAME_RING];
    int m_nextFrame = 0;
};

// The state of the calling thread's camera (runtime/CameraContext.h), fed by the threads of its
// every run cycle.
StationState& stationState();
