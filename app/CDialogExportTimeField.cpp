/*
 * A time field for the export dialog that keeps the time as free text. Its text is turned into ISO
 * form only when read, by normaliseIsoTime for a start and by exportRangeEnd for an end.
 * setDateTime writes times in one fixed display format. withCalendar places the field in a row
 * next to a calendar pop-up that changes only the date part.
 */
#include "app/CDialogExportTimeField.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>
#include <QWidgetAction>

#include "history/CsvExport.h"
#include "history/HistoryRows.h"

namespace {

constexpr const char* SHOWN_FORMAT = "yyyy-MM-dd HH:mm:ss";

} // namespace

CDialogExportTimeField::CDialogExportTimeField(const QDateTime& time, QWidget* parent)
    : QLineEdit(parent)
{
    setPlaceholderText(QStringLiteral("2026-12-15 20:30:00"));
    setDateTime(time);
}

// The text is normalised through rangeStart and parsed back. An empty result gives an invalid
// QDateTime, which the calendar code checks for.
QDateTime CDialogExportTimeField::dateTime() const
{
    const std::string iso = rangeStart();
    return iso.empty() ? QDateTime()
                       : QDateTime::fromString(QString::fromStdString(iso), Qt::ISODateWithMs);
}

void CDialogExportTimeField::setDateTime(const QDateTime& time)
{
    setText(time.toString(QString::fromLatin1(SHOWN_FORMAT)));
}

std::string CDialogExportTimeField::rangeStart() const
{
    return normaliseIsoTime(text().trimmed().toStdString());
}

std::string CDialogExportTimeField::rangeEnd() const
{
    return exportRangeEnd(text().trimmed().toStdString());
}

// The field is moved into a new row widget, so this should be called once, and the returned row,
// not the field, goes into the layout.
QWidget* CDialogExportTimeField::withCalendar(QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    setParent(row);
    layout->addWidget(this, 1);

    auto* button = new QToolButton(row);
    button->setText(tr("日历"));
    button->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(button);
    auto* calendar = new QCalendarWidget(menu);
    auto* action = new QWidgetAction(menu);
    action->setDefaultWidget(calendar);
    menu->addAction(action);
    button->setMenu(menu);
    // Each time the menu opens, the calendar selects the field's date, or today's date when the
    // text is not a time.
    connect(menu, &QMenu::aboutToShow, calendar, [this, calendar] {
        const QDateTime shown = dateTime();
        calendar->setSelectedDate(shown.isValid() ? shown.date() : QDate::currentDate());
    });
    connect(calendar, &QCalendarWidget::clicked, this, [this, menu](QDate date) {
        const QDateTime shown = dateTime();
        // The clicked date replaces only the date part. For a field reading 20:30:00, the new text
        // is the clicked date at 20:30:00; with unreadable text the time becomes midnight.
        setDateTime(QDateTime(date, shown.isValid() ? shown.time() : QTime(0, 0)));
        menu->close();
    });
    layout->addWidget(button);
    return row;
}
