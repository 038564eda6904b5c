/*
 * Takes a canvas from the surface when built, opens a painter on demand, and presents the canvas
 * on destruction unless discard gave it back first.
 */
#include "platform/ui/WindowDC.h"

WindowDC::WindowDC(ViewSurface& surface) : m_surface(surface)
{
    m_image = surface.takeCanvas(&m_previouslyDrawn);
}

QPainter& WindowDC::painter()
{
    if (!m_painter.isActive() && !m_image.isNull())
        m_painter.begin(&m_image);
    return m_painter;
}

WindowDC::~WindowDC()
{
    if (m_image.isNull())
        return;
    // What a painter drew may lie anywhere.
    const bool painted = m_painter.isActive();
    if (painted)
        m_painter.end();
    // An unset m_drawn is null, which present reads as the whole picture.
    m_surface.present(std::move(m_image), painted ? QRect() : m_drawn);
}

void WindowDC::discard()
{
    if (m_image.isNull())
        return;
    if (m_painter.isActive())
        m_painter.end();
    m_surface.giveBack(std::move(m_image));
    m_image = QImage();
}
