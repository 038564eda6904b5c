#pragma once

// The alarm list: every alarm of this run, newest first, with when it was raised, cleared and
// acknowledged, its kind, target, value and limit. Not modal; it follows the alarm centre
// while open, and acknowledges the selected or all alarms.

#include <cstdint>

#include <QDialog>

class AlarmCenter;
class QPushButton;
class QTableWidget;

class CAlarmList final : public QDialog {
public:
    CAlarmList(AlarmCenter& alarms, QWidget* parent = nullptr);

    QTableWidget* m_table;
    QPushButton* m_acknowledge;
    QPushButton* m_acknowledgeAll;

    // Fills the table again when the alarms changed since the last time.
    void refresh();

private:
    void acknowledge(bool all);

    AlarmCenter& m_alarms;
    uint64_t m_shown = UINT64_MAX;
};

// Opens the list (one per window; shown again when open already). GUI thread.
void ShowAlarmList(QWidget* parent);
