/*
 * Shows this run's alarms from the alarm centre above the journal's alarms of earlier runs in one
 * table, and acknowledges current ones. A half-second timer calls refresh, which refills only when
 * the centre's generation differs from the one last shown; a span change rereads the journal
 * through loadEarlier, which then refills. Only current rows carry an alarm id, and each chosen id
 * goes to the centre with cameraIp().
 */
#include "app/CAlarmList.h"

#include <cmath>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "alarms/AlarmCenter.h"
#include "alarms/AlarmRules.h"
#include "app/StatusFields.h"
#include "history/History.h"
#include "history/SqliteJournal.h"
#include "platform/ui/GuiThread.h"
#include "runtime/CameraContext.h"
#include "runtime/DataDir.h"
#include "runtime/HLog.h"
#include "runtime/RunState.h"
#include "runtime/StationState.h"

namespace {

// Poll period of the generation check, so changes appear at most about this late.
constexpr int REFRESH_MS = 500;
enum Column { RAISED, CLEARED, ACKNOWLEDGED, KIND, TARGET, VALUE, LIMIT, COLUMNS };
// The earlier runs' rows cannot be acknowledged any more; they are drawn muted.
const QColor UNACKNOWLEDGED(0xc0, 0, 0);
const QColor EARLIER(0x70, 0x70, 0x70);

// An empty time (not yet cleared or acknowledged) stays an empty cell, since substr from position
// 0 never throws on an empty string.
QString shortTime(const std::string& iso)
{
    // "2026-12-15T12:40:11.000" → "2026-12-15 12:40:11"
    return QString::fromStdString(iso.substr(0, 19)).replace(QLatin1Char('T'), QLatin1Char(' '));
}

// Only limit alarms show value and limit; the record counts and seconds of other kinds stay blank,
// since the columns are headed in millimetres.
QString number(const Alarm& alarm, double value)
{
    return alarm.kind == AlarmKind::Limit ? QString::number(value, 'f', 2) : QString();
}

// A journal row as the rules' alarm it was.
Alarm alarmFromRow(const AlarmRow& row)
{
    Alarm alarm;
    // The row's kind text is matched against the database names of these kinds; a text matching
    // none of them keeps the default Limit kind.
    for (AlarmKind kind :
         {AlarmKind::Limit, AlarmKind::Lost, AlarmKind::Silent, AlarmKind::Storage})
        if (row.kind == alarmKindName(kind))
            alarm.kind = kind;
    for (AlarmAxis axis : {AlarmAxis::X, AlarmAxis::Y, AlarmAxis::Total})
        if (row.axis == alarmAxisName(axis))
            alarm.axis = axis;
    alarm.target = row.target;
    // A NaN value or limit from the journal becomes 0 so the cell prints a number.
    alarm.valueMm = std::isnan(row.valueMm) ? 0 : row.valueMm;
    alarm.limitMm = std::isnan(row.limitMm) ? 0 : row.limitMm;
    alarm.raisedAt = row.raisedAt;
    alarm.clearedAt = row.clearedAt;
    alarm.acknowledgedAt = row.acknowledgedAt;
    alarm.detail = row.detail;
    return alarm;
}

QString kindText(const Alarm& alarm)
{
    // Caption, then the axis name and the detail, each after a space only when present; e.g. a
    // limit alarm on x reads its caption, a space and x.
    return QString::fromUtf8(alarmKindCaption(alarm.kind)) +
           (alarm.axis != AlarmAxis::None
                ? QStringLiteral(" ") + QString::fromUtf8(alarmAxisName(alarm.axis))
                : QString()) +
           (alarm.detail.empty() ? QString()
                                 : QStringLiteral(" ") + QString::fromStdString(alarm.detail));
}

// The row's cells; current alarms carry their id for acknowledging.
void setAlarmRow(QTableWidget* table, int row, const Alarm& alarm, bool current)
{
    // Cells follow the Column order; a target of -1 (the station as a whole) leaves its cell
    // blank.
    const QString cells[COLUMNS] = {shortTime(alarm.raisedAt),
                                    shortTime(alarm.clearedAt),
                                    shortTime(alarm.acknowledgedAt),
                                    kindText(alarm),
                                    alarm.target >= 0 ? QString::number(alarm.target) : QString(),
                                    number(alarm, alarm.valueMm),
                                    number(alarm, alarm.limitMm)};
    for (int column = 0; column < COLUMNS; ++column) {
        auto* item = new QTableWidgetItem(cells[column]);
        if (current) {
            // Every cell of the row gets the id, so the row yields it from whichever column the
            // selection reports.
            item->setData(Qt::UserRole, static_cast<qlonglong>(alarm.id));
            // Unacknowledged alarms stand out as in the status bar.
            if (!alarm.acknowledged())
                item->setForeground(UNACKNOWLEDGED);
        } else {
            item->setForeground(EARLIER);
        }
        table->setItem(row, column, item);
    }
}

// Span in wall milliseconds for the query's lower bound; ALL and any other index give 0, meaning
// no lower bound.
WallMs spanMs(int span)
{
    switch (span) {
    case CAlarmList::LAST_DAY:
        return MS_PER_DAY;
    case CAlarmList::LAST_WEEK:
        return 7 * MS_PER_DAY;
    default:
        return 0;
    }
}

} // namespace

CAlarmList::CAlarmList(AlarmCenter& alarms, QWidget* parent, std::string journalPath,
                       std::string runStart)
    : QDialog(parent), m_alarms(alarms), m_journalPath(std::move(journalPath)),
      m_runStart(std::move(runStart))
{
    setObjectName(QStringLiteral("alarmList"));
    setWindowTitle(QStringLiteral("报警列表"));
    resize(860, 420);
    m_span = new QComboBox(this);
    m_span->addItems(
        {QStringLiteral("最近24小时"), QStringLiteral("最近7天"), QStringLiteral("全部")});
    m_span->setCurrentIndex(LAST_WEEK);
    auto* spanRow = new QHBoxLayout;
    spanRow->addWidget(new QLabel(QStringLiteral("本次运行的报警在前; 较早的报警:"), this));
    spanRow->addWidget(m_span);
    spanRow->addStretch();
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
    connect(m_span, &QComboBox::currentIndexChanged, this, &CAlarmList::loadEarlier);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(spanRow);
    layout->addWidget(m_table);
    layout->addWidget(buttons);
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &CAlarmList::refresh);
    timer->start(REFRESH_MS);
    loadEarlier();
}

void CAlarmList::refresh()
{
    if (m_alarms.generation() != m_shown)
        fill();
}

void CAlarmList::loadEarlier()
{
    // Reset first, so with no journal path the table gets no earlier rows and no note row.
    m_earlier = {};
    if (!m_journalPath.empty()) {
        AlarmHistoryQuery query;
        const WallMs span = spanMs(m_span->currentIndex());
        if (span > 0)
            query.from = isoFromWallMs(wallNowMs() - span);
        // Only alarms before this run's start count as earlier; this run's alarms come from the
        // centre instead.
        query.before = m_runStart;
        query.limit = EARLIER_LIMIT;
        m_earlier = readAlarmHistory(m_journalPath, query);
        // A read failure is logged here and also shown in the note row by fill.
        if (!m_earlier.error.empty())
            LOGF(LOG_ERR, "alarm list: earlier alarms not read from %s: %s\n",
                 m_journalPath.c_str(), m_earlier.error.c_str());
    }
    fill();
}

void CAlarmList::fill()
{
    m_shown = m_alarms.generation();
    const std::vector<Alarm> alarms = m_alarms.alarms();
    const bool noteEarlier = !m_journalPath.empty();
    const int earlierRows = static_cast<int>(m_earlier.rows.size());
    m_table->clearSpans();
    // Current alarms, one note row when a journal is set, then earlier rows; e.g. 3 current and 5
    // earlier give 9 rows with the note at row 3.
    m_table->setRowCount(static_cast<int>(alarms.size()) + (noteEarlier ? 1 : 0) + earlierRows);
    int row = 0;
    // Reverse iteration puts the centre's last alarm in the top row.
    for (auto it = alarms.rbegin(); it != alarms.rend(); ++it, ++row)
        setAlarmRow(m_table, row, *it, true);
    if (noteEarlier) {
        // One row across the table says where the earlier ones begin, or why there are none.
        QString note = QStringLiteral("较早的报警 (%1)").arg(m_span->currentText());
        if (!m_earlier.error.empty())
            note += QStringLiteral(": 无法读取 ") + QString::fromStdString(m_earlier.error);
        else if (m_earlier.rows.empty())
            note += QStringLiteral(": 无");
        else if (m_earlier.more)
            note += QStringLiteral(": 仅显示最新 %1 条").arg(EARLIER_LIMIT);
        auto* item = new QTableWidgetItem(note);
        item->setFlags(Qt::ItemIsEnabled);
        item->setForeground(EARLIER);
        m_table->setItem(row, 0, item);
        // setRowCount keeps items of surviving rows, so items a previous fill left under the span
        // are taken back and freed.
        for (int column = 1; column < COLUMNS; ++column)
            delete m_table->takeItem(row, column);
        m_table->setSpan(row, 0, 1, COLUMNS);
        ++row;
    }
    for (const AlarmRow& stored : m_earlier.rows)
        setAlarmRow(m_table, row++, alarmFromRow(stored), false);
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
        // With whole-row selection each selected row gives one index; the note and earlier rows
        // carry no id and are skipped.
        for (const QModelIndex& index : m_table->selectionModel()->selectedRows())
            if (const QVariant id = index.data(Qt::UserRole); id.isValid())
                ids.push_back(id.toLongLong());
    }
    // Acknowledge-all takes every unacknowledged alarm, cleared ones included, and each id goes to
    // the centre separately.
    for (int64_t id : ids)
        m_alarms.acknowledge(id, cameraIp());
    refresh();
}

void ShowAlarmList(QWidget* parent)
{
    GUI_THREAD_ONLY();
    AlarmCenter* alarms = currentCamera().alarms.load();
    if (!alarms)
        return;
    // Looks for an open list among the parent's children by object name, so each window keeps at
    // most one.
    auto* open = parent ? parent->findChild<CAlarmList*>(QStringLiteral("alarmList")) : nullptr;
    if (!open) {
        const History* history = g_history.load();
        open = new CAlarmList(*alarms, parent,
                              history ? history->journalPath() : dataPath(HISTORY_FILE),
                              isoFromWallMs(stationState().snapshot().startedAt));
        // Closing deletes the dialog, so the next call builds a new one with a fresh journal read.
        open->setAttribute(Qt::WA_DeleteOnClose);
    }
    open->show();
    open->raise();
    open->activateWindow();
}
