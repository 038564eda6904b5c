#pragma once

// The station's one record listener when it has several cameras: accepts every connection on
// RECORD_PORT and hands it to the camera whose address it comes from (compared as text, as a
// single camera's server does), whose record thread serves it; a connection from any other
// address, or for a camera whose cycle is not receiving, is closed at once. Accepting and
// handing over never waits on a camera, so a slow or hostile camera holds up no other.

#include <atomic>
#include <memory>
#include <vector>

#include "runtime/CameraContext.h"
#include "runtime/HThread.h"

class RecordDispatch final {
public:
    // cameras outlive the dispatch.
    explicit RecordDispatch(std::vector<CameraContext*> cameras);
    ~RecordDispatch();
    RecordDispatch(const RecordDispatch&) = delete;
    RecordDispatch& operator=(const RecordDispatch&) = delete;

    // Starts the "record listener" thread; the cameras' record servers take handed connections
    // from now on.
    void start();
    // Stops and joins it (the listener is shut down).
    void stop();

private:
    static void listenTurn(ThreadMessage* message, void* user);
    void acceptOne();

    std::vector<CameraContext*> m_cameras;
    std::unique_ptr<HThread> m_thread;
    std::atomic<bool> m_stopping{false};
};
