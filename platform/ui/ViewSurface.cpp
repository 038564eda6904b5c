#include "platform/ui/ViewSurface.h"

#include <QThread>

#include "platform/ui/ViewWindow.h"

QSize ViewSurface::size() const
{
    std::lock_guard lock(m_mutex);
    return m_window ? m_size : QSize();
}

bool ViewSurface::hasWindow() const
{
    std::lock_guard lock(m_mutex);
    return m_window != nullptr;
}

void ViewSurface::present(QImage picture)
{
    std::lock_guard lock(m_mutex);
    m_latest = std::move(picture);
    if (!m_window)
        return;
    // Inside the window's own paint the picture is shown by that paint.
    if (m_painting && QThread::currentThread() == m_window->thread())
        return;
    // Posting under the mutex: the window clears m_window under it before it dies.
    QMetaObject::invokeMethod(m_window, qOverload<>(&QWidget::update), Qt::QueuedConnection);
}

QImage ViewSurface::latest() const
{
    std::lock_guard lock(m_mutex);
    return m_latest;
}
