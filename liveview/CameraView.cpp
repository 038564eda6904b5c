/*
 * Holds the live picture, the target list drawn over it and the window that shows them. Frames
 * arrive either as 3-byte pixels that SetFrame copies into m_frame, or as decoded frames that
 * ShowDecodedFrame wraps without copying. In both cases m_picture points at the pixels. The target
 * slots and their count are loaded, edited, selected and exported under the view's HLockGuard,
 * while the window, AddTarget and the marks are for the GUI thread only. The paint hooks draw the
 * no-signal and busy marks and scale a picture made for another size into the client area.
 */
#include "liveview/CameraView.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include <QFontMetrics>
#include <QPainter>

#include "liveview/CommandBusyMark.h"
#include "liveview/NoSignalMark.h"
#include "liveview/core/Targets.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/GuiThread.h"
#include "runtime/HLog.h"

namespace {

// Round caps and joins make thick outlines, such as the 6-pixel found pen, close cleanly at their
// corners.
QPen overlayPen(QRgb colour, int width)
{
    return QPen(QBrush(QColor(colour)), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

} // namespace

CameraView::CameraView()
    : m_fontLarge(platformFont("lucida console", 32, 400)),
      m_fontSmall(platformFont("lucida console", 16, 400)),
      m_penBlackDot(overlayPen(COLOUR_BLACK_DOT, 2)),
      m_penWhiteRing(overlayPen(COLOUR_WHITE_RING, 2)), m_penFound(overlayPen(COLOUR_FOUND, 6)),
      m_penResult(overlayPen(COLOUR_RESULT, 2)), m_surface(std::make_shared<ViewSurface>())
{
    // Labels are drawn without smoothing, as pixels wholly in their colour: the overlay they
    // are part of can then be laid over each frame by a plain select.
    m_fontSmall.setStyleStrategy(QFont::NoAntialias);
    // Ascents are measured once, after the small font's style strategy has been set.
    m_ascentLarge = QFontMetrics(m_fontLarge).ascent();
    m_ascentSmall = QFontMetrics(m_fontSmall).ascent();
}

CameraView::~CameraView()
{
    DestroyViewWindow();
}

ViewWindow* CameraView::CreateViewWindow(QWidget* parent, const QRect& rect)
{
    GUI_THREAD_ONLY();
    // Any previous window is destroyed first, so the view holds at most one window.
    DestroyViewWindow();
    m_window = new ViewWindow(this, m_surface, parent);
    m_window->setGeometry(rect);
    m_window->show();
    return m_window;
}

void CameraView::DestroyViewWindow()
{
    GUI_THREAD_ONLY();
    // The window's destruction reports back through onWindowDestroyed.
    delete m_window;
    m_window = nullptr;
}

bool CameraView::hasWindow() const
{
    // Asks the shared surface, which the window holds too, rather than m_window.
    return m_surface->hasWindow();
}

void CameraView::onWindowDestroyed()
{
    m_window = nullptr;
    // Reset together with the window, so a new window starts with m_confined false.
    m_confined = false;
}

void CameraView::LoadTargets(const Json::Value& document)
{
    HLockGuard guard(*this);
    // The whole document is kept so that TargetsToJson can write the list back into it. The
    // selection is dropped because indices may no longer match.
    m_targetDoc = document;
    m_targetCount = loadTargetSlots(document, m_targets);
    m_selected = -1;
}

// The list is built under the lock, and the lock is released before LoadTargets takes it again. A
// document that is neither an object nor null is replaced by an empty object. The slots are then
// reloaded from the document just written, which also clears the selection.
void CameraView::TargetsToJson(Json::Value& document, const Json::Value& cameraTargets)
{
    Json::Value list;
    {
        HLockGuard guard(*this);
        list = targetSlotsToJson(m_targets, m_targetCount, cameraTargets);
    }
    if (!document.isObject() && !document.isNull())
        document = Json::Value(Json::objectValue);
    document["targets"] = list;
    LoadTargets(document);
}

QSize CameraView::pictureSize() const
{
    // A zoom below 1 counts as 1. Example: a drawn frame of 1024 by 768 with m_zoomOut 2 gives
    // 2048 by 1536; before any frame is drawn the size is empty.
    const int32_t zoom = static_cast<int32_t>(std::max<uint32_t>(m_zoomOut.load(), 1));
    const int32_t width = m_drawnFrameWidth.load();
    const int32_t height = m_drawnFrameHeight.load();
    if (width <= 0 || height <= 0)
        return {};
    return {width * zoom, height * zoom};
}

bool CameraView::AddTarget(int32_t type, int32_t targetMm, int32_t targetPixels, float targetDdp)
{
    GUI_THREAD_ONLY();
    // Until a frame shows, the picture is taken at the camera's usual full resolution.
    QSize picture = pictureSize();
    if (picture.isEmpty())
        picture = QSize(2048, 1536);
    float perClientPixel = 0.0f;
    // Also yields how many picture pixels one client pixel covers, which labelRoom uses.
    const SlotRect visible = visiblePictureArea(picture, perClientPixel);
    // The side is 1.5 times the diameter with integer halving first, but never below
    // NEW_REGION_SIDE: 91 gives 91/2*3 = 135.
    const int32_t side = std::max(NEW_REGION_SIDE, targetPixels / 2 * 3);
    // The label above the region is drawn 22 client pixels higher; it stays in the picture.
    const auto labelRoom = static_cast<int32_t>(std::ceil(24.0f * perClientPixel));

    HLockGuard guard(*this);
    // Checked under the same lock as the slot write, so a concurrent LoadTargets cannot change the
    // count in between.
    if (m_targetCount >= MAX_TARGETS)
        return false;
    // The existing regions are passed so that placeNewRegion keeps the new one clear of them.
    std::vector<SlotRect> taken;
    for (int32_t i = 0; i < m_targetCount; ++i)
        taken.push_back(m_targets[i].roi);
    TargetSlot& slot = m_targets[m_targetCount];
    // Reset first, so fields the dialog does not set take their defaults instead of a removed
    // target's leftovers.
    slot = TargetSlot();
    slot.type = type;
    slot.target_mm = targetMm;
    slot.target_pixels = targetPixels;
    slot.target_ddp = targetDdp;
    // Centred on the middle of the visible part of the picture.
    slot.roi =
        placeNewRegion((visible.left + visible.right) / 2, (visible.top + visible.bottom) / 2, side,
                       picture.width(), picture.height(), taken, labelRoom);
    ++m_targetCount;
    return true;
}

int32_t CameraView::selectedTarget()
{
    HLockGuard guard(*this);
    return m_selected;
}

void CameraView::selectTarget(int32_t index)
{
    HLockGuard guard(*this);
    // An index out of range clears the selection.
    m_selected = index >= 0 && index < m_targetCount ? index : -1;
}

int32_t CameraView::targetToDelete()
{
    HLockGuard guard(*this);
    // Without a valid selection the last target is proposed; with no targets this gives -1, which
    // DeleteTarget rejects.
    return m_selected >= 0 && m_selected < m_targetCount ? m_selected : m_targetCount - 1;
}

bool CameraView::DeleteTarget(int32_t index)
{
    HLockGuard guard(*this);
    if (index < 0 || index >= m_targetCount)
        return false;
    // removeTargetSlot returns the new count. The selection is cleared because later indices shift
    // down.
    m_targetCount = removeTargetSlot(m_targets, m_targetCount, index);
    m_selected = -1;
    return true;
}

// Copies packed 3-byte pixels into FRAME_BYTES_PER_PIXEL-byte pixels with the fourth byte set to
// 0xff, then wraps the buffer as RGB32. The buffer is reused while it is big enough; otherwise
// m_picture is dropped before the old buffer is freed, because it points into it. A failed
// allocation logs and returns false, leaving no buffer.
bool CameraView::SetFrame(const uint8_t* pixels, int32_t width, int32_t height)
{
    if (!pixels || width <= 0 || height <= 0)
        return false;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    const size_t bytes = count * FRAME_BYTES_PER_PIXEL;
    if (!m_frame || bytes > m_frameCapacity) {
        m_picture = QImage();
        m_frame.reset();
        m_frameCapacity = 0;
        m_frame.reset(new (std::nothrow) uint8_t[bytes]);
        if (!m_frame) {
            LOGF(LOG_ERR, "frame buffer of %zu bytes not allocated.\n", bytes);
            return false;
        }
        m_frameCapacity = bytes;
    }
    uint8_t* out = m_frame.get();
    for (size_t i = 0; i < count; ++i, pixels += 3, out += FRAME_BYTES_PER_PIXEL) {
        out[0] = pixels[0];
        out[1] = pixels[1];
        out[2] = pixels[2];
        out[3] = 0xff;
    }
    m_frameWidth = width;
    m_frameHeight = height;
    m_decodedSize = QSize(width, height);
    m_picture = QImage(static_cast<const uchar*>(m_frame.get()), width, height,
                       qsizetype{width} * qsizetype{FRAME_BYTES_PER_PIXEL}, QImage::Format_RGB32);
    return true;
}

// Starting a no-signal period records the count of painted frames. A repaint is requested only
// when the mark appears or disappears, or when the start time changes while it is shown.
void CameraView::setNoSignal(std::optional<WallMs> since)
{
    GUI_THREAD_ONLY();
    const bool wasShown = noSignalShown();
    const std::optional<WallMs> before = m_noSignalSince;
    // Only on the first start; a new time given while a period is already set keeps the original
    // frame count.
    if (since && !m_noSignalSince)
        m_noSignalFrames = m_framesPainted.load();
    m_noSignalSince = since;
    const bool shown = noSignalShown();
    if (m_window && (wasShown != shown || (shown && before != since)))
        m_window->update();
}

bool CameraView::noSignalShown() const
{
    // Any frame painted after the period began hides the mark, even while m_noSignalSince is still
    // set.
    return m_noSignalSince.has_value() && m_framesPainted.load() == m_noSignalFrames;
}

void CameraView::setCommandBusy(bool busy)
{
    GUI_THREAD_ONLY();
    if (busy == m_commandBusy)
        return;
    m_commandBusy = busy;
    if (m_window)
        m_window->update();
}

void CameraView::onPaintOver(QPainter& painter, const QSize& client)
{
    if (noSignalShown()) {
        // The label's place follows the window's size: the picture may have been made for
        // another.
        QPoint fpsAt(-1, -1);
        // A negative x means no fps label has been placed, and fpsAt then stays at (-1, -1).
        if (m_fpsLabelX.load() >= 0)
            fpsAt = fpsLabelCorner(fitPicture(m_shownFrameWidth.load(), m_shownFrameHeight.load(),
                                              client.width(), client.height()));
        drawNoSignalMark(painter, client, *m_noSignalSince, m_fontLarge, fpsAt);
    }
    if (m_commandBusy)
        drawCommandBusyMark(painter, client);
}

// Fits the frame's shape into both the picture and the client, then draws the fitted part of the
// picture into the fitted part of the client over black. If either fit is empty, the picture goes
// to drawAtCorner instead.
void CameraView::onPaintResized(QPainter& painter, const QImage& picture, const QSize& client)
{
    const int32_t frameWidth = m_shownFrameWidth.load();
    const int32_t frameHeight = m_shownFrameHeight.load();
    const PictureLayout from =
        fitPicture(frameWidth, frameHeight, picture.width(), picture.height());
    const PictureLayout to = fitPicture(frameWidth, frameHeight, client.width(), client.height());
    if (from.width <= 0 || from.height <= 0 || to.width <= 0 || to.height <= 0) {
        drawAtCorner(painter, picture, client);
        return;
    }
    painter.fillRect(QRect(QPoint(0, 0), client), Qt::black);
    painter.drawImage(QRect(to.originX, to.originY, to.width, to.height), picture,
                      QRect(from.originX, from.originY, from.width, from.height));
}

void CameraView::ShowDecodedFrame(const DecodedFrame& frame)
{
    // Frames with any non-positive size are ignored and leave the previous picture in place.
    if (frame.width <= 0 || frame.height <= 0 || frame.decodedWidth <= 0 ||
        frame.decodedHeight <= 0)
        return;
    m_frameWidth = frame.width;
    m_frameHeight = frame.height;
    m_decodedSize = QSize(frame.decodedWidth, frame.decodedHeight);
    // Wrapping makes no copy; the wrapper is remade only when the decoded size changes.
    if (m_picture.constBits() != g_frameBuffer || m_picture.width() != frame.decodedWidth ||
        m_picture.height() != frame.decodedHeight)
        m_picture = QImage(
            static_cast<const uchar*>(g_frameBuffer), frame.decodedWidth, frame.decodedHeight,
            qsizetype{frame.decodedWidth} * qsizetype{FRAME_BYTES_PER_PIXEL}, QImage::Format_RGB32);
}
