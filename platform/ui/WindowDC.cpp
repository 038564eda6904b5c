#include "platform/ui/WindowDC.h"

WindowDC::WindowDC(ViewSurface& surface) : m_surface(surface)
{
    m_image = surface.takeCanvas();
    if (!m_image.isNull())
        m_painter.begin(&m_image);
}

WindowDC::~WindowDC()
{
    if (m_image.isNull())
        return;
    m_painter.end();
    m_surface.present(std::move(m_image));
}
