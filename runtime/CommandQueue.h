#pragma once

// The command worker of one camera: the exchanges the operator starts (menu commands, the
// dialogs' reads and confirming writes) run on a thread of the camera's own ("camera command"),
// bound to the camera (CameraScope), in the order they were queued, one at a time. A camera
// that is slow or gone holds up only its own queue, never the GUI thread or another camera.
//
// The camera counts as busy (CameraContext::commandsRunning) from the moment a task is queued
// until it has returned. The thread starts with the first task and runs until stop(), which the
// camera's owner calls when the camera's cycle or the station ends.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class CameraContext;

class CommandQueue final {
public:
    using Task = std::function<void()>;

    explicit CommandQueue(CameraContext& camera);
    // Stops (see stop()).
    ~CommandQueue();
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;

    // Any thread: queues task behind those queued before. Ignored (logged) while stop() runs.
    void post(Task task);
    // Drops the tasks not yet started (logged), cuts the running one's exchange short (see
    // setInterrupt; else it ends at its own deadline), waits for it and ends the thread. A
    // later post starts a new one.
    void stop();
    // Any thread: a task is queued or running.
    bool busy() const;
    // Called on the worker each time the last queued task has returned and the camera no
    // longer counts it as busy (the window greys the camera's items until then).
    void setIdleHandler(Task handler);

    // Worker: while an exchange of the running task is open, stop() calls interrupt (under the
    // queue's lock, so it never outlives the exchange: clear it before the exchange goes).
    // False, and nothing kept, on any other thread.
    bool setInterrupt(Task interrupt);

private:
    void run();

    CameraContext& m_camera;
    mutable std::mutex m_lock; // the fields below
    std::condition_variable m_wake;
    std::deque<Task> m_tasks;
    Task m_idleHandler;
    Task m_interrupt;
    bool m_running = false; // a task has been taken and not yet returned
    bool m_stopping = false;
    std::thread m_thread;
    std::thread::id m_workerId;
};
