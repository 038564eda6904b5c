#pragma once

// A time field of the export dialog: plain text that takes what is typed or pasted as it is
// ("2026-12-15 20:30:00", a date alone, "T" or a space, to the minute or millisecond), so a
// whole time can be typed in one go or one part overwritten at a time. A calendar button
// beside it sets the date and keeps the time.

#include <string>

#include <QCoreApplication>
#include <QDateTime>
#include <QLineEdit>

class CDialogExportTimeField final : public QLineEdit {
    Q_DECLARE_TR_FUNCTIONS(CDialogExportTimeField)

public:
    explicit CDialogExportTimeField(const QDateTime& time, QWidget* parent = nullptr);

    // Invalid when the text is not a time. A date alone reads as its first second.
    QDateTime dateTime() const;
    void setDateTime(const QDateTime& time);
    // The text as the export takes it (ISO 8601 with milliseconds): the start of a range, or
    // its end, where a date alone means the end of that day. Empty when the text is not a time.
    std::string rangeStart() const;
    std::string rangeEnd() const;

    // The field with its calendar button, for the dialog's layout.
    QWidget* withCalendar(QWidget* parent);
};
