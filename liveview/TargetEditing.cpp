// Mouse editing of the target regions in the camera view. While the button is up the mouse
// hovers and picks the handle under it; pressing keeps that choice, selects its target, and
// every move with the button down drags it. The new position shows with the next frame.

#include "liveview/CameraView.h"

#include <algorithm>

#include <QMouseEvent>
#include <QScreen>

#include "liveview/core/Targets.h"
#include "liveview/core/ViewGeometry.h"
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

void CameraView::MouseDown(int32_t x, int32_t y)
{
    GUI_THREAD_ONLY();
    {
        HLockGuard guard(*this);
        int32_t chosen = -1;
        int64_t chosenArea = 0;
        for (int32_t i = 0; i < m_targetCount; ++i) {
            const TargetSlot& slot = m_targets[i];
            // The handle being grabbed names its target, as the drag that follows moves it.
            if (slot.grab >= 0) {
                chosen = i;
                break;
            }
            const SlotRect& r = slot.screenRect;
            const SlotRect upright{std::min(r.left, r.right), std::min(r.top, r.bottom),
                                   std::max(r.left, r.right), std::max(r.top, r.bottom)};
            const int64_t area =
                int64_t{upright.right - upright.left} * (upright.bottom - upright.top);
            // Of nested regions, the inner one: the outer is still reached outside it.
            if (upright.contains(x, y) && (chosen < 0 || area < chosenArea)) {
                chosen = i;
                chosenArea = area;
            }
        }
        m_selected = chosen;
    }
    MouseDown();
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
    if (event->button() == Qt::LeftButton) {
        const QPoint position = event->position().toPoint();
        MouseDown(position.x(), position.y());
    }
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

SlotRect CameraView::visiblePictureArea(const QSize& picture, float& perClientPixel) const
{
    const SlotRect whole{0, 0, picture.width(), picture.height()};
    perClientPixel = 0.0f;
    const int32_t frameWidth = m_drawnFrameWidth.load();
    const int32_t frameHeight = m_drawnFrameHeight.load();
    if (!m_window || frameWidth <= 0 || frameHeight <= 0)
        return whole;
    const QRect client = m_window->rect();
    // What covers the view or lies off the screen (a window larger than the screen) is not
    // where the operator looks for a new target.
    QRect visible = m_window->visibleRegion().boundingRect();
    if (visible.isEmpty())
        visible = client;
    if (const QScreen* screen = m_window->screen()) {
        const QRect available = screen->availableGeometry();
        visible &= QRect(m_window->mapFromGlobal(available.topLeft()), available.size());
    }
    if (visible.isEmpty())
        return whole;
    const PictureLayout layout =
        fitPicture(frameWidth, frameHeight, client.width(), client.height());
    if (layout.scale <= 0.0f)
        return whole;
    const float toPicture =
        static_cast<float>(picture.width()) / static_cast<float>(frameWidth) / layout.scale;
    perClientPixel = toPicture;
    const auto mapX = [&](int32_t x) {
        return std::clamp(static_cast<int32_t>(static_cast<float>(x - layout.originX) * toPicture),
                          0, picture.width());
    };
    const auto mapY = [&](int32_t y) {
        return std::clamp(static_cast<int32_t>(static_cast<float>(y - layout.originY) * toPicture),
                          0, picture.height());
    };
    const SlotRect area{mapX(visible.left()), mapY(visible.top()), mapX(visible.right() + 1),
                        mapY(visible.bottom() + 1)};
    return area.right > area.left && area.bottom > area.top ? area : whole;
}
