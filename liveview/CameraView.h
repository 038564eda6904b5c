#pragma once

// The camera view: the live picture in the upper half of the main window with the target
// regions, their handles and labels, the circles the camera found, the latest results and the
// frame rate drawn over it. The video thread draws it once per frame (PaintFrame) into an
// off-screen picture that reaches the window in one block; the window has no paint of its own
// and keeps showing the last picture between frames. The overlay is drawn only when what it
// shows changes and is laid over every frame in between. The GUI thread edits the targets with
// the mouse; the record server thread replaces the results.

#include <atomic>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QFont>
#include <QImage>
#include <QPen>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <json/json.h>

#include "liveview/OverlayLayer.h"
#include "liveview/core/FrameDecoder.h"
#include "liveview/core/FrameRate.h"
#include "liveview/core/OverlayScene.h"
#include "liveview/core/TargetSlot.h"
#include "liveview/core/ViewGeometry.h"
#include "platform/ui/ViewSurface.h"
#include "platform/ui/ViewWindow.h"
#include "runtime/HLock.h"
#include "runtime/WallTime.h"

class QPainter;
class QWidget;
class HMemDC;
class WindowDC;

// The HLock base is the view's lock: it guards m_targetCount, m_targets, m_targetDoc and
// m_results. Everything about the frame (m_frame, its size, the frame-rate slots) belongs to
// the video thread alone.
class CameraView final : public HLock, public ViewHandler {
public:
    // Pens and text colours as (red, green, blue).
    static constexpr QRgb COLOUR_BLACK_DOT = 0xff00ccffu;  // light blue
    static constexpr QRgb COLOUR_WHITE_RING = 0xffff9900u; // orange
    static constexpr QRgb COLOUR_FOUND = 0xffcc99ffu;      // lavender
    static constexpr QRgb COLOUR_RESULT = 0xff66ff99u;     // light green
    static constexpr QRgb COLOUR_ALARM = 0xffff2020u;      // red
    static constexpr QRgb COLOUR_LOST = 0xff8c8c8cu;       // grey: a lost target's label

    CameraView();
    ~CameraView() override;
    CameraView(const CameraView&) = delete;
    CameraView& operator=(const CameraView&) = delete;

    // GUI thread: the child window that shows the view.
    ViewWindow* CreateViewWindow(QWidget* parent, const QRect& rect);
    void DestroyViewWindow(); // harmless when already gone
    bool hasWindow() const;   // any thread
    ViewWindow* window() const { return m_window; }
    const ViewSurfacePtr& surface() const { return m_surface; }

    // Makes the list and m_targetDoc follow document (its "targets" array); takes the lock.
    void LoadTargets(const Json::Value& document);
    // Writes the list into document's "targets" (null when empty), then loads document. An
    // entry loaded from the camera starts from its entry in cameraTargets (the camera's list
    // as read just before), keeping the members the client does not know.
    void TargetsToJson(Json::Value& document, const Json::Value& cameraTargets = Json::Value());
    // GUI thread: appends a target (dialog 107) in the middle of the part of the picture that
    // is on screen, inside the picture and clear of the other targets. False when the list is
    // full.
    bool AddTarget(int32_t type, int32_t targetMm, int32_t targetPixels, float targetDdp);
    // The target a click chose (drawn selected), or -1; a click outside every target clears it.
    int32_t selectedTarget();
    void selectTarget(int32_t index);
    // The target 删除 removes: the selected one, else the last; -1 for an empty list.
    int32_t targetToDelete();
    // Removes target index (menu 1061); nothing is sent to the camera. False for no such one.
    bool DeleteTarget(int32_t index);
    // The picture's full-resolution size (the frame shown times its zoom-out); empty until a
    // frame was drawn. Region coordinates refer to it.
    QSize pictureSize() const;

    // Video thread: takes width x height pixels (3 bytes each, blue first, packed rows) as the
    // frame to show, copied into the view's own 4-byte buffer. The buffer grows for a larger
    // frame and is reused for a smaller one.
    bool SetFrame(const uint8_t* pixels, int32_t width, int32_t height);
    // Video thread: shows the frame just decoded into g_frameBuffer where it lies, without a
    // copy. A frame decoded scaled down is stretched over the place of the full-size frame, so
    // every overlay coordinate stays in full-size frame pixels. g_frameBuffer must not be
    // decoded into again before the frame is drawn, and nothing draws it but PaintFrame.
    void ShowDecodedFrame(const DecodedFrame& frame);
    // Video thread: decodes the frame that reader holds open while drawing it into the
    // window's next picture, each band of rows stretched into the picture while it is in the
    // cache, so the full-size frame is never written out and read back; a turned picture is
    // decoded whole into g_frameBuffer and drawn by the painter. The reader is closed. False,
    // with the window's picture and the view's frame as they were, when the window has no
    // picture to draw or the decoding fails.
    bool PaintJpegFrame(JpegFrameReader& reader, const DecodedFrame& frame);
    // Video thread: draws everything into the window's off-screen picture and hands it over.
    void PaintFrame();
    void PaintFrame(WindowDC& dc);
    // Draws everything into painter over a client area of client's size (from 0, 0).
    void PaintFrame(QPainter& painter, const QSize& client);
    // The clock the frame rate counts by; tests replace it. Null means the system's tick.
    void setClock(uint64_t (*clock)()) { m_clock = clock; }

    // GUI thread: mouse editing. The handlers map the events onto these. MouseDown at (x, y)
    // also selects the target there: the one whose handle is under the mouse, else the
    // smallest region holding the point.
    void MouseMove(int32_t x, int32_t y, bool leftDown);
    void MouseDown();
    void MouseDown(int32_t x, int32_t y);
    void MouseUp();
    void onMousePress(QMouseEvent* event) override;
    void onMouseMove(QMouseEvent* event) override;
    void onMouseRelease(QMouseEvent* event) override;
    void onWindowDestroyed() override;

    // GUI thread: shows the "no signal" mark over the last picture (since: when the last frame
    // arrived, 0 for none) or clears it (nullopt), repainting the window on a change. A frame
    // drawn after the mark was set clears it at once, before the next call.
    void setNoSignal(std::optional<WallMs> since);
    bool noSignalShown() const;
    // GUI thread: shows or clears the mark of a command to the camera being queued or running
    // (liveview/CommandBusyMark.h), repainting the window on a change.
    void setCommandBusy(bool busy);
    bool commandBusyShown() const { return m_commandBusy; }
    void onPaintOver(QPainter& painter, const QSize& client) override;
    bool paintsOver() const override { return noSignalShown() || m_commandBusy; }
    // The last picture after the window was resized: its frame stretched over the place the
    // frame takes at the new size, so a silent camera's picture fits the window as a live one.
    void onPaintResized(QPainter& painter, const QImage& picture, const QSize& client) override;

    int32_t m_mirrorX = 0; // draw the picture mirrored left to right
    int32_t m_flipY = 1;   // draw the frame's first row at the top (0: upside down)

    int32_t m_targetCount = 0;
    TargetSlot m_targets[MAX_TARGETS];
    Json::Value
        m_targetDoc; // the document loaded last, kept whole; records add "rectangle", "circ"

    // Zoom-out factor of the frame shown; 0 until the first frame. Set by the video thread,
    // read by the mouse handling.
    std::atomic<uint32_t> m_zoomOut{0};
    std::atomic<float> m_scale{1.0f}; // client pixels per frame pixel, set by PaintFrame

    Json::Value m_results;              // "targets" of the latest measurement record
    std::bitset<MAX_TARGETS> m_alarmed; // targets with an active limit alarm

    // Any thread: which targets are drawn as alarmed (takes the lock).
    void setAlarmedTargets(const std::vector<bool>& alarmed);
    static std::bitset<MAX_TARGETS> alarmBits(const std::vector<bool>& alarmed);

    QFont m_fontLarge;
    QFont m_fontSmall;
    QPen m_penBlackDot;
    QPen m_penWhiteRing;
    QPen m_penFound;
    QPen m_penResult;

    std::unique_ptr<uint8_t[]> m_frame; // SetFrame's copies, 4 bytes per pixel
    size_t m_frameCapacity = 0;         // bytes of m_frame
    int32_t m_frameWidth = 1;           // the frame's own size: overlay coordinates refer to it
    int32_t m_frameHeight = 1;
    // The pixels drawn: m_frame or g_frameBuffer wrapped, maybe scaled down. Null after a frame
    // drawn band by band, which keeps no pixels of its own.
    QImage m_picture;
    QSize m_decodedSize; // the size the last frame shown was decoded at
    FrameRateSlots m_fps;
    // Set by the video thread as it draws, read by the GUI thread's "no signal" mark.
    std::atomic<uint64_t> m_framesPainted{0};
    std::atomic<int32_t> m_fpsLabelX{-1};
    std::atomic<int32_t> m_fpsLabelY{-1};
    // The frame size of the picture last presented, for the GUI thread's paints.
    std::atomic<int32_t> m_shownFrameWidth{0};
    std::atomic<int32_t> m_shownFrameHeight{0};

    int32_t m_hover = HANDLE_NONE; // handle under the mouse; GUI thread
    int32_t m_selected = -1;       // the target a click chose; under the lock

    // The frame size last drawn, in frame pixels: set by the video thread, read by the GUI
    // thread's target placing.
    std::atomic<int32_t> m_drawnFrameWidth{0};
    std::atomic<int32_t> m_drawnFrameHeight{0};

private:
    // Places the frame, counts it, brings the frame-rate label and the overlay up to date;
    // fpsAt is where the label goes once the rate is known.
    PictureLayout prepareFrame(int32_t cw, int32_t ch, QPoint& fpsAt);
    // Where the frame-rate label goes over a picture laid out as layout.
    QPoint fpsLabelCorner(const PictureLayout& layout) const;
    // Draws m_picture straight into the canvas (RGB32) without a painter; false, with nothing
    // done, where the painter must draw it.
    bool paintDirect(HMemDC& canvas);
    // Whether canvas can be drawn without a painter: an upright RGB32 picture of some size.
    bool drawsDirect(const QImage& canvas) const;
    // Puts the canvas together row by row from a decoded picture of sourceWidth x sourceHeight
    // whose row y rowOf(y) gives (rows are asked for top to bottom); false when a row is null.
    // Only what may differ from black in the canvas or the new picture is written.
    template <typename Canvas, typename RowOf>
    bool composeRows(Canvas& canvas, RowOf&& rowOf, int32_t sourceWidth, int32_t sourceHeight);
    void drawPicture(QPainter& painter, const PictureLayout& layout, int32_t cw, int32_t ch);
    void updateFrameRate();
    // Maps the targets, found circles and results for this frame; the caller holds the lock.
    void buildScene(OverlayScene& scene, const PictureLayout& layout, int32_t cw, int32_t ch);
    void renderOverlay(const OverlayScene& scene);
    void updateCursor();
    // The client area of the view that is on screen (the whole client area without a window),
    // in region pixels of a picture of the given size; perClientPixel gets the region pixels
    // one client pixel spans (0 without a window or frame).
    SlotRect visiblePictureArea(const QSize& picture, float& perClientPixel) const;

    ViewSurfacePtr m_surface;
    ViewWindow* m_window = nullptr;
    uint64_t (*m_clock)() = nullptr;
    int m_ascentLarge = 0; // fonts' ascents: texts are placed by their top edge
    int m_ascentSmall = 0;
    bool m_haveLastMouse = false;
    int32_t m_lastMouseX = 0;
    int32_t m_lastMouseY = 0;
    bool m_confined = false;               // the left button holds the mouse inside the view
    std::optional<WallMs> m_noSignalSince; // GUI thread
    uint64_t m_noSignalFrames = 0;         // m_framesPainted when the mark was set
    bool m_commandBusy = false;            // GUI thread

    // Video thread: the overlay as built for this frame, as last drawn, and its picture.
    OverlayScene m_scene;
    OverlayScene m_sceneDrawn;
    OverlayLayer m_overlay;
    std::string m_fpsText;
    QImage m_fpsImage;
    std::vector<int32_t> m_columns; // frame column of each picture column, paintDirect
    std::vector<uint32_t> m_row;    // the row paintDirect puts together
};
