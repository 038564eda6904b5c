#pragma once

// Runs a function on the GUI thread and waits for its result. Called from the GUI thread
// itself it runs at once.

#include <type_traits>
#include <utility>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

template <typename F> auto runOnGuiThread(F&& function) -> std::invoke_result_t<F>
{
    using Result = std::invoke_result_t<F>;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return function();
    if constexpr (std::is_void_v<Result>) {
        QMetaObject::invokeMethod(app, std::forward<F>(function), Qt::BlockingQueuedConnection);
    } else {
        Result result{};
        QMetaObject::invokeMethod(
            app, [&] { result = function(); }, Qt::BlockingQueuedConnection);
        return result;
    }
}
