/*
 * Edits the alarm limits of each target in a table, one row per target index, and hands the
 * checked list to the camera's alarm centre. The constructor fills the rows from the current
 * limits, blank where a target has none; accept parses every row and closes only when all are
 * valid. RunAlarmLimitsDialog runs it modally and applies the result only on OK.
 */
#include "app/CDialogAlarmLimits.h"

#include <cmath>

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QTableWidget>
#include <QVBoxLayout>

#include "alarms/AlarmCenter.h"
#include "app/StationWindow.h"
#include "platform/ui/MessageBox.h"
#include "runtime/CameraContext.h"
#include "runtime/RunState.h"

namespace {

enum Column { X, Y, TOTAL, COUNT, COLUMNS };
constexpr int MAX_COUNT = 1000;

QString cell(const std::optional<double>& value)
{
    // Up to ten significant digits with no trailing zeros, so 2.5 shows as 2.5.
    return value ? QString::number(*value, 'g', 10) : QString();
}

// An empty cell is no limit; anything else must be a positive number of millimetres.
bool readLimit(const QString& text, std::optional<double>& out)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        out.reset();
        return true;
    }
    bool ok = false;
    // The C-locale parse comes first, so 1.5 always reads; the user's locale is the fallback, e.g.
    // for 1,5 where the comma is the decimal sign.
    double value = trimmed.toDouble(&ok);
    if (!ok)
        value = QLocale().toDouble(trimmed, &ok);
    if (!ok || !std::isfinite(value) || value <= 0)
        return false;
    out = value;
    return true;
}

} // namespace

CDialogAlarmLimits::CDialogAlarmLimits(const std::vector<TargetLimits>& limits, size_t targetCount,
                                       QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("alarmLimits"));
    setWindowTitle(tr("报警限值"));
    resize(520, 360);
    m_table = new QTableWidget(static_cast<int>(targetCount), COLUMNS, this);
    m_table->setHorizontalHeaderLabels({QStringLiteral("|x| (mm)"), QStringLiteral("|y| (mm)"),
                                        QStringLiteral("√(x²+y²) (mm)"), tr("连续次数")});
    QStringList rows;
    for (size_t t = 0; t < targetCount; ++t) {
        rows << tr("靶标%1").arg(t);
        // Targets past the stored list start with default limits: no bounds and a count of 3.
        const TargetLimits limit = t < limits.size() ? limits[t] : TargetLimits{};
        const int row = static_cast<int>(t);
        m_table->setItem(row, X, new QTableWidgetItem(cell(limit.x)));
        m_table->setItem(row, Y, new QTableWidgetItem(cell(limit.y)));
        m_table->setItem(row, TOTAL, new QTableWidgetItem(cell(limit.total)));
        m_table->setItem(row, COUNT, new QTableWidgetItem(QString::number(limit.count)));
    }
    m_table->setVerticalHeaderLabels(rows);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    if (targetCount > 0)
        m_table->setCurrentCell(0, X); // typing starts with the first target's |x|
    // limited ends one past the last target with any bound; e.g. bounds on targets 0 and 4 give 5,
    // which with 3 targets on the camera shows the note that targets from 3 on lose theirs.
    size_t limited = 0;
    for (size_t t = 0; t < limits.size(); ++t)
        if (limits[t].x || limits[t].y || limits[t].total)
            limited = t + 1;
    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("alarmLimitsNote"));
    m_note->setWordWrap(true);
    if (targetCount == 0)
        m_note->setText(tr("相机没有配置靶标。"));
    else if (limited > targetCount)
        m_note->setText(
            tr("靶标数量已变为%1：限值按序号保留，靶标%1及以后的限值不再使用。").arg(targetCount));
    else
        m_note->setText(tr("空白表示不监视；限值按靶标序号保存。"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CDialogAlarmLimits::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_table);
    layout->addWidget(m_note);
    layout->addWidget(buttons);
}

void CDialogAlarmLimits::accept()
{
    // The new list has exactly one entry per row, so limits past the camera's target count are
    // dropped on OK.
    std::vector<TargetLimits> limits(static_cast<size_t>(m_table->rowCount()));
    for (int row = 0; row < m_table->rowCount(); ++row) {
        TargetLimits& limit = limits[static_cast<size_t>(row)];
        const auto text = [&](int column) {
            const QTableWidgetItem* item = m_table->item(row, column);
            return item ? item->text() : QString();
        };
        // && stops at the first bad cell, leaving later bounds of the row unparsed; the row is
        // rejected either way.
        bool ok = readLimit(text(X), limit.x) && readLimit(text(Y), limit.y) &&
                  readLimit(text(TOTAL), limit.total);
        bool countOk = false;
        // toInt fails on blank or fractional text such as 3.0, leaving countOk false.
        limit.count = text(COUNT).trimmed().toInt(&countOk);
        ok = ok && countOk && limit.count >= 1 && limit.count <= MAX_COUNT;
        // The first invalid row gets the focus and a message, and returning without
        // QDialog::accept keeps the dialog open with the text as typed.
        if (!ok) {
            m_table->setCurrentCell(row, 0);
            showMessageBox(this,
                           tr("靶标%1的限值无效：限值须为正数(mm)或空白，连续次数须为1到%2。")
                               .arg(row)
                               .arg(MAX_COUNT),
                           windowTitle());
            return;
        }
    }
    m_limits = std::move(limits);
    QDialog::accept();
}

void RunAlarmLimitsDialog(QWidget* parent, size_t targetCount)
{
    AlarmCenter* alarms = currentCamera().alarms.load();
    if (!alarms)
        return;
    CDialogAlarmLimits dialog(alarms->limits(), targetCount, parent);
    StationWindowNameDialog(&dialog, currentCamera());
    if (dialog.exec() == QDialog::Accepted)
        alarms->setLimits(cameraIp(), dialog.limits());
}
