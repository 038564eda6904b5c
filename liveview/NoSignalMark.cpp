/*
 * Draws the no-signal mark over the last picture: the client area dimmed, the frame-rate label
 * overwritten with a zero rate, and a centred translated message with the time the frames stopped.
 */
#include "liveview/NoSignalMark.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QString>

#include "liveview/OverlayText.h"

namespace {

const QColor DIM(0, 0, 0, 170);
const QColor MARK_TEXT(255, 255, 255);
const QColor FPS_TEXT(0xff, 0x99, 0x00); // the colour of the live label

} // namespace

void drawNoSignalMark(QPainter& painter, const QSize& client, WallMs since, const QFont& font,
                      QPoint fpsLabelAt)
{
    painter.save();
    painter.setFont(font);
    const QFontMetrics metrics(font);
    painter.fillRect(QRect(QPoint(0, 0), client), DIM);

    // A negative x means there is no label to cover, so the rate is left as it is.
    if (fpsLabelAt.x() >= 0) {
        // Covers the stale rate the last picture carries, then shows nothing arriving.
        const QString stale = QStringLiteral("fps:0000.0");
        // The box fits a rate text of four integer digits plus 4 pixels, so the old rate is
        // blacked out before the zero is drawn.
        painter.fillRect(
            QRect(fpsLabelAt, QSize(metrics.horizontalAdvance(stale) + 4, metrics.height())),
            Qt::black);
        painter.setPen(FPS_TEXT);
        painter.drawText(fpsLabelAt + QPoint(0, metrics.ascent()),
                         QString::fromStdString(fpsLabel(0.0)));
    }

    QString text = QCoreApplication::translate("NoSignalMark", "无视频信号");
    // A since of 0 shows the message alone, without the time line.
    if (since != 0)
        text += QCoreApplication::translate("NoSignalMark", "\n自 %1")
                    .arg(QString::fromStdString(clockText(since)));
    painter.setPen(MARK_TEXT);
    painter.drawText(QRect(QPoint(0, 0), client), Qt::AlignCenter, text);
    painter.restore();
}
