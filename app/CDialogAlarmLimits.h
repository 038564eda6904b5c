#pragma once

// 报警限值…: per configured target a limit in millimetres for |x|, |y| and the total
// displacement (each optional: an empty cell is not watched) and how many consecutive
// measurements must be past it. Kept in the station's database on 确定.

#include <vector>

#include <QCoreApplication>
#include <QDialog>

#include "alarms/AlarmTypes.h"

class QLabel;
class QTableWidget;

class CDialogAlarmLimits final : public QDialog {
    Q_DECLARE_TR_FUNCTIONS(CDialogAlarmLimits)

public:
    // limits: as the rules hold them (kept by index); targetCount: the targets configured now.
    CDialogAlarmLimits(const std::vector<TargetLimits>& limits, size_t targetCount,
                       QWidget* parent = nullptr);

    QTableWidget* m_table;
    QLabel* m_note;

    // Valid after the dialog was accepted: one entry per listed target.
    const std::vector<TargetLimits>& limits() const { return m_limits; }
    void accept() override;

private:
    std::vector<TargetLimits> m_limits;
};

// Shows the dialog for the camera's targets and applies what the operator confirmed.
void RunAlarmLimitsDialog(QWidget* parent, size_t targetCount);
