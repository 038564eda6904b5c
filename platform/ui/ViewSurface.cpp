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

QImage ViewSurface::takeCanvas()
{
    QImage canvas;
    QSize size;
    {
        std::lock_guard lock(m_mutex);
        if (!m_window)
            return QImage();
        size = m_size;
        canvas.swap(m_spare);
    }
    if (size.isEmpty())
        return QImage();
    // No one can take a new reference to the spare, so once detached it stays so: a paint
    // still showing it (it was the latest a moment ago) keeps its copy and a new one is made.
    // The window's paint lets go of its copy under the mutex, so its reads come first.
    if (canvas.isDetached() && canvas.size() == size && canvas.format() == QImage::Format_RGB32)
        return canvas;
    return QImage(size, QImage::Format_RGB32);
}

void ViewSurface::present(QImage picture)
{
    std::lock_guard lock(m_mutex);
    m_spare = std::move(m_latest);
    m_latest = std::move(picture);
    if (!m_window)
        return;
    // Inside the window's own paint the picture is shown by that paint.
    if (m_painting && QThread::currentThread() == m_window->thread())
        return;
    // Posting under the mutex: the window clears m_window under it before it dies.
    QMetaObject::invokeMethod(m_window, qOverload<>(&QWidget::update), Qt::QueuedConnection);
}

void ViewSurface::giveBack(QImage canvas)
{
    std::lock_guard lock(m_mutex);
    if (m_spare.isNull())
        m_spare = std::move(canvas);
}

QImage ViewSurface::latest() const
{
    std::lock_guard lock(m_mutex);
    return m_latest;
}

void ViewSurface::requestPaint()
{
    std::lock_guard lock(m_mutex);
    // Posting under the mutex: the window clears m_window under it before it dies.
    if (m_window)
        QMetaObject::invokeMethod(m_window, qOverload<>(&QWidget::update), Qt::QueuedConnection);
}
