#pragma once

// Runs a function on the GUI thread and waits for its result. Called from the GUI thread
// itself it runs at once.

#include <mutex>
#include <type_traits>
#include <utility>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

// True on the thread that owns the application object (and when there is none yet).
inline bool isGuiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

template <typename F> auto runOnGuiThread(F&& function) -> std::invoke_result_t<F>
{
    using Result = std::invoke_result_t<F>;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return function();
    // Qt orders the call with a semaphore of its own, which race checkers cannot see; the
    // mutex taken on both sides of the hand-over states the same order where they can.
    std::mutex handOver;
    {
        const std::lock_guard<std::mutex> before(handOver);
    }
    if constexpr (std::is_void_v<Result>) {
        QMetaObject::invokeMethod(
            app,
            [&] {
                const std::lock_guard<std::mutex> running(handOver);
                function();
            },
            Qt::BlockingQueuedConnection);
        const std::lock_guard<std::mutex> after(handOver);
    } else {
        Result result{};
        QMetaObject::invokeMethod(
            app,
            [&] {
                const std::lock_guard<std::mutex> running(handOver);
                result = function();
            },
            Qt::BlockingQueuedConnection);
        const std::lock_guard<std::mutex> after(handOver);
        return result;
    }
}

// Queues a function for the GUI thread and returns at once; it runs when that thread's event
// loop (or a modal loop nested in it) next processes events. Without an application object it
// runs at once.
template <typename F> void postToGuiThread(F&& function)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        function();
        return;
    }
    QMetaObject::invokeMethod(app, std::forward<F>(function), Qt::QueuedConnection);
}
