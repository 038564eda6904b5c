/*
 * Keeps one laid-out text per slot so that a label drawn again unchanged skips shaping. Both draw
 * and advance take m_mutex and go through entry, which rebuilds a slot only when its text or the
 * painter's font differs; with caching off, both fall back to plain drawText and font metrics.
 */
#include "chart/ChartLabels.h"

#include <QColor>
#include <QFontMetrics>
#include <QPainter>
#include <QPoint>
#include <QTransform>

ChartLabels::Entry& ChartLabels::entry(const QPainter& painter, int slot, const QString& text)
{
    Entry& e = m_entries.at(static_cast<size_t>(slot));
    // A fresh entry's text is null, so even an empty first text gets laid out.
    if (e.text.isNull() || e.text != text || e.font != painter.font()) {
        e.text = text;
        e.font = painter.font();
        e.laidOut = QStaticText(text);
        e.laidOut.setTextFormat(Qt::PlainText);
        e.laidOut.prepare(QTransform(), e.font);
        e.advance = QFontMetrics(e.font, painter.device()).horizontalAdvance(text);
    }
    return e;
}

void ChartLabels::draw(QPainter& painter, int slot, int x, int y, const QColor& colour,
                       const QString& text)
{
    std::lock_guard lock(m_mutex);
    painter.setPen(colour);
    if (!m_cached) {
        // drawText places the baseline, so adding the ascent keeps y as the top edge, as
        // drawStaticText does.
        painter.drawText(QPoint(x, y + painter.fontMetrics().ascent()), text);
        return;
    }
    painter.drawStaticText(QPoint(x, y), entry(painter, slot, text).laidOut);
}

int ChartLabels::advance(const QPainter& painter, int slot, const QString& text)
{
    std::lock_guard lock(m_mutex);
    if (!m_cached)
        return painter.fontMetrics().horizontalAdvance(text);
    return entry(painter, slot, text).advance;
}

void ChartLabels::setCached(bool cached)
{
    std::lock_guard lock(m_mutex);
    m_cached = cached;
}
