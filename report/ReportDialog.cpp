/*
 * Builds the report dialog and drives a report from it. accept checks the entries first; then run
 * starts makeReport on a worker thread and spins a local event loop that polls the worker's
 * atomics every 50 ms, to feed and cancel a progress dialog. The dialog closes only when the
 * report was written, and RunReportDialog then says where it went. The worker shares run's stack
 * variables by reference, so run joins it before it returns.
 */
#include "report/ReportDialog.h"

#include <atomic>
#include <thread>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include "history/CsvExport.h"
#include "history/CsvExportFile.h"
#include "history/HistoryRange.h"
#include "platform/NativeThread.h"
#include "platform/ui/GuiThread.h"
#include "platform/ui/MessageBox.h"
#include "report/ReportCommand.h"
#include "report/ReportPdf.h"
#include "runtime/DataDir.h"

namespace {

QDateTimeEdit* timeField(const QDateTime& value, QWidget* parent)
{
    // A minute-precision field with a calendar popup, for either end of the period.
    auto* field = new QDateTimeEdit(value, parent);
    field->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    field->setCalendarPopup(true);
    return field;
}

// A local date and time on the WallMs scale (local time read as UTC).
WallMs wallOf(const QDateTime& local)
{
    const QDate d = local.date();
    const QTime t = local.time();
    // Seconds and milliseconds are dropped, and the local clock fields are taken as UTC without
    // conversion, so a field that shows 08:30 gives the WallMs of 08:30 UTC on the same date.
    return QDateTime(d, QTime(t.hour(), t.minute()), Qt::UTC).toMSecsSinceEpoch();
}

} // namespace

CDialogReport::CDialogReport(std::string journalPath, QWidget* parent)
    : QDialog(parent), m_journalPath(std::move(journalPath))
{
    setWindowTitle(QCoreApplication::translate("ReportDialog", "生成报告"));
    const QDateTime now = QDateTime::currentDateTime();
    // The default is the 30 days up to now, the same span reportQueryFrom uses without a start.
    m_from = timeField(now.addDays(-30), this);
    m_to = timeField(now, this);
    m_camera = new QComboBox(this);
    // The first entry carries an empty string, which the query reads as every camera.
    m_camera->addItem(QCoreApplication::translate("ReportDialog", "全部相机"), QString());
    HistoryRange range(m_journalPath);
    for (const std::string& camera : range.cameras())
        m_camera->addItem(QString::fromStdString(camera), QString::fromStdString(camera));
    m_allTargets = new QCheckBox(QCoreApplication::translate("ReportDialog", "全部靶标"), this);
    m_allTargets->setChecked(true);
    m_targets = new QLineEdit(this);
    m_targets->setPlaceholderText(QStringLiteral("0,2,5"));
    // The target list can only be edited while the all-targets box is unchecked.
    m_targets->setEnabled(false);
    connect(m_allTargets, &QCheckBox::toggled, m_targets,
            [this](bool all) { m_targets->setEnabled(!all); });
    auto* targetsRow = new QHBoxLayout;
    targetsRow->addWidget(m_allTargets);
    targetsRow->addWidget(m_targets, 1);
    m_fileEdit = new QLineEdit(QString::fromStdString(dataPath(defaultReportName())), this);
    // The data path may be relative; it is made absolute against the working directory, so the
    // field shows the path that will be written.
    if (!m_fileEdit->text().startsWith(QLatin1Char('/')))
        m_fileEdit->setText(QDir::current().absoluteFilePath(m_fileEdit->text()));
    auto* browse = new QPushButton(QCoreApplication::translate("ReportDialog", "浏览…"), this);
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString chosen = QFileDialog::getSaveFileName(
            this, QCoreApplication::translate("ReportDialog", "生成报告"), m_fileEdit->text(),
            QStringLiteral("PDF (*.pdf)"), nullptr, QFileDialog::DontConfirmOverwrite);
        if (!chosen.isEmpty())
            m_fileEdit->setText(chosen);
    });
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(m_fileEdit, 1);
    fileRow->addWidget(browse);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)
        ->setText(QCoreApplication::translate("ReportDialog", "生成"));
    buttons->button(QDialogButtonBox::Cancel)
        ->setText(QCoreApplication::translate("ReportDialog", "取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* form = new QFormLayout(this);
    form->addRow(QCoreApplication::translate("ReportDialog", "从"), m_from);
    form->addRow(QCoreApplication::translate("ReportDialog", "到"), m_to);
    form->addRow(QCoreApplication::translate("ReportDialog", "相机"), m_camera);
    form->addRow(QCoreApplication::translate("ReportDialog", "靶标"), targetsRow);
    form->addRow(QCoreApplication::translate("ReportDialog", "文件"), fileRow);
    form->addRow(buttons);
    resize(560, sizeHint().height());
}

void CDialogReport::accept()
{
    const auto refuse = [this](const QString& text) {
        showMessageBox(this, text, applicationTitle());
    };
    // An equal start and end are refused, as well as reversed ones.
    if (m_from->dateTime() >= m_to->dateTime())
        return refuse(QCoreApplication::translate("ReportDialog", "开始时间不早于结束时间。"));
    std::vector<int> targets;
    // Here the parse only validates; run parses again to fill the query.
    if (!m_allTargets->isChecked() &&
        !parseTargetList(m_targets->text().trimmed().toStdString(), targets))
        return refuse(QCoreApplication::translate(
            "ReportDialog", "靶标请填写 0 到 47 的序号, 以逗号分隔, 例如 0,2,5。"));
    const QString file = m_fileEdit->text().trimmed();
    // "-" is refused as a file name as well as an empty one.
    if (file.isEmpty() || file == QLatin1String("-"))
        return refuse(QCoreApplication::translate("ReportDialog", "请填写文件名。"));
    // exportTargetRefusal gives a non-empty reason for a path that is refused, and that reason is
    // shown.
    const std::string refusal = exportTargetRefusal(file.toStdString());
    if (!refusal.empty())
        return refuse(QCoreApplication::translate("ReportDialog", "不能写到这里: %1")
                          .arg(QString::fromStdString(refusal)));
    if (QFileInfo::exists(file) &&
        !askYesNo(this,
                  QCoreApplication::translate("ReportDialog", "%1 已存在。要替换它吗?").arg(file),
                  applicationTitle()))
        return;
    // After a failure or a cancel the dialog stays open with what was entered.
    if (!run(file))
        return;
    m_file = file;
    QDialog::accept();
}

bool CDialogReport::run(const QString& file)
{
    ReportQuery query;
    query.from = wallOf(m_from->dateTime());
    query.to = wallOf(m_to->dateTime());
    query.camera = m_camera->currentData().toString().toStdString();
    if (!m_allTargets->isChecked())
        parseTargetList(m_targets->text().trimmed().toStdString(), query.targets);
    // The worker only touches these; the GUI thread polls them.
    std::atomic<bool> cancel{false};
    std::atomic<bool> finished{false};
    std::atomic<int> done{0};
    std::atomic<int> total{0};
    ReportOutcome outcome;
    const std::string target = file.toStdString();
    // The lambda captures run's locals by reference; worker.join below keeps them alive until the
    // thread ends.
    std::thread worker([&] {
        platform::setCurrentThreadName("report");
        // The progress callback runs on the worker and only stores into the atomics.
        outcome = makeReport(m_journalPath, query, target, cancel, [&](int now, int all) {
            done = now;
            total = all;
        });
        // The poll quits the loop on this flag, and outcome is read only after join.
        finished = true;
    });
    QProgressDialog progress(QCoreApplication::translate("ReportDialog", "正在生成报告…"),
                             QCoreApplication::translate("ReportDialog", "取消"), 0, 1000, this);
    progress.setWindowTitle(QCoreApplication::translate("ReportDialog", "生成报告"));
    progress.setWindowModality(Qt::WindowModal);
    // A report that ends within 300 ms never shows the progress dialog.
    progress.setMinimumDuration(300);
    progress.setAutoClose(false);
    // With auto reset and auto close off, reaching the maximum neither hides nor restarts the
    // dialog before the worker finishes.
    progress.setAutoReset(false);
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        // A cancel is passed to the worker, which stops at its next check; the loop still waits
        // for finished.
        if (progress.wasCanceled())
            cancel = true;
        const int all = total.load();
        // total stays 0 until the first chart is read, which avoids dividing by zero.
        if (all > 0)
            progress.setValue(done.load() * 1000 / all);
        if (finished)
            loop.quit();
    });
    poll.start(50);
    loop.exec();
    worker.join();
    progress.close();
    // A cancel shows no message; an error shows outcome.error.
    if (!outcome.done && !outcome.cancelled)
        showMessageBox(this,
                       QCoreApplication::translate("ReportDialog", "报告生成失败: %1")
                           .arg(QString::fromStdString(outcome.error)),
                       applicationTitle());
    return outcome.done;
}

void RunReportDialog(QWidget* parent, const std::string& journalPath)
{
    GUI_THREAD_ONLY();
    CDialogReport dialog(journalPath, parent);
    // Only an accepted dialog has written its file.
    if (dialog.exec() != QDialog::Accepted)
        return;
    showMessageBox(
        parent, QCoreApplication::translate("ReportDialog", "报告已保存到 %1").arg(dialog.file()),
        applicationTitle());
}
