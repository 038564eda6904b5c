#include "platform/ui/ViewWindow.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>

ViewWindow::ViewWindow(ViewHandler* handler, ViewSurfacePtr surface, QWidget* parent)
    : QWidget(parent), m_handler(handler), m_surface(std::move(surface))
{
    // The picture covers the whole widget; nothing needs erasing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    std::lock_guard lock(m_surface->m_mutex);
    m_surface->m_window = this;
    m_surface->m_size = size();
}

ViewWindow::~ViewWindow()
{
    {
        std::lock_guard lock(m_surface->m_mutex);
        m_surface->m_window = nullptr;
        m_surface->m_size = QSize();
    }
    if (m_handler)
        m_handler->onWindowDestroyed();
}

void ViewWindow::paintEvent(QPaintEvent* event)
{
    if (m_handler && m_handler->paintsInto()) {
        QPainter painter(this);
        m_handler->onPaintInto(painter, size());
        m_handler->onPaintOver(painter, size());
        return;
    }
    // A mark laid over the picture covers more than a new picture may change, so its coming
    // or going repaints the whole window. This paint may reach only part of it (a frame's
    // changed rectangle, or less than the window where a sibling view overlaps it, which no
    // paint ever reaches): it is painted in the new state, and one more paint of the whole
    // window follows.
    const bool paintsOver = m_handler && m_handler->paintsOver();
    if (m_paintedOver != paintsOver && !QRegion(rect()).subtracted(event->region()).isEmpty())
        update();
    m_paintedOver = paintsOver;
    {
        std::lock_guard lock(m_surface->m_mutex);
        m_surface->m_paintRegion = event->region();
    }
    if (m_handler)
        m_handler->onPaint();
    QImage picture;
    {
        std::lock_guard lock(m_surface->m_mutex);
        m_surface->m_paintRegion = QRegion();
        picture = m_surface->m_latest;
    }
    {
        QPainter painter(this);
        if (picture.isNull()) {
            painter.fillRect(rect(), Qt::black);
        } else if (picture.size() == size()) {
            // Only what changed is copied: a frame leaves the black bands beside the picture
            // as they were.
            for (const QRect& changed : event->region())
                painter.drawImage(changed, picture, changed);
        } else if (m_handler) {
            m_handler->onPaintResized(painter, picture, size());
        } else {
            ViewHandler::drawAtCorner(painter, picture, size());
        }
        if (m_handler)
            m_handler->onPaintOver(painter, size());
    }
    // Let go of the picture under the mutex: a drawing thread that takes it up as its next
    // canvas (ViewSurface::takeCanvas) then writes only after this paint has read it.
    std::lock_guard lock(m_surface->m_mutex);
    picture = QImage();
}

void ViewHandler::onPaintResized(QPainter& painter, const QImage& picture, const QSize& client)
{
    drawAtCorner(painter, picture, client);
}

void ViewHandler::drawAtCorner(QPainter& painter, const QImage& picture, const QSize& client)
{
    painter.fillRect(QRect(QPoint(0, 0), client), Qt::black);
    painter.drawImage(0, 0, picture);
}

void ViewWindow::resizeEvent(QResizeEvent*)
{
    {
        std::lock_guard lock(m_surface->m_mutex);
        m_surface->m_size = size();
    }
    if (m_handler)
        m_handler->onResize(size());
}

void ViewWindow::mousePressEvent(QMouseEvent* event)
{
    if (m_handler)
        m_handler->onMousePress(event);
}

void ViewWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (m_handler)
        m_handler->onMouseMove(event);
}

void ViewWindow::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_handler)
        m_handler->onMouseRelease(event);
}

void ViewWindow::wheelEvent(QWheelEvent* event)
{
    if (m_handler)
        m_handler->onWheel(event);
}

void ViewWindow::contextMenuEvent(QContextMenuEvent* event)
{
    if (m_handler)
        m_handler->onContextMenu(event);
}
