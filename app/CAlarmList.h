#pragma once

// The alarm list: every alarm of this run, newest first, with when it was raised, cleared and
// acknowledged, its kind, target, value and limit; below them the earlier runs' alarms from the
// journal, newest first, over the chosen span (24 h, 7 days, all; at most EARLIER_LIMIT rows).
// Not modal; it follows the alarm centre while open, and acknowledges the selected or all
// alarms of this run.

#include <cstdint>
#include <string>

#include <QCoreApplication>
#include <QDialog>

#include "history/AlarmHistory.h"

class AlarmCenter;
class QComboBox;
class QPushButton;
class QTableWidget;

class CAlarmList final : public QDialog {
    Q_DECLARE_TR_FUNCTIONS(CAlarmList)

public:
    // The earlier runs' alarms, by span.
    enum Span { LAST_DAY, LAST_WEEK, ALL };
    static constexpr int EARLIER_LIMIT = 500;

    // journalPath: the journal the earlier alarms are read from (empty: none); runStart: ISO
    // 8601 instant this run began, alarms raised before it are the earlier ones.
    CAlarmList(AlarmCenter& alarms, QWidget* parent = nullptr, std::string journalPath = {},
               std::string runStart = {});

    QTableWidget* m_table;
    QComboBox* m_span;
    QPushButton* m_acknowledge;
    QPushButton* m_acknowledgeAll;

    // Fills the table again when the alarms changed since the last time.
    void refresh();
    // Reads the earlier alarms of the chosen span and shows them.
    void loadEarlier();

private:
    void fill();
    void acknowledge(bool all);

    AlarmCenter& m_alarms;
    std::string m_journalPath;
    std::string m_runStart;
    AlarmHistory m_earlier;
    uint64_t m_shown = UINT64_MAX;
};

// Opens the list (one per window; shown again when open already). GUI thread.
void ShowAlarmList(QWidget* parent);
