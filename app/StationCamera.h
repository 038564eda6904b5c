#pragma once

// One camera of a station of several. It owns what is the camera's own: its CameraContext (the
// first camera's is the process's defaultCamera()), its video stream, its alarm rules and
// limits, its window record (views filled in by the station window) and its run cycle on a
// thread of its own ("camera cycle"): reach the camera (tried again after 5 s, growing to 60 s,
// as an unattended station does), configure it, run its record and video threads until the
// cycle ends (連接 or 断开 on its view, or the station closing), then again. Nothing here waits
// on another camera: a camera that is down, slow or hostile holds up only its own cycle.

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "alarms/AlarmCenter.h"
#include "app/StationCameras.h"
#include "runtime/CameraContext.h"
#include "runtime/RunState.h"

class History;
struct VideoStream;

class StationCamera final {
public:
    // first: the station's first camera, whose context is defaultCamera().
    StationCamera(const CameraEntry& entry, bool first, History& history,
                  const AlarmCenterOptions& alarmOptions);
    ~StationCamera();
    StationCamera(const StationCamera&) = delete;
    StationCamera& operator=(const StationCamera&) = delete;

    CameraContext& context() { return *m_context; }
    MainFrameState& frame() { return m_frame; }
    AlarmCenter& alarms() { return *m_alarms; }

    // --once: every attempt to reach the camera (the first, and after 连接/断开) is made once; a
    // failed one is reported and ends the station (gaveUp). Set before start.
    void setOnce(bool once) { m_once = once; }
    // The first attempt, made before start (on any thread; it binds itself to the camera): the
    // reason it failed, empty when the camera now sends its records here (the first cycle then
    // goes straight on).
    std::string reachFirst();
    // The camera could not be reached under --once.
    bool gaveUp() const { return m_gaveUp; }

    // Starts the cycle thread; the station window's views of this camera exist by then.
    void start();
    // Ends the cycle and lets no new one start; returns at once.
    void requestStop();
    // requestStop, then joins the thread.
    void stop();

private:
    void run();
    void cycle();

    std::unique_ptr<CameraContext> m_own; // null for the first camera
    CameraContext* m_context;
    std::unique_ptr<VideoStream> m_video;
    std::unique_ptr<AlarmCenter> m_alarms;
    MainFrameState m_frame;
    History& m_history;
    std::atomic<bool> m_stopping{false};
    bool m_once = false;
    bool m_reached = false;
    std::atomic<bool> m_gaveUp{false};
    std::thread m_thread;
};
