/*
 * A widget for one camera in the overview. It draws a frame coloured for alarm, focus or neither,
 * a picture window sharing a ViewSurface above, and a text band below with title, state and an
 * optional alarm line. setStatus recomputes the text lines, repaints the tile, and repaints the
 * picture only when the online flag changes. The picture window calls onPaintOver, which darkens
 * the picture and centres a translated mark when paintsOver() holds. placePicture runs on every
 * resize and show toggle so the picture's surface learns its size even while hidden.
 */
#include "overview/OverviewTile.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QResizeEvent>

#include "platform/ui/GuiThread.h"

namespace {

constexpr int TEXT_MARGIN = 4;
constexpr int TEXT_LINES = 3;
constexpr QRgb COLOUR_TITLE = 0xffffffff;
constexpr QRgb COLOUR_STATE = 0xffc8c8c8;
constexpr QRgb COLOUR_OFFLINE = 0xffff7070;
constexpr QRgb COLOUR_OFFLINE_MARK = 0xffe0e0e0;

} // namespace

OverviewTile::OverviewTile(QWidget* parent)
    : QWidget(parent), m_surface(std::make_shared<ViewSurface>()),
      m_picture(new ViewWindow(this, m_surface, this))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    // Clicks and double-clicks on the picture are the tile's.
    m_picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Lines are built from the default status so a paint before the first setStatus still has
    // text.
    m_lines = tileLines(m_status);
}

OverviewTile::~OverviewTile()
{
    // The picture's window calls back into this object as it goes: it goes first.
    delete m_picture;
    // Cleared so the m_picture check in setStatus skips the picture once it is gone.
    m_picture = nullptr;
}

void OverviewTile::setStatus(const TileStatus& status)
{
    GUI_THREAD_ONLY();
    // An unchanged status costs no repaint.
    if (status == m_status)
        return;
    const bool markChanged = status.online != m_status.online;
    m_status = status;
    m_lines = tileLines(m_status);
    update();
    if (markChanged && m_picture)
        m_picture->update();
}

int OverviewTile::textHeight() const
{
    // With a font height of 16 and a margin of 4, this is 3 × 16 + 8 = 56 pixels.
    return TEXT_LINES * fontMetrics().height() + 2 * TEXT_MARGIN;
}

void OverviewTile::setPictureShown(bool shown)
{
    GUI_THREAD_ONLY();
    m_pictureShown = shown;
    placePicture();
}

void OverviewTile::placePicture()
{
    const QRect inner = rect().adjusted(BORDER, BORDER, -BORDER, -BORDER);
    // A hidden picture becomes a zero-sized window at the inner top-left, not an invisible one.
    m_picture->setGeometry(m_pictureShown ? inner.adjusted(0, 0, 0, -textHeight())
                                          : QRect(inner.topLeft(), QSize(0, 0)));
    // A window not shown would learn its size only when shown; its surface must know it now,
    // before the video thread draws for a size it never has.
    if (!m_picture->isVisible()) {
        // The old size is left invalid, and sendEvent delivers the event at once, before this call
        // returns.
        QResizeEvent resized(m_picture->size(), QSize());
        QCoreApplication::sendEvent(m_picture, &resized);
    }
}

void OverviewTile::resizeEvent(QResizeEvent*)
{
    placePicture();
}

void OverviewTile::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // Repaints because the frame colour and the title band depend on focus.
    update();
}

void OverviewTile::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

void OverviewTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const bool focused = hasFocus();
    // An alarm's colour wins over the focus colour; focus then shows only in the title band.
    const QRgb border = m_status.alarmed ? COLOUR_ALARM : (focused ? COLOUR_FOCUS : COLOUR_BORDER);
    painter.fillRect(rect(), QColor(border));
    const QRect inner = rect().adjusted(BORDER, BORDER, -BORDER, -BORDER);
    const QFontMetrics metrics = fontMetrics();
    // QRect's bottom() is inclusive, hence the + 1 to end the band on the inner edge.
    const QRect text(inner.left(), inner.bottom() + 1 - textHeight(), inner.width(), textHeight());
    painter.fillRect(text, QColor(COLOUR_BACKGROUND));
    // The title's band shows the keyboard focus, also inside a red frame.
    if (focused)
        painter.fillRect(
            QRect(text.left(), text.top(), text.width(), TEXT_MARGIN + metrics.height()),
            QColor(COLOUR_FOCUS));
    const int width = text.width() - 2 * TEXT_MARGIN;
    // y is the first baseline. Each line advances by the widget font's height, also for bold
    // lines.
    int y = text.top() + TEXT_MARGIN + metrics.ascent();
    const auto line = [&](const std::string& content, QRgb colour, bool bold) {
        QFont lineFont = font();
        lineFont.setBold(bold);
        painter.setFont(lineFont);
        painter.setPen(QColor(colour));
        // Text wider than the band minus its margins is cut with an ellipsis at the right.
        const QString shown = QFontMetrics(lineFont).elidedText(QString::fromStdString(content),
                                                                Qt::ElideRight, width);
        painter.drawText(text.left() + TEXT_MARGIN, y, shown);
        y += metrics.height();
    };
    line(m_lines.title, COLOUR_TITLE, true);
    line(m_lines.state, m_status.online ? COLOUR_STATE : COLOUR_OFFLINE, false);
    if (!m_lines.alarm.empty())
        line(m_lines.alarm, COLOUR_ALARM, true);
}

void OverviewTile::onPaintOver(QPainter& painter, const QSize& client)
{
    if (!paintsOver())
        return;
    // A black veil at alpha 160 leaves the picture faintly visible under the mark.
    painter.fillRect(QRect(QPoint(0, 0), client), QColor(0, 0, 0, 160));
    QFont mark = font();
    mark.setBold(true);
    mark.setPointSizeF(mark.pointSizeF() * 1.6);
    painter.setFont(mark);
    painter.setPen(QColor(COLOUR_OFFLINE_MARK));
    painter.drawText(QRect(QPoint(0, 0), client), Qt::AlignCenter,
                     QCoreApplication::translate("OverviewTile", "离线"));
}
