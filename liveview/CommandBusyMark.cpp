/*
 * Draws the busy mark: a translated label centred in a translucent black box sized by the
 * painter's current font, with the painter's state restored afterwards.
 */
#include "liveview/CommandBusyMark.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QString>

namespace {

const QColor BACKGROUND(0, 0, 0, 170);
const QColor TEXT(0xff, 0xcc, 0x33); // amber: waiting, nothing wrong yet
constexpr int MARGIN = 6;
constexpr int PADDING = 4;

} // namespace

void drawCommandBusyMark(QPainter& painter, const QSize& client)
{
    const QString text = QCoreApplication::translate("CommandBusyMark", "命令执行中…");
    painter.save();
    const QFontMetrics metrics(painter.font());
    const QSize box(metrics.horizontalAdvance(text) + 2 * PADDING, metrics.height() + 2 * PADDING);
    // The box's right edge lies MARGIN pixels in from the client's right edge, so a client
    // narrower than the box puts its left edge below 0.
    const QRect place(QPoint(client.width() - box.width() - MARGIN, MARGIN), box);
    painter.fillRect(place, BACKGROUND);
    painter.setPen(TEXT);
    painter.drawText(place, Qt::AlignCenter, text);
    painter.restore();
}
