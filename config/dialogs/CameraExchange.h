#pragma once

// Where a settings dialog's exchanges with the camera run. The window opens a dialog with the
// camera's values already read on the camera's command worker (runtime/CommandQueue.h) and hands
// it a runner for its confirming exchange, so the GUI thread never waits on the camera. Without
// a runner (a dialog opened on its own, as its tests do) the dialog reads when it opens and
// runs its confirming exchange at once, on its own thread.

#include <functional>

class QWidget;

// The confirming exchange: true when it got as far as sending the write (whatever the camera
// answered to it), false when the camera could not be reached or read.
using CameraExchange = std::function<bool()>;
// Runs exchange off the GUI thread and calls done with its result on the GUI thread.
using ExchangeRunner = std::function<void(CameraExchange exchange, std::function<void(bool)> done)>;

// GUI thread: runs exchange with runner, or at once without one, then done(result) while the
// dialog still exists. The dialog is greyed while the exchange runs on the worker.
void runConfirmingExchange(QWidget& dialog, const ExchangeRunner& runner, CameraExchange exchange,
                           std::function<void(bool)> done);
