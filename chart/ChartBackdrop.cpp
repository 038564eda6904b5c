#include "chart/ChartBackdrop.h"

#include <algorithm>

#include <QCoreApplication>
#include <QFontMetrics>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPen>
#include <QPoint>
#include <QString>

#include "runtime/Text.h"

namespace {

const QColor FRAME_COLOUR(128, 128, 128);
const QColor GRID_COLOUR(64, 64, 64);
const QColor TARGET_LABEL_COLOUR(192, 192, 192);

// Rows a text may reach beyond its font's height (fallback glyphs, antialiasing).
constexpr int TEXT_MARGIN = 4;

// Label texts are limited to 31 characters, as the scale texts always fit.
QString labelText(const char* format, double value)
{
    char text[32];
    formatInto(text, sizeof text, format, value);
    return QString::fromUtf8(text);
}

void drawFrame(QPainter& painter, int x0, int top, int x1, int bottom)
{
    const QPoint corners[] = {{x0, top}, {x1, top}, {x1, bottom}, {x0, bottom}, {x0, top}};
    painter.drawPolyline(corners, 5);
}

void drawGrid(QPainter& painter, int x0, int x1, int top, int height, int mid)
{
    painter.drawLine(x0, mid, x1, mid);
    painter.drawLine(x0, top + height / 4, x1, top + height / 4);
    painter.drawLine(x0, top + 3 * height / 4, x1, top + 3 * height / 4);
}

// The pixel format painter writes in, when it writes into an image; Format_Invalid otherwise.
// A widget's painter writes into the window's backing store.
QImage::Format targetFormat(QPainter& painter)
{
    const QPaintEngine* engine = painter.paintEngine();
    const QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image)
        return QImage::Format_Invalid;
    return static_cast<const QImage*>(device)->format();
}

// Text positions are the top-left corner of the text, not its baseline.
void drawChartLabel(QPainter& painter, int x, int y, const QColor& colour, const QString& text)
{
    painter.setPen(colour);
    painter.drawText(QPoint(x, y + painter.fontMetrics().ascent()), text);
}

} // namespace

void ChartBackdrop::drawDirect(QPainter& painter, const QSize& size, const ChartGeometry& g,
                               int32_t target, bool withScales, float maxXmm, float maxYmm) const
{
    painter.fillRect(QRect(QPoint(0, 0), size), Qt::black);
    painter.setPen(QPen(FRAME_COLOUR, 1, Qt::SolidLine));
    drawFrame(painter, g.x0, g.yA0, g.x1, g.yA1);
    drawFrame(painter, g.x0, g.yB0, g.x1, g.yB1);
    painter.setPen(QPen(GRID_COLOUR, 1, Qt::DotLine));
    drawGrid(painter, g.x0, g.x1, g.yA0, g.h1, g.midA);
    drawGrid(painter, g.x0, g.x1, g.yB0, g.h2, g.midB);

    painter.setFont(m_font);
    drawChartLabel(painter, 4, size.height() / 2 - 12, TARGET_LABEL_COLOUR,
                   QCoreApplication::translate("ChartBackdrop", " 靶标[%1]").arg(target));
    drawChartLabel(painter, g.x0 - 94, g.midA - 8, CHART_X_COLOUR, QStringLiteral("  X(mm)"));
    drawChartLabel(painter, g.x1 + 2, g.midA - 8, CHART_X_COLOUR, QStringLiteral("0"));
    if (withScales) {
        // The scale texts come between the captions of the two panels.
        drawChartLabel(painter, g.x1 + 2, g.yA0, CHART_X_COLOUR, labelText("%.2f", maxXmm));
        drawChartLabel(painter, g.x1 + 2, g.yA1 - 16, CHART_X_COLOUR, labelText("%.2f", -maxXmm));
    }
    drawChartLabel(painter, g.x0 - 94, g.midB - 8, CHART_Y_COLOUR, QStringLiteral("  Y(mm)"));
    drawChartLabel(painter, g.x1 + 2, g.midB - 8, CHART_Y_COLOUR, QStringLiteral("0"));
    if (withScales) {
        drawChartLabel(painter, g.x1 + 2, g.yB0, CHART_Y_COLOUR, labelText("%.2f", maxYmm));
        drawChartLabel(painter, g.x1 + 2, g.yB1 - 16, CHART_Y_COLOUR, labelText("%.2f", -maxYmm));
    }
}

void ChartBackdrop::drawScales(QPainter& painter, const ChartGeometry& g, float maxXmm,
                               float maxYmm)
{
    painter.setFont(m_font);
    m_scales.draw(painter, 0, g.x1 + 2, g.yA0, CHART_X_COLOUR, labelText("%.2f", maxXmm));
    m_scales.draw(painter, 1, g.x1 + 2, g.yA1 - 16, CHART_X_COLOUR, labelText("%.2f", -maxXmm));
    m_scales.draw(painter, 2, g.x1 + 2, g.yB0, CHART_Y_COLOUR, labelText("%.2f", maxYmm));
    m_scales.draw(painter, 3, g.x1 + 2, g.yB1 - 16, CHART_Y_COLOUR, labelText("%.2f", -maxYmm));
}

void ChartBackdrop::build(const QSize& size, QImage::Format format, const ChartGeometry& g,
                          int32_t target)
{
    ++m_builds;
    m_target = target;
    if (m_picture.size() != size || m_picture.format() != format)
        m_picture = QImage(size, format);
    {
        QPainter painter(&m_picture);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setClipRect(m_picture.rect());
        painter.setBackgroundMode(Qt::TransparentMode);
        drawDirect(painter, size, g, target, false, 0, 0);
    }

    // Text rows span the label columns left and right of the panels.
    const int textHeight = QFontMetrics(m_font).height() + 2 * TEXT_MARGIN;
    const auto leftText = [&](int y) {
        return QRect(0, y - TEXT_MARGIN, std::max(g.x0, 0), textHeight);
    };
    const auto rightText = [&](int y) {
        return QRect(g.x1, y - TEXT_MARGIN, size.width() - g.x1, textHeight);
    };
    const auto row = [&](int y) { return QRect(QPoint(g.x0, y), QPoint(g.x1, y)); };
    m_pieces = {row(g.midA),
                row(g.yA0 + g.h1 / 4),
                row(g.yA0 + 3 * g.h1 / 4),
                row(g.midB),
                row(g.yB0 + g.h2 / 4),
                row(g.yB0 + 3 * g.h2 / 4),
                leftText(size.height() / 2 - 12),
                leftText(g.midA - 8),
                rightText(g.midA - 8),
                leftText(g.midB - 8),
                rightText(g.midB - 8)};
    for (QRect& piece : m_pieces)
        piece = piece.intersected(m_picture.rect());
    std::erase_if(m_pieces, [](const QRect& piece) { return piece.isEmpty(); });

    // The captions of the Y panel are in the picture, so drawn before the X panel's scale
    // texts, which the direct drawing puts first: the picture stands for it only where
    // those texts cannot touch the captions. A chart this narrow or low is drawn directly.
    const QRect xScales(QPoint(g.x1, g.yA0 - TEXT_MARGIN),
                        QPoint(size.width() - 1, g.yA1 - 16 + textHeight - TEXT_MARGIN));
    m_usable = g.x1 - g.x0 >= 2 && g.yA1 > g.yA0 && g.yB1 > g.yB0 &&
               !xScales.intersects(rightText(g.midB - 8)) &&
               !xScales.intersects(leftText(g.midB - 8));
    if (!m_usable)
        return;
    // The pieces must hold every pixel the frames do not (a text of a font wider than the
    // label columns would not fit): the picture is used only where the quick way gives it back
    // whole.
    QImage quick(size, format);
    {
        QPainter painter(&quick);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setClipRect(quick.rect());
        drawFromPicture(painter, size, g);
    }
    m_usable = quick == m_picture;
}

void ChartBackdrop::drawFromPicture(QPainter& painter, const QSize& size,
                                    const ChartGeometry& g) const
{
    painter.fillRect(QRect(QPoint(0, 0), size), Qt::black);
    // The frames are quicker drawn than copied a pixel column at a time; the grid rows that
    // end on them come after, as in the picture.
    painter.setPen(QPen(FRAME_COLOUR, 1, Qt::SolidLine));
    drawFrame(painter, g.x0, g.yA0, g.x1, g.yA1);
    drawFrame(painter, g.x0, g.yB0, g.x1, g.yB1);
    for (const QRect& piece : m_pieces)
        painter.drawImage(piece.topLeft(), m_picture, piece);
}

void ChartBackdrop::draw(QPainter& painter, const QSize& size, const ChartGeometry& g,
                         int32_t target, float maxXmm, float maxYmm)
{
    {
        std::lock_guard lock(m_mutex);
        // The picture is copied pixel for pixel: not onto a painter that scales (a
        // high-density screen), and only into an image of 32-bit pixels, where text is drawn
        // the same way as into the picture when it has their format.
        const QImage::Format format = targetFormat(painter);
        const bool plain =
            painter.transform().isIdentity() && painter.device() &&
            painter.device()->devicePixelRatio() == 1.0 &&
            (format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied);
        if (m_cached && plain &&
            (m_picture.size() != size || m_picture.format() != format || m_target != target))
            build(size, format, g, target);
        if (!m_cached || !plain || !m_usable) {
            drawDirect(painter, size, g, target, true, maxXmm, maxYmm);
            return;
        }
        drawFromPicture(painter, size, g);
    }
    // The scale texts' layouts have a mutex of their own.
    drawScales(painter, g, maxXmm, maxYmm);
}

int ChartBackdrop::builds() const
{
    std::lock_guard lock(m_mutex);
    return m_builds;
}

void ChartBackdrop::setCached(bool cached)
{
    std::lock_guard lock(m_mutex);
    m_cached = cached;
}
