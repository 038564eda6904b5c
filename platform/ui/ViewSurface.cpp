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

QImage ViewSurface::takeCanvas(QRect* drawn)
{
    QImage canvas;
    QRect canvasDrawn;
    QSize size;
    {
        std::lock_guard lock(m_mutex);
        if (!m_window)
            return QImage();
        size = m_size;
        canvas.swap(m_spare);
        canvasDrawn = m_spareDrawn;
    }
    if (size.isEmpty())
        return QImage();
    // No one can take a new reference to the spare, so once detached it stays so: a paint
    // still showing it (it was the latest a moment ago) keeps its copy and a new one is made.
    // The window's paint lets go of its copy under the mutex, so its reads come first.
    if (!canvas.isDetached() || canvas.size() != size || canvas.format() != QImage::Format_RGB32) {
        canvas = QImage(size, QImage::Format_RGB32);
        canvasDrawn = canvas.rect();
    }
    if (drawn)
        *drawn = canvasDrawn;
    return canvas;
}

void ViewSurface::present(QImage picture, QRect drawn)
{
    std::lock_guard lock(m_mutex);
    drawn = drawn.isNull() ? picture.rect() : drawn.intersected(picture.rect());
    // A picture of another size than the one shown changes the whole window.
    const QRect changed = m_latest.size() == picture.size() ? drawn.united(m_latestDrawn)
                                                            : QRect(QPoint(0, 0), m_size);
    m_spare = std::move(m_latest);
    m_spareDrawn = m_latestDrawn;
    m_latest = std::move(picture);
    m_latestDrawn = drawn;
    if (!m_window || changed.isEmpty())
        return;
    // Inside the window's own paint the picture is shown by that paint, as far as it reaches.
    if (!m_paintRegion.isEmpty() && QThread::currentThread() == m_window->thread() &&
        QRegion(changed).subtracted(m_paintRegion).isEmpty())
        return;
    // Posting under the mutex: the window clears m_window under it before it dies, and an
    // event posted to it goes with it.
    ViewWindow* window = m_window;
    QMetaObject::invokeMethod(
        window, [window, changed] { window->update(changed); }, Qt::QueuedConnection);
}

void ViewSurface::giveBack(QImage canvas)
{
    std::lock_guard lock(m_mutex);
    if (m_spare.isNull()) {
        m_spare = std::move(canvas);
        m_spareDrawn = m_spare.rect();
    }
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
