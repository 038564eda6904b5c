/*
 * Runs posted tasks in order on one worker thread, started by the first post and bound to the
 * camera. Each task counts in commandsRunning from post until it returns or stop drops it. stop
 * flags stopping, takes the queue and thread, calls any interrupt, joins, then clears the flag so
 * that a later post starts a new worker.
 */
#include "runtime/CommandQueue.h"

#include <utility>

#include "platform/NativeThread.h"
#include "runtime/CameraContext.h"
#include "runtime/HLog.h"

CommandQueue::CommandQueue(CameraContext& camera) : m_camera(camera) {}

CommandQueue::~CommandQueue()
{
    stop();
}

void CommandQueue::post(Task task)
{
    {
        std::lock_guard hold(m_lock);
        if (!m_stopping) {
            // Taken off again once per task: by the worker after the task returns, or by stop when
            // it is dropped.
            ++m_camera.commandsRunning;
            m_tasks.push_back(std::move(task));
            if (!m_thread.joinable())
                m_thread = std::thread([this] { run(); });
            m_wake.notify_one();
            return;
        }
    }
    LOGF(LOG_WRN, "camera %s: command not run, its worker is stopping\n",
         m_camera.address().c_str());
}

void CommandQueue::stop()
{
    std::deque<Task> dropped;
    std::thread worker;
    {
        std::lock_guard hold(m_lock);
        m_stopping = true;
        dropped.swap(m_tasks);
        worker = std::move(m_thread);
        // The one place two locks are held at once: the exchange's socket takes its own briefly
        // to shut the connection down, and never waits for this one meanwhile.
        if (m_interrupt)
            m_interrupt();
    }
    m_wake.notify_all();
    if (!dropped.empty()) {
        m_camera.commandsRunning -= static_cast<int>(dropped.size());
        LOGF(LOG_WRN, "camera %s: %zu queued commands not run\n", m_camera.address().c_str(),
             dropped.size());
    }
    // Destroyed here, off the lock: a task's captures may take locks of their own.
    dropped.clear();
    if (worker.joinable())
        worker.join();
    // Cleared only after the join, so a post made during stop is refused rather than starting a
    // second worker beside the one being joined.
    std::lock_guard hold(m_lock);
    m_stopping = false;
}

bool CommandQueue::busy() const
{
    std::lock_guard hold(m_lock);
    return m_running || !m_tasks.empty();
}

void CommandQueue::setIdleHandler(Task handler)
{
    std::lock_guard hold(m_lock);
    m_idleHandler = std::move(handler);
}

bool CommandQueue::setInterrupt(Task interrupt)
{
    std::lock_guard hold(m_lock);
    // m_workerId is set only by the worker itself and reset when it exits, so every other thread
    // is refused.
    if (std::this_thread::get_id() != m_workerId)
        return false;
    m_interrupt = std::move(interrupt);
    return true;
}

void CommandQueue::run()
{
    platform::setCurrentThreadName("camera command");
    const CameraScope bound(m_camera);
    {
        std::lock_guard hold(m_lock);
        m_workerId = std::this_thread::get_id();
    }
    for (;;) {
        Task task;
        {
            std::unique_lock hold(m_lock);
            m_wake.wait(hold, [this] { return m_stopping || !m_tasks.empty(); });
            if (m_stopping) {
                // The number may be another thread's later.
                m_workerId = {};
                return;
            }
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
            m_running = true;
        }
        task();
        task = nullptr;
        Task idle;
        {
            std::lock_guard hold(m_lock);
            m_running = false;
            // Copied under the lock but called after commandsRunning drops and outside the lock,
            // so the handler sees the camera idle and may post itself.
            if (m_tasks.empty())
                idle = m_idleHandler;
        }
        --m_camera.commandsRunning;
        if (idle)
            idle();
    }
}
