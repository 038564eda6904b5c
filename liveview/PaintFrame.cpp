// Drawing of the camera view: frame, frame rate, target regions, found circles and results.

#include "liveview/CameraView.h"

#include <algorithm>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QString>

#include "liveview/OverlayText.h"
#include "liveview/core/PictureStretch.h"
#include "liveview/core/Targets.h"
#include "liveview/core/ViewGeometry.h"
#include "platform/Clock.h"
#include "platform/ui/WindowDC.h"
#include "runtime/JsonAccess.h"

namespace {

void drawOutline(QPainter& painter, const SlotRect& r)
{
    const QPoint corners[5] = {{r.left, r.top},
                               {r.right, r.top},
                               {r.right, r.bottom},
                               {r.left, r.bottom},
                               {r.left, r.top}};
    painter.drawPolyline(corners, 5);
}

// The ellipse inscribed in r.
void drawCircle(QPainter& painter, const SlotRect& r)
{
    painter.drawEllipse(QRect(QPoint(r.left, r.top), QSize(r.right - r.left, r.bottom - r.top)));
}

// Texts are placed by their top-left corner; Qt places them by their baseline.
void drawText(QPainter& painter, int ascent, int32_t x, int32_t y, const std::string& text)
{
    painter.drawText(QPoint(x, y + ascent), QString::fromUtf8(text.data(), qsizetype(text.size())));
}

QColor textColour(int32_t type)
{
    return QColor(type == TARGET_BLACK_DOT ? CameraView::COLOUR_BLACK_DOT
                                           : CameraView::COLOUR_WHITE_RING);
}

} // namespace

namespace {

// Copies count pixels to destination with stores that bypass the cache.
void streamRow(const uint32_t* source, uint32_t* destination, int32_t count)
{
    int32_t x = 0;
#if defined(__SSE2__)
    for (; x < count && (reinterpret_cast<uintptr_t>(destination + x) & 15) != 0; ++x)
        destination[x] = source[x];
    for (; x + 4 <= count; x += 4)
        _mm_stream_si128(reinterpret_cast<__m128i*>(destination + x),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + x)));
#endif
    for (; x < count; ++x)
        destination[x] = source[x];
}

} // namespace

void CameraView::PaintFrame()
{
    WindowDC dc(*m_surface);
    if (dc.isValid())
        PaintFrame(dc);
}

void CameraView::PaintFrame(WindowDC& dc)
{
    HMemDC memDC(dc);
    // The usual case writes the picture's pixels itself; the painter is opened only for the
    // rest (a turned picture, no frame yet).
    if (paintDirect(memDC))
        return;
    PaintFrame(memDC.painter(), QSize(memDC.width(), memDC.height()));
}

void CameraView::PaintFrame(QPainter& painter, const QSize& client)
{
    const int32_t cw = client.width();
    const int32_t ch = client.height();
    // A minimised or hidden view has nothing to draw on; the frame is not counted either.
    if (cw <= 0 || ch <= 0)
        return;
    QPoint fpsAt;
    const PictureLayout layout = prepareFrame(cw, ch, fpsAt);
    drawPicture(painter, layout, cw, ch);
    if (!m_fpsImage.isNull() && m_fps.ready())
        painter.drawImage(fpsAt, m_fpsImage);
    m_overlay.composite(painter);
    m_framesPainted.fetch_add(1);
}

bool CameraView::PaintJpegFrame(JpegFrameReader& reader, const DecodedFrame& frame)
{
    WindowDC dc(*m_surface);
    if (!dc.isValid() || frame.width <= 0 || frame.height <= 0 || frame.decodedWidth <= 0 ||
        frame.decodedHeight <= 0) {
        reader.close();
        return false;
    }
    if (!drawsDirect(dc.image())) {
        if (!reader.readAll(g_frameBuffer, FRAME_BUFFER_SIZE)) {
            dc.discard();
            return false;
        }
        ShowDecodedFrame(frame);
        PaintFrame(dc);
        return true;
    }
    // What a failed decoding must leave as it was.
    const int32_t frameWidth = m_frameWidth;
    const int32_t frameHeight = m_frameHeight;
    const float scale = m_scale.load();
    const FrameRateSlots counted = m_fps;
    m_frameWidth = frame.width;
    m_frameHeight = frame.height;
    const bool drawn = composeRows(
        dc, [&reader](int32_t y) { return reader.row(y); }, frame.decodedWidth,
        frame.decodedHeight);
    reader.close();
    if (!drawn) {
        m_frameWidth = frameWidth;
        m_frameHeight = frameHeight;
        m_scale.store(scale);
        m_fps = counted;
        dc.discard();
        return false;
    }
    // The frame's pixels live on only in the picture drawn from them.
    m_picture = QImage();
    m_decodedSize = QSize(frame.decodedWidth, frame.decodedHeight);
    m_framesPainted.fetch_add(1);
    return true;
}

PictureLayout CameraView::prepareFrame(int32_t cw, int32_t ch, QPoint& fpsAt)
{
    const PictureLayout layout = fitPicture(m_frameWidth, m_frameHeight, cw, ch);
    m_scale.store(layout.scale);
    m_drawnFrameWidth.store(m_frameWidth);
    m_drawnFrameHeight.store(m_frameHeight);

    m_shownFrameWidth.store(m_frameWidth);
    m_shownFrameHeight.store(m_frameHeight);

    m_fps.countFrame(m_clock ? m_clock() : platform::tickCountMs());
    if (m_fps.ready()) {
        fpsAt = fpsLabelCorner(layout);
        updateFrameRate();
        m_fpsLabelX.store(fpsAt.x());
        m_fpsLabelY.store(fpsAt.y());
    }

    {
        HLockGuard guard(*this);
        buildScene(m_scene, layout, cw, ch);
    }
    // The overlay is drawn outside the lock, and again only when it changed.
    if (!m_overlay.isValid() || !(m_scene == m_sceneDrawn)) {
        renderOverlay(m_scene);
        std::swap(m_scene, m_sceneDrawn);
    }
    return layout;
}

QPoint CameraView::fpsLabelCorner(const PictureLayout& layout) const
{
    // At the destination corner of the stretch: 5 right of the picture's left edge and 44
    // above its bottom edge, the first row being at the top.
    const int32_t x = m_mirrorX ? layout.originX + layout.width : layout.originX;
    const int32_t y = m_flipY ? layout.originY + layout.height : layout.originY;
    return QPoint(x + 5, y - 44);
}

bool CameraView::drawsDirect(const QImage& canvas) const
{
    // Turned pictures go through the painter.
    return canvas.format() == QImage::Format_RGB32 && !m_mirrorX && m_flipY && canvas.width() > 0 &&
           canvas.height() > 0;
}

bool CameraView::paintDirect(HMemDC& canvas)
{
    if (!drawsDirect(canvas.image()) || m_picture.isNull() ||
        m_picture.format() != QImage::Format_RGB32)
        return false;
    const uchar* const bits = m_picture.constBits();
    const qsizetype stride = m_picture.bytesPerLine();
    composeRows(
        canvas,
        [bits, stride](int32_t y) {
            return reinterpret_cast<const uint32_t*>(bits + qsizetype{y} * stride);
        },
        m_picture.width(), m_picture.height());
    m_framesPainted.fetch_add(1);
    return true;
}

namespace {

// The union of two rectangles, either of which may be empty.
QRect unite(const QRect& a, const QRect& b)
{
    if (a.isEmpty())
        return b;
    return b.isEmpty() ? a : a.united(b);
}

} // namespace

template <typename Canvas, typename RowOf>
bool CameraView::composeRows(Canvas& canvas, RowOf&& rowOf, int32_t sourceWidth,
                             int32_t sourceHeight)
{
    // What QPainter would do here (stretch, label, overlay) done row by row: each row of the
    // picture is finished while it is in the cache.
    const int32_t cw = canvas.width();
    const int32_t ch = canvas.height();
    QPoint fpsAt;
    const PictureLayout layout = prepareFrame(cw, ch, fpsAt);
    const int32_t pw = layout.width;
    const int32_t ph = layout.height;
    const int32_t sw = sourceWidth;
    const int32_t sh = sourceHeight;

    // The same pixels as Qt's raster stretch would give.
    stretchColumns(sw, pw, m_columns);
    StretchRows sourceRows(sh, ph);

    constexpr uint32_t BLACK = 0xff000000u;
    uchar* bits = canvas.image().bits();
    const qsizetype stride = canvas.image().bytesPerLine();
    const QRect whole(0, 0, cw, ch);
    const bool showRate = !m_fpsImage.isNull() && m_fps.ready();
    const QRect rate = showRate ? QRect(fpsAt, m_fpsImage.size()).intersected(whole) : QRect();
    const QRect picture = QRect(layout.originX, layout.originY, pw, ph).intersected(whole);
    // The picture, its label and its overlay may differ from black; what the canvas held
    // beyond them from an earlier picture is painted over, the rest is black already.
    const QRect drawn = unite(unite(picture, rate), m_overlay.bounds().intersected(whole));
    const QRect written = unite(drawn, canvas.previouslyDrawn().intersected(whole));
    const int32_t left = std::clamp(layout.originX, 0, cw);
    const int32_t right = std::clamp(layout.originX + pw, left, cw);
    // Whole 64-byte lines of the rows: streaming part of a line costs more than the line.
    const int32_t writtenLeft = written.isEmpty() ? 0 : written.left() & ~15;
    const int32_t writtenRight = written.isEmpty() ? 0 : std::min(cw, (written.right() + 16) & ~15);
    const int32_t writtenTop = written.isEmpty() ? 0 : written.top();
    const int32_t writtenBottom = written.isEmpty() ? 0 : written.bottom() + 1;
    // Each row is put together in a small buffer that stays in the cache, then streamed into
    // the picture, whose memory is written without being read first.
    m_row.resize(size_t(cw));
    uint32_t* const row = m_row.data();
    size_t cursor = 0;
    for (int32_t y = writtenTop; y < writtenBottom; ++y) {
        if (y < layout.originY || y >= layout.originY + ph) {
            std::fill(row + writtenLeft, row + writtenRight, BLACK);
        } else {
            const uint32_t* from = rowOf(sourceRows.next());
            if (!from)
                return false;
            std::fill(row + writtenLeft, row + left, BLACK);
            const int32_t* column = m_columns.data() + (left - layout.originX);
            for (int32_t x = left; x < right; ++x)
                row[x] = from[*column++];
            std::fill(row + right, row + writtenRight, BLACK);
        }
        if (y >= rate.top() && y <= rate.bottom()) {
            const auto* sprite =
                reinterpret_cast<const uint32_t*>(m_fpsImage.constScanLine(y - fpsAt.y()));
            OverlayLayer::blendRow(sprite + (rate.left() - fpsAt.x()), row + rate.left(),
                                   rate.width());
        }
        m_overlay.compositeRow(y, row, cw, cursor);
        streamRow(row + writtenLeft, reinterpret_cast<uint32_t*>(bits + y * stride) + writtenLeft,
                  writtenRight - writtenLeft);
    }
#if defined(__SSE2__)
    _mm_sfence(); // the streamed rows are complete before the picture is handed over
#endif
    canvas.setDrawn(drawn);
    return true;
}

void CameraView::drawPicture(QPainter& painter, const PictureLayout& layout, int32_t cw, int32_t ch)
{
    const QRect picture(layout.originX, layout.originY, layout.width, layout.height);
    if (m_picture.isNull() || picture.isEmpty()) {
        painter.fillRect(0, 0, cw, ch, Qt::black);
        return;
    }
    // The free bands stay black; the picture covers the rest.
    painter.fillRect(0, 0, cw, picture.top(), Qt::black);
    painter.fillRect(0, picture.bottom() + 1, cw, ch - picture.bottom() - 1, Qt::black);
    painter.fillRect(0, picture.top(), picture.left(), picture.height(), Qt::black);
    painter.fillRect(picture.right() + 1, picture.top(), cw - picture.right() - 1, picture.height(),
                     Qt::black);

    // A 32-bit picture is stretched by Qt's fastest path, with no conversion first; one that
    // was decoded scaled down covers the same place as the full-size frame would.
    const QImage& frame = m_picture;
    // No smoothing: rows and columns are dropped or repeated, the cheapest stretch.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // The frame's rows run top to bottom, so "flipped" (the default) is upright.
    if (!m_mirrorX && m_flipY) {
        painter.drawImage(picture, frame);
        return;
    }
    painter.save();
    painter.translate(m_mirrorX ? picture.left() + picture.width() : picture.left(),
                      m_flipY ? picture.top() : picture.top() + picture.height());
    painter.scale(m_mirrorX ? -1.0 : 1.0, m_flipY ? 1.0 : -1.0);
    painter.drawImage(QRect(0, 0, picture.width(), picture.height()), frame);
    painter.restore();
}

void CameraView::updateFrameRate()
{
    const std::string text = fpsLabel(m_fps.fps());
    // The text changes at most once a second: it is drawn once and laid over every frame.
    if (text == m_fpsText && !m_fpsImage.isNull())
        return;
    m_fpsText = text;
    const QString label = QString::fromStdString(text);
    const QFontMetrics metrics(m_fontLarge);
    m_fpsImage = QImage(QSize(metrics.horizontalAdvance(label) + 4, metrics.height()),
                        QImage::Format_ARGB32_Premultiplied);
    m_fpsImage.fill(Qt::transparent);
    QPainter sprite(&m_fpsImage);
    sprite.setFont(m_fontLarge);
    sprite.setPen(QColor(COLOUR_WHITE_RING));
    drawText(sprite, m_ascentLarge, 0, 0, text);
}

void CameraView::buildScene(OverlayScene& scene, const PictureLayout& layout, int32_t cw,
                            int32_t ch)
{
    scene.clear();
    scene.width = cw;
    scene.height = ch;
    RegionMapping mapping;
    mapping.scale = layout.scale;
    mapping.zoomOut = m_zoomOut.load();
    mapping.originX = layout.originX;
    mapping.originY = layout.originY;

    // The slots keep where they were drawn for the mouse handling.
    for (int32_t i = 0; i < m_targetCount; ++i) {
        TargetSlot& slot = m_targets[i];
        slot.screenRect = mapping.map(slot.roi);
        computeHitRects(slot.screenRect, slot.hitRects);
        scene.targets.push_back({slot.type, slot.target_mm, slot.target_pixels, slot.target_ddp,
                                 slot.screenRect, i == m_selected});
    }

    // No more boxes and results than there are target slots, whatever the camera listed:
    // every one of them is drawn on every frame.
    const Json::Value& found = jsonField(m_targetDoc, "targets");
    if (found.isArray()) {
        const Json::ArrayIndex count = std::min<Json::ArrayIndex>(found.size(), MAX_TARGETS);
        for (Json::ArrayIndex i = 0; i < count; ++i)
            scene.found.push_back(mapping.map(readRegion(jsonField(found[i], "rectangle"))));
    }

    if (m_results.isArray()) {
        const Json::ArrayIndex count = std::min<Json::ArrayIndex>(m_results.size(), MAX_TARGETS);
        for (Json::ArrayIndex i = 0; i < count; ++i) {
            const Json::Value& entry = m_results[i];
            const Json::Value& offset = jsonField(entry, "offset");
            const Json::Value& circle = jsonField(entry, "circ");
            OverlayScene::Result result;
            result.circle = mapping.map(readRegion(jsonField(entry, "rectangle")));
            result.x = jsonDouble(jsonField(offset, "x"));
            result.y = jsonDouble(jsonField(offset, "y"));
            result.d = jsonDouble(jsonField(circle, "d"));
            result.s = jsonDouble(jsonField(circle, "s"));
            // The label goes below the target of the same index; a result without one in the
            // list keeps just its circle.
            if (i < static_cast<Json::ArrayIndex>(m_targetCount)) {
                const TargetSlot& slot = m_targets[i];
                result.labelled = true;
                result.labelType = slot.type;
                result.labelX = slot.screenRect.left;
                result.labelY = slot.screenRect.bottom + 6;
            }
            result.alarmed = m_alarmed[i];
            result.lost = jsonInt(jsonField(entry, "Retcode")) != 0;
            scene.results.push_back(result);
        }
    }
}

void CameraView::renderOverlay(const OverlayScene& scene)
{
    QImage& layer = m_overlay.begin(QSize(scene.width, scene.height));
    QPainter painter(&layer);
    painter.setBrush(Qt::NoBrush);
    painter.setFont(m_fontSmall);

    for (size_t i = 0; i < scene.targets.size(); ++i) {
        const OverlayScene::Target& target = scene.targets[i];
        QPen pen = target.type == TARGET_BLACK_DOT ? m_penBlackDot : m_penWhiteRing;
        if (target.selected)
            pen.setWidth(pen.width() * 3);
        painter.setPen(pen);
        drawOutline(painter, target.screen);
        SlotRect handles[HANDLE_COUNT];
        computeHitRects(target.screen, handles);
        // The four edge handles; the centre area is not drawn.
        for (int h = HANDLE_LEFT; h <= HANDLE_BOTTOM; ++h) {
            drawOutline(painter, handles[h]);
            if (target.selected)
                painter.fillRect(QRect(QPoint(handles[h].left, handles[h].top),
                                       QPoint(handles[h].right, handles[h].bottom)),
                                 pen.color());
        }
        TargetSlot slot;
        slot.type = target.type;
        slot.target_mm = target.targetMm;
        slot.target_pixels = target.targetPixels;
        slot.target_ddp = target.targetDdp;
        painter.setPen(textColour(target.type));
        drawText(painter, m_ascentSmall, target.screen.left, target.screen.top - 22,
                 targetLabel(int(i), slot));
    }

    painter.setPen(m_penFound);
    for (const SlotRect& circle : scene.found)
        drawCircle(painter, circle);

    const QPen alarmPen(QColor(COLOUR_ALARM), 3);
    for (const OverlayScene::Result& result : scene.results) {
        painter.setPen(result.alarmed ? alarmPen : m_penResult);
        drawCircle(painter, result.circle);
        if (!result.labelled)
            continue;
        if (result.lost) {
            painter.setPen(QColor(COLOUR_LOST));
            drawText(painter, m_ascentSmall, result.labelX, result.labelY,
                     uiText("OverlayText", LOST_LABEL));
            continue;
        }
        painter.setPen(result.alarmed ? QColor(COLOUR_ALARM) : textColour(result.labelType));
        drawText(painter, m_ascentSmall, result.labelX, result.labelY,
                 resultLabel(result.x, result.y, result.d, result.s));
    }
    painter.end();
    m_overlay.finish();
}

std::bitset<MAX_TARGETS> CameraView::alarmBits(const std::vector<bool>& alarmed)
{
    std::bitset<MAX_TARGETS> bits;
    for (size_t t = 0; t < alarmed.size() && t < bits.size(); ++t)
        bits[t] = alarmed[t];
    return bits;
}

void CameraView::setAlarmedTargets(const std::vector<bool>& alarmed)
{
    const std::bitset<MAX_TARGETS> bits = alarmBits(alarmed);
    HLockGuard guard(*this);
    m_alarmed = bits;
}
