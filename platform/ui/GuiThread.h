#pragma once

// Runs a function on the GUI thread and waits for its result. Called from the GUI thread
// itself it runs at once.

#include <cstdio>
#include <cstdlib>
#include <memory>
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

// GUI_THREAD_ONLY(); opens a function that must run on the GUI thread (it touches widgets or
// state only that thread owns). Debug and sanitizer builds stop at once with the function's
// name when another thread enters; a release build compiles it to nothing.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TORVEX_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TORVEX_SANITIZED 1
#endif
#if !defined(NDEBUG) || defined(TORVEX_SANITIZED)
[[noreturn]] inline void guiThreadViolation(const char* function, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: %s entered off the GUI thread\n", file, line, function);
    std::abort();
}
#define GUI_THREAD_ONLY()                                                                          \
    (isGuiThread() ? void()                                                                        \
                   : guiThreadViolation(static_cast<const char*>(__func__), __FILE__, __LINE__))
#else
#define GUI_THREAD_ONLY() void()
#endif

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

// Queues a function for receiver's thread and returns at once; dropped when receiver is gone
// before it runs. Qt orders the call with a lock of its own, which race checkers cannot see; a
// mutex held while the call is queued and taken before it runs states the same order where
// they can, so what the caller wrote before (a result it hands over) is seen as written.
template <typename F> void postToObject(QObject* receiver, F&& function)
{
    auto handOver = std::make_shared<std::mutex>();
    const std::lock_guard<std::mutex> queuing(*handOver);
    QMetaObject::invokeMethod(
        receiver,
        [handOver, call = std::forward<F>(function)]() mutable {
            const std::lock_guard<std::mutex> running(*handOver);
            call();
        },
        Qt::QueuedConnection);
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
    postToObject(app, std::forward<F>(function));
}
