#pragma once

// Texts of the chart laid out once and drawn again as they are until they change: shaping a
// text costs more than drawing its glyphs, and most of the chart's texts stay the same from
// one record to the next.

#include <mutex>
#include <vector>

#include <QFont>
#include <QStaticText>
#include <QString>

class QColor;
class QPainter;

class ChartLabels final {
public:
    // A cache of count texts, one for each place the chart draws a text.
    explicit ChartLabels(int count) : m_entries(static_cast<size_t>(count)) {}
    ChartLabels(const ChartLabels&) = delete;
    ChartLabels& operator=(const ChartLabels&) = delete;

    // Draws text in the painter's font and colour with its top-left corner (not its baseline)
    // at x, y, laid out again only when it differs from the slot's last text or font.
    void draw(QPainter& painter, int slot, int x, int y, const QColor& colour, const QString& text);
    // The width text advances by in the painter's font, from the slot's layout.
    int advance(const QPainter& painter, int slot, const QString& text);
    // Off: every text is laid out as it is drawn.
    void setCached(bool cached);

private:
    struct Entry {
        QString text;
        QFont font;
        QStaticText laidOut;
        int advance = 0;
    };
    // The slot's entry for text; the caller holds m_mutex.
    Entry& entry(const QPainter& painter, int slot, const QString& text);

    // Any thread may draw the chart; the layouts are shared objects.
    std::mutex m_mutex;
    bool m_cached = true;
    std::vector<Entry> m_entries;
};
