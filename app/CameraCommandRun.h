#pragma once

// How a menu command talks to a camera without holding up the GUI thread: the exchange runs on
// the camera's command worker (runtime/CommandQueue.h), its result comes back to the GUI
// thread, and what the GUI thread does with it runs only while receiver (the window that
// asked) still exists.

#include <utility>

#include <QObject>
#include <QPointer>

#include "config/dialogs/CameraExchange.h"
#include "platform/ui/GuiThread.h"
#include "runtime/CameraContext.h"
#include "runtime/CommandQueue.h"

// GUI thread. work runs on camera's worker and returns a value; then(value) runs on the GUI
// thread afterwards, unless receiver is gone by then.
template <typename Work, typename Then>
void runOnCamera(CameraContext& camera, QObject* receiver, Work work, Then then)
{
    QPointer<QObject> alive(receiver);
    camera.commands().post([alive, work = std::move(work), then = std::move(then)]() mutable {
        auto result = work();
        postToGuiThread([alive, result = std::move(result), then]() mutable {
            if (alive)
                then(std::move(result));
        });
    });
}

// A settings dialog's runner (config/dialogs/CameraExchange.h) on camera's worker.
inline ExchangeRunner cameraRunner(CameraContext& camera, QObject* receiver)
{
    return [&camera, receiver](CameraExchange exchange, std::function<void(bool)> done) {
        runOnCamera(camera, receiver, std::move(exchange), std::move(done));
    };
}
