#pragma once

// The hand-over between a view's drawing (any thread) and its widget (GUI thread).
// Worker threads never touch a widget: they draw an off-screen picture of the window's
// current size (WindowDC) and present it here; the widget's paint shows the latest picture.

#include <memory>
#include <mutex>

#include <QImage>
#include <QRect>
#include <QRegion>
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
    // window or it has no size. drawn, when given, receives the part of the canvas that may
    // hold anything but black (all of a new one).
    QImage takeCanvas(QRect* drawn = nullptr);
    // Stores the picture as the latest one and asks the window to show it; the latest before
    // it becomes the next canvas. drawn is the part of the picture that may hold anything but
    // black: outside it and the latest picture's, the two are the same, so the window repaints
    // only that much. A null rectangle means the whole picture.
    void present(QImage picture, QRect drawn = QRect());
    // Returns a canvas that was not presented, to be taken again by the next drawing; it may
    // have been drawn on anywhere.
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
    QImage m_spare;      // presented before m_latest; the GUI thread may still be showing it
    QRect m_latestDrawn; // where each picture may differ from black
    QRect m_spareDrawn;
    ViewWindow* m_window = nullptr;
    // While the window is inside its paint, the region it paints (empty otherwise): a picture
    // presented there that changes nothing outside it needs no new update.
    QRegion m_paintRegion;
};

using ViewSurfacePtr = std::shared_ptr<ViewSurface>;
