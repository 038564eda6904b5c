#include "app/BusyCursor.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QWidget>

BusyCursor::BusyCursor(QWidget* window)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_active = true;
    qApp->installEventFilter(this);
    if (window) {
        // The menu that started the command has just closed over the window. Its picture goes
        // out now, and one pass over the pending events sends it and the new cursor to the
        // display (the window system's requests are otherwise held until the event loop idles,
        // which it will not do while the command blocks). No input is taken in that pass.
        window->repaint();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

BusyCursor::~BusyCursor()
{
    qApp->removeEventFilter(this);
    release();
}

void BusyCursor::release()
{
    if (!m_active)
        return;
    m_active = false;
    QApplication::restoreOverrideCursor();
}

bool BusyCursor::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && qobject_cast<QDialog*>(watched))
        release();
    return false;
}
