#pragma once

// What belongs to one camera of the station: its address and name, the end of its run cycle,
// its window record, its record connection, its status, its record folder, its settings as read
// from it, and whether a command to it runs. The station owns one per camera.
//
// The threads of a camera (its run cycle, record and video threads) are bound to it with
// CameraScope, so the code they run reaches its own camera through currentCamera(); the GUI
// thread is bound to the camera whose view is open. A thread bound to none works on the
// station's first camera, defaultCamera(), which is the whole station when it has one camera
// (and what the process-wide names of runtime/RunState.h stand for).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <json/json.h>

#include "runtime/StationState.h"

class AlarmCenter;
class CommandQueue;
struct MainFrameState;
struct VideoStream;

class CameraContext final {
public:
    explicit CameraContext(std::string address = DEFAULT_ADDRESS, std::string name = {});
    CameraContext(const CameraContext&) = delete;
    CameraContext& operator=(const CameraContext&) = delete;
    ~CameraContext();

    static constexpr const char* DEFAULT_ADDRESS = "192.168.1.100";
    // The address holds at most this many characters (longer ones are cut at a character).
    static constexpr size_t MAX_ADDRESS = 31;

    // Any thread: copies under the camera's lock.
    std::string address() const;
    void setAddress(const std::string& address);
    // The name the operator reads (empty: none given).
    std::string name() const;
    void setName(const std::string& name);
    // The name, or the address when it has none.
    std::string label() const;

    // The record folder, relative to the data folder ("record" or "record/<label>").
    std::string recordFolder() const;
    void setRecordFolder(const std::string& folder);

    StationState& state() { return m_state; }

    // Set to end the camera's run cycle; reconnect says how the next one starts (RunState.h).
    std::atomic<uint8_t> quit{0};
    std::atomic<uint8_t> reconnect{0};
    // The camera's window record while its views exist.
    std::atomic<MainFrameState*> mainFrame{nullptr};
    // The record connection being served (-1: none); see records/RecordServer.h.
    std::atomic<int> recordSocket{-1};
    // The camera's alarm rules and limits while its cycles run (null: no alarms).
    std::atomic<AlarmCenter*> alarms{nullptr};
    // Commands to this camera queued on its worker or running (on any thread) now.
    std::atomic<int> commandsRunning{0};
    // The worker the operator's commands to this camera run on (runtime/CommandQueue.h).
    CommandQueue& commands() { return *m_commands; }
    // The camera's video stream state; null: the process's own (the first camera's).
    VideoStream* video = nullptr;

    // The camera's trigger settings and target configuration as last read from it. Only its
    // run cycle and the GUI thread touch them, never at the same time.
    int32_t autoTrigger = 0;
    int32_t videoTrigger = 0;
    Json::Value tpdConfig;

    // Record connections the station's listener handed to this camera, newest kept.
    // Listener thread: hands over connection (a descriptor this camera now owns); an older one
    // still waiting is closed. False when the camera takes none (its cycle is not receiving).
    bool handConnection(int connection, const std::string& peer);
    // Record thread: waits up to waitMs for a handed connection; -1 when none came.
    int takeConnection(std::string& peer, int waitMs);
    bool hasConnection() const;
    // Whether the camera takes handed connections; switching off closes one still waiting and
    // wakes a waiting takeConnection.
    void setReceiving(bool receiving);

private:
    mutable std::mutex m_lock; // address, name, folder
    std::string m_address;
    std::string m_name;
    std::string m_recordFolder = "record";
    StationState m_state;

    mutable std::mutex m_inboxLock;
    std::condition_variable m_inboxWake;
    bool m_receiving = false;
    int m_pending = -1;
    std::string m_pendingPeer;

    // Last: its worker stops before anything it may reach goes.
    std::unique_ptr<CommandQueue> m_commands;
};

// The station's first camera.
CameraContext& defaultCamera();
// The camera this thread is bound to, else the first camera.
CameraContext& currentCamera();

// Binds the calling thread to camera until it goes out of scope (the binding before it returns).
class CameraScope final {
public:
    explicit CameraScope(CameraContext& camera);
    ~CameraScope();
    CameraScope(const CameraScope&) = delete;
    CameraScope& operator=(const CameraScope&) = delete;

private:
    CameraContext* m_previous;
};
