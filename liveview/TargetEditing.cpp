// Mouse editing of the target regions in the camera view. While the button is up the mouse
// hovers and picks the handle under it; pressing keeps that choice and every move with the
// button down drags it. The new position shows with the next frame.

#include "liveview/CameraView.h"

#include <algorithm>

#include <QMouseEvent>

#include "liveview/core/Targets.h"
#include "platform/ui/GuiThread.h"

void CameraView::MouseMove(int32_t x, int32_t y, bool leftDown)
{
    GUI_THREAD_ONLY();
    if (!m_haveLastMouse) {
        m_lastMouseX = x;
        m_lastMouseY = y;
        m_haveLastMouse = true;
    }
    {
        HLockGuard guard(*this);
        m_hover = HANDLE_NONE;
        for (int32_t i = 0; i < m_targetCount; ++i) {
            TargetSlot& slot = m_targets[i];
            if (!leftDown) {
                slot.grab = hitTest(slot.hitRects, x, y);
            } else if (slot.grab >= 0) {
                RegionMapping mapping;
                mapping.scale = m_scale.load();
                mapping.zoomOut = m_zoomOut.load();
                const float factor = mapping.factor();
                applyDrag(slot.roi, slot.grab, dragDistance(x - m_lastMouseX, factor),
                          dragDistance(y - m_lastMouseY, factor));
            }
            m_hover = slot.grab;
            // The earlier target wins where handles overlap.
            if (m_hover >= 0)
                break;
        }
    }
    m_lastMouseX = x;
    m_lastMouseY = y;
    updateCursor();
}

void CameraView::MouseDown()
{
    GUI_THREAD_ONLY();
    // Keeps the pointer's events inside the view while a region is dragged.
    if (m_window && !m_confined) {
        m_window->grabMouse();
        m_confined = true;
    }
}

void CameraView::MouseUp()
{
    GUI_THREAD_ONLY();
    {
        HLockGuard guard(*this);
        for (int32_t i = 0; i < m_targetCount; ++i)
            m_targets[i].grab = HANDLE_NONE;
    }
    if (m_window && m_confined)
        m_window->releaseMouse();
    m_confined = false;
}

void CameraView::onMousePress(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        MouseDown();
}

void CameraView::onMouseMove(QMouseEvent* event)
{
    QPoint position = event->position().toPoint();
    if (m_confined && m_window) {
        // The grabbed mouse reports positions outside the view; they count as its edge.
        position.setX(std::clamp(position.x(), 0, std::max(0, m_window->width() - 1)));
        position.setY(std::clamp(position.y(), 0, std::max(0, m_window->height() - 1)));
    }
    MouseMove(position.x(), position.y(), (event->buttons() & Qt::LeftButton) != 0);
}

void CameraView::onMouseRelease(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        MouseUp();
}

void CameraView::updateCursor()
{
    if (!m_window)
        return;
    switch (m_hover) {
    case HANDLE_LEFT:
    case HANDLE_RIGHT:
        m_window->setCursor(Qt::SizeHorCursor);
        break;
    case HANDLE_TOP:
    case HANDLE_BOTTOM:
        m_window->setCursor(Qt::SizeVerCursor);
        break;
    case HANDLE_MOVE:
        m_window->setCursor(Qt::SizeAllCursor);
        break;
    default:
        m_window->unsetCursor();
        break;
    }
}
