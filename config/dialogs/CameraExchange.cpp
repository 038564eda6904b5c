#include "config/dialogs/CameraExchange.h"

#include <utility>

#include <QPointer>
#include <QWidget>

void runConfirmingExchange(QWidget& dialog, const ExchangeRunner& runner, CameraExchange exchange,
                           std::function<void(bool)> done)
{
    if (!runner) {
        done(exchange());
        return;
    }
    // A dialog closed meanwhile (the window closing) gets no outcome; the log and the status
    // bar still get theirs from the exchange itself.
    dialog.setEnabled(false);
    QPointer<QWidget> alive(&dialog);
    runner(std::move(exchange), [alive, done = std::move(done)](bool result) {
        if (!alive)
            return;
        alive->setEnabled(true);
        done(result);
    });
}
