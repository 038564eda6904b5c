#pragma once

// A device context of a view's window for any thread: an off-screen picture of the window's
// current size, one of two that the surface hands back and forth (ViewSurface::takeCanvas), so
// it holds an older picture until drawn over. Releasing it (destruction) hands the finished
// picture to the window in one block, so it also serves as the off-screen buffer (HMemDC) of
// the views.

#include <QImage>
#include <QPainter>

#include "platform/ui/ViewSurface.h"

class WindowDC final {
public:
    explicit WindowDC(ViewSurface& surface);
    ~WindowDC();
    WindowDC(const WindowDC&) = delete;
    WindowDC& operator=(const WindowDC&) = delete;

    // False when the window is gone or zero-sized: there is nothing to draw on.
    bool isValid() const { return !m_image.isNull(); }
    // Begun on first use: a view that writes the picture's pixels itself never opens one.
    QPainter& painter();
    QImage& image() { return m_image; }
    int width() const { return m_image.width(); }
    int height() const { return m_image.height(); }
    // For drawing that writes the pixels itself and leaves black what it need not touch: the
    // part of the canvas that may hold anything but black from an earlier picture, and the
    // part of this picture that may (the window then repaints no more than these two). Without
    // a call, or once the painter is used, the whole picture counts as drawn.
    QRect previouslyDrawn() const { return m_previouslyDrawn; }
    void setDrawn(const QRect& drawn) { m_drawn = drawn; }
    // Drops what was drawn: the window keeps its picture, the canvas goes back to the surface.
    void discard();

private:
    ViewSurface& m_surface;
    QImage m_image;
    QPainter m_painter;
    QRect m_previouslyDrawn;
    QRect m_drawn; // null: all of it
};

// Off-screen composition over a target context. The target is already off-screen, so this
// draws straight into it; the picture reaches the window once, when the target is released.
class HMemDC final {
public:
    explicit HMemDC(WindowDC& target) : m_target(target) {}
    QPainter& painter() { return m_target.painter(); }
    QImage& image() { return m_target.image(); }
    QRect previouslyDrawn() const { return m_target.previouslyDrawn(); }
    void setDrawn(const QRect& drawn) { m_target.setDrawn(drawn); }
    int width() const { return m_target.width(); }
    int height() const { return m_target.height(); }

private:
    WindowDC& m_target;
};
