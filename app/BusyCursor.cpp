#include "app/BusyCursor.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QWidget>

BusyCursor::BusyCursor(QWidget* window)
{
    if (window)
        window->repaint();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_active = true;
    qApp->installEventFilter(this);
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
