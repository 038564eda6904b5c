#include "app/CAlarmList.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "alarms/AlarmCenter.h"
#include "app/StatusFields.h"
#include "platform/ui/GuiThread.h"
#include "runtime/RunState.h"

namespace {

constexpr int REFRESH_MS = 500;
enum Column { RAISED, CLEARED, ACKNOWLEDGED, KIND, TARGET, VALUE, LIMIT, COLUMNS };

QString shortTime(const std::string& iso)
{
    // "2026-12-15T12:40:11.000" → "2026-12-15 12:40:11"
    return QString::fromStdString(iso.substr(0, 19)).replace(QLatin1Char('T'), QLatin1Char(' '));
}

QString number(const Alarm& alarm, double value)
{
    return alarm.kind == AlarmKind::Limit ? QString::number(value, 'f', 2) : QString();
}

} // namespace

CAlarmList::CAlarmList(AlarmCenter& alarms, QWidget* parent) : QDialog(parent), m_alarms(alarms)
{
    setObjectName(QStringLiteral("alarmList"));
    setWindowTitle(QStringLiteral("报警列表"));
    resize(860, 360);
    m_table = new QTableWidget(0, COLUMNS, this);
    m_table->setHorizontalHeaderLabels({QStringLiteral("报警时间"), QStringLiteral("解除时间"),
                                        QStringLiteral("确认时间"), QStringLiteral("类型"),
                                        QStringLiteral("靶标"), QStringLiteral("值(mm)"),
                                        QStringLiteral("限值(mm)")});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->verticalHeader()->setVisible(false);
    m_table->horizontalHeader()->setStretchLastSection(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    m_acknowledge = buttons->addButton(QStringLiteral("确认"), QDialogButtonBox::ActionRole);
    m_acknowledgeAll = buttons->addButton(QStringLiteral("全部确认"), QDialogButtonBox::ActionRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_acknowledge, &QPushButton::clicked, this, [this] { acknowledge(false); });
    connect(m_acknowledgeAll, &QPushButton::clicked, this, [this] { acknowledge(true); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_table);
    layout->addWidget(buttons);
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &CAlarmList::refresh);
    timer->start(REFRESH_MS);
    refresh();
}

void CAlarmList::refresh()
{
    const uint64_t generation = m_alarms.generation();
    if (generation == m_shown)
        return;
    m_shown = generation;
    const std::vector<Alarm> alarms = m_alarms.alarms();
    m_table->setRowCount(static_cast<int>(alarms.size()));
    int row = 0;
    for (auto it = alarms.rbegin(); it != alarms.rend(); ++it, ++row) {
        const Alarm& alarm = *it;
        const QString cells[COLUMNS] = {
            shortTime(alarm.raisedAt),
            shortTime(alarm.clearedAt),
            shortTime(alarm.acknowledgedAt),
            QString::fromUtf8(alarmKindCaption(alarm.kind)) +
                (alarm.axis != AlarmAxis::None
                     ? QStringLiteral(" ") + QString::fromUtf8(alarmAxisName(alarm.axis))
                     : QString()) +
                (alarm.detail.empty() ? QString()
                                      : QStringLiteral(" ") + QString::fromStdString(alarm.detail)),
            alarm.target >= 0 ? QString::number(alarm.target) : QString(),
            number(alarm, alarm.valueMm),
            number(alarm, alarm.limitMm)};
        for (int column = 0; column < COLUMNS; ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            item->setData(Qt::UserRole, static_cast<qlonglong>(alarm.id));
            // Unacknowledged alarms stand out as in the status bar.
            if (!alarm.acknowledged())
                item->setForeground(QColor(0xc0, 0, 0));
            m_table->setItem(row, column, item);
        }
    }
    m_table->resizeColumnsToContents();
}

void CAlarmList::acknowledge(bool all)
{
    std::vector<int64_t> ids;
    if (all) {
        for (const Alarm& alarm : m_alarms.alarms())
            if (!alarm.acknowledged())
                ids.push_back(alarm.id);
    } else {
        for (const QModelIndex& index : m_table->selectionModel()->selectedRows())
            ids.push_back(index.data(Qt::UserRole).toLongLong());
    }
    for (int64_t id : ids)
        m_alarms.acknowledge(id, cameraIp());
    refresh();
}

void ShowAlarmList(QWidget* parent)
{
    GUI_THREAD_ONLY();
    AlarmCenter* alarms = g_alarms.load();
    if (!alarms)
        return;
    auto* open = parent ? parent->findChild<CAlarmList*>(QStringLiteral("alarmList")) : nullptr;
    if (!open) {
        open = new CAlarmList(*alarms, parent);
        open->setAttribute(Qt::WA_DeleteOnClose);
    }
    open->show();
    open->raise();
    open->activateWindow();
}
