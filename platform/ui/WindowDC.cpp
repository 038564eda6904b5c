#include "platform/ui/WindowDC.h"

WindowDC::WindowDC(ViewSurface& surface) : m_surface(surface)
{
    const QSize size = surface.size();
    if (size.isEmpty())
        return;
    m_image = QImage(size, QImage::Format_RGB32);
    m_painter.begin(&m_image);
}

WindowDC::~WindowDC()
{
    if (m_image.isNull())
        return;
    m_painter.end();
    m_surface.present(std::move(m_image));
}
