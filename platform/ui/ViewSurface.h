#pragma once

// The hand-over between a view's drawing (any thread) and its widget (GUI thread).
// Worker threads never touch a widget: they draw an off-screen picture of the window's
// current size (WindowDC) and present it here; the widget's paint shows the latest picture.

#include <memory>
#include <mutex>

#include <QImage>
#include <QSize>

class ViewWindow;

class ViewSurface final {
public:
    ViewSurface() = default;
    ViewSurface(const ViewSurface&) = delete;
    ViewSurface& operator=(const ViewSurface&) = delete;

    // Size of the window's client area; empty once the window is gone.
    QSize size() const;
    bool hasWindow() const;
    // A picture of the window's current size to draw the next one into (RGB32, content left
    // over from an earlier picture): the one presented before the latest, when no one else
    // holds it any more, so that drawing a frame allocates nothing. Null when there is no
    // window or it has no size.
    QImage takeCanvas();
    // Stores the picture as the latest one and asks the window to show it; the latest before
    // it becomes the next canvas.
    void present(QImage picture);
    // Returns a canvas that was not presented, to be taken again by the next drawing.
    void giveBack(QImage canvas);
    QImage latest() const;
    // Any thread: asks the window, if there is one, to paint itself again. Requests made
    // before that paint comes are answered by that one paint.
    void requestPaint();

private:
    friend class ViewWindow;
    mutable std::mutex m_mutex;
    QSize m_size;
    QImage m_latest;
    QImage m_spare; // presented before m_latest; the GUI thread may still be showing it
    ViewWindow* m_window = nullptr;
    bool m_painting = false; // the window is inside its paint: presenting needs no new update
};

using ViewSurfacePtr = std::shared_ptr<ViewSurface>;
