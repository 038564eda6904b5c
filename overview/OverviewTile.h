#pragma once

// One camera's tile of the station overview: its live picture (a view window the camera's video
// thread presents into), its name and address, its state and its alarm under the picture, and a
// frame that is red while the camera has an unacknowledged alarm. GUI thread only.

#include <QWidget>

#include "overview/TileStatus.h"
#include "overview/TileText.h"
#include "platform/ui/ViewWindow.h"

class OverviewTile final : public QWidget, private ViewHandler {
public:
    // Border around the picture and the text; red with an alarm.
    static constexpr int BORDER = 3;
    static constexpr QRgb COLOUR_ALARM = 0xffe02020;
    static constexpr QRgb COLOUR_FOCUS = 0xff3d8eea;
    static constexpr QRgb COLOUR_BORDER = 0xff404040;
    static constexpr QRgb COLOUR_BACKGROUND = 0xff1c1c1c;

    explicit OverviewTile(QWidget* parent);
    ~OverviewTile() override;

    const ViewSurfacePtr& surface() const { return m_surface; }
    ViewWindow* pictureWindow() const { return m_picture; }
    void setStatus(const TileStatus& status);
    // A tile not shown gives its picture window no size, so its camera's video thread decodes
    // nothing for it.
    void setPictureShown(bool shown);
    const TileStatus& status() const { return m_status; }
    const TileLines& lines() const { return m_lines; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // The picture of an offline camera is dimmed and marked, whatever its thread last drew.
    bool paintsOver() const override { return !m_status.online; }
    void onPaintOver(QPainter& painter, const QSize& client) override;
    int textHeight() const;
    void placePicture();

    ViewSurfacePtr m_surface;
    ViewWindow* m_picture;
    TileStatus m_status;
    TileLines m_lines;
    bool m_pictureShown = true;
};
