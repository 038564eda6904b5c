#pragma once

// The child widget of a view. It shows the latest presented picture and forwards its events to
// the view object, which owns the data, the lock and the drawing.

#include <QWidget>

#include "platform/ui/ViewSurface.h"

class QContextMenuEvent;
class QImage;
class QMouseEvent;
class QPainter;
class QWheelEvent;

// Event hooks a view implements; all run on the GUI thread.
class ViewHandler {
public:
    virtual ~ViewHandler() = default;
    virtual void onMousePress(QMouseEvent*) {}
    virtual void onMouseMove(QMouseEvent*) {}
    virtual void onMouseRelease(QMouseEvent*) {}
    virtual void onWheel(QWheelEvent*) {}
    virtual void onContextMenu(QContextMenuEvent*) {}
    virtual void onResize(const QSize&) {}
    // Called at the start of a paint; a view that draws on the GUI thread draws here through
    // a WindowDC, whose picture this paint then shows.
    virtual void onPaint() {}
    // A view that draws only on the GUI thread draws straight into the window in its paint
    // (onPaintInto), with no picture in between; the surface's picture is then never shown.
    virtual bool paintsInto() const { return false; }
    virtual void onPaintInto(QPainter&, const QSize&) {}
    // Called after the latest picture was drawn: marks the GUI thread itself lays over it
    // (they stay on screen even while the view's own drawing thread is stuck).
    virtual void onPaintOver(QPainter&, const QSize&) {}
    // Whether onPaintOver draws anything now.
    virtual bool paintsOver() const { return false; }
    // Draws a picture made for another size of the window (the window was resized and no new
    // picture has come since, as while a camera is silent) over the whole client area. By
    // default at the top-left corner with black around it.
    virtual void onPaintResized(QPainter& painter, const QImage& picture, const QSize& client);
    static void drawAtCorner(QPainter& painter, const QImage& picture, const QSize& client);
    virtual void onWindowDestroyed() {}
};

class ViewWindow final : public QWidget {
    Q_OBJECT
public:
    ViewWindow(ViewHandler* handler, ViewSurfacePtr surface, QWidget* parent);
    ~ViewWindow() override;

    const ViewSurfacePtr& surface() const { return m_surface; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    ViewHandler* m_handler;
    ViewSurfacePtr m_surface;
    bool m_paintedOver = false; // the last paint laid the handler's mark over the picture
};
