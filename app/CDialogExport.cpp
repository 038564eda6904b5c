/*
 * Collects an export's time range, camera, targets and output file, then writes the CSV without
 * blocking the GUI thread. accept() first checks every field with readFields, then runExport runs
 * exportCsv on a worker thread. While the worker runs, a nested event loop polls the atomics they
 * share every 50 ms to move a progress dialog and pass on a cancel. Only a Done result stores the
 * query and file and closes the dialog. Each RunCsvExport shows the dialog modally and reports the
 * rows written and the file; the second overload first overwrites the fields from a prefill.
 */
#include "app/CDialogExport.h"

#include <atomic>
#include <thread>

#include <QCheckBox>
#include <QComboBox>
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

#include "history/CsvExportFile.h"
#include "platform/NativeThread.h"
#include "platform/ui/GuiThread.h"
#include "platform/ui/MessageBox.h"
#include "runtime/DataDir.h"

CDialogExport::CDialogExport(std::string journalPath, QWidget* parent)
    : QDialog(parent), m_journalPath(std::move(journalPath))
{
    setWindowTitle(QString::fromUtf8("导出CSV"));
    const QDateTime now = QDateTime::currentDateTime();
    // The default range runs from 24 hours before the dialog opened up to that moment.
    m_from = new CDialogExportTimeField(now.addDays(-1), this);
    m_to = new CDialogExportTimeField(now, this);

    m_camera = new QComboBox(this);
    // Each entry's item data is the camera's address, and this first entry's is empty. readFields
    // copies the item data into query.camera, so choosing this entry leaves the query's camera
    // empty. A prefill with an empty camera also finds this entry through findData.
    m_camera->addItem(QString::fromUtf8("全部相机"), QString());
    for (const std::string& camera : journalCameras(m_journalPath))
        m_camera->addItem(QString::fromStdString(camera), QString::fromStdString(camera));

    m_allTargets = new QCheckBox(QString::fromUtf8("全部靶标"), this);
    m_allTargets->setChecked(true);
    m_targets = new QLineEdit(this);
    m_targets->setPlaceholderText(QStringLiteral("0,2,5"));
    // The list starts disabled because the box starts checked. The toggled connection keeps it
    // enabled exactly when the box is unchecked, including when the prefill unchecks it.
    m_targets->setEnabled(false);
    connect(m_allTargets, &QCheckBox::toggled, m_targets,
            [this](bool all) { m_targets->setEnabled(!all); });
    auto* targetsRow = new QHBoxLayout;
    targetsRow->addWidget(m_allTargets);
    targetsRow->addWidget(m_targets, 1);

    m_fileEdit = new QLineEdit(QString::fromStdString(dataPath(defaultExportName())), this);
    // A relative default is made absolute against the current directory, so the field shows the
    // full path the export writes to and the existence check in readFields looks at that path.
    if (!m_fileEdit->text().startsWith(QLatin1Char('/')))
        m_fileEdit->setText(QDir::current().absoluteFilePath(m_fileEdit->text()));
    auto* browse = new QPushButton(QString::fromUtf8("浏览…"), this);
    connect(browse, &QPushButton::clicked, this, [this] {
        // The dialog asks about replacing a file itself, once, when 导出 is pressed.
        const QString chosen = QFileDialog::getSaveFileName(
            this, QString::fromUtf8("导出CSV"), m_fileEdit->text(), QStringLiteral("CSV (*.csv)"),
            nullptr, QFileDialog::DontConfirmOverwrite);
        // An empty name means the file dialog was cancelled, so the field keeps its text.
        if (!chosen.isEmpty())
            m_fileEdit->setText(chosen);
    });
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(m_fileEdit, 1);
    fileRow->addWidget(browse);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QString::fromUtf8("导出"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QString::fromUtf8("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* form = new QFormLayout(this);
    form->addRow(QString::fromUtf8("从"), m_from->withCalendar(this));
    form->addRow(QString::fromUtf8("到"), m_to->withCalendar(this));
    form->addRow(QString::fromUtf8("相机"), m_camera);
    form->addRow(QString::fromUtf8("靶标"), targetsRow);
    form->addRow(QString::fromUtf8("文件"), fileRow);
    form->addRow(buttons);
    resize(560, sizeHint().height());
}

// The checks run in field order and stop at the first failure. Each refusal shows a message box
// and returns false, so accept() leaves the dialog open with the entries unchanged.
bool CDialogExport::readFields(ExportQuery& query, QString& file)
{
    const auto refuse = [this](const QString& text) {
        showMessageBox(this, text, applicationTitle());
        return false;
    };
    const QString timeHint = QString::fromUtf8("请填写日期和时间, 例如 2026-12-15 20:30:00, "
                                               "或只填日期 2026-12-15。");
    // The start uses rangeStart and the end uses rangeEnd, so a bare date typed into 到 covers that
    // whole day.
    query.from = m_from->rangeStart();
    if (query.from.empty())
        return refuse(QString::fromUtf8("\"从\" 不是时间: %1\n").arg(m_from->text()) + timeHint);
    query.to = m_to->rangeEnd();
    if (query.to.empty())
        return refuse(QString::fromUtf8("\"到\" 不是时间: %1\n").arg(m_to->text()) + timeHint);
    // The two times are compared as strings, which relies on both coming out of the fields in the
    // same normalised ISO form.
    if (query.from > query.to)
        return refuse(QString::fromUtf8("开始时间晚于结束时间。"));
    query.camera = m_camera->currentData().toString().toStdString();
    // The targets are parsed only when 全部靶标 is unchecked. Otherwise query.targets keeps its
    // default value.
    if (!m_allTargets->isChecked() &&
        !parseTargetList(m_targets->text().trimmed().toStdString(), query.targets))
        return refuse(QString::fromUtf8("靶标请填写 0 到 47 的序号, 以逗号分隔, 例如 0,2,5。"));

    file = m_fileEdit->text().trimmed();
    if (file.isEmpty())
        return refuse(QString::fromUtf8("请填写文件名。"));
    const std::string refusal = exportTargetRefusal(file.toStdString());
    if (!refusal.empty())
        return refuse(QString::fromUtf8("不能导出到这里: %1").arg(QString::fromStdString(refusal)));
    // "-" skips the existence check. The question is asked here once, because the browse dialog
    // was told not to ask. Answering no returns false without a message, and the dialog stays
    // open.
    if (file != QLatin1String("-") && QFileInfo::exists(file) &&
        !askYesNo(this, QString::fromUtf8("%1 已存在。要替换它吗?").arg(file), applicationTitle()))
        return false;
    return true;
}

bool CDialogExport::runExport(const ExportQuery& query, const QString& file)
{
    // The export thread only touches these; the GUI thread polls them.
    std::atomic<bool> cancel{false};
    std::atomic<bool> finished{false};
    std::atomic<uint64_t> rows{0};
    std::atomic<uint64_t> total{0};
    ExportOutcome outcome;
    const std::string target = file.toStdString();
    // The worker refers to the local atomics and outcome by reference. That is why worker.join()
    // must come before this function returns, whatever happens in the loop.
    std::thread worker([&] {
        platform::setCurrentThreadName("csv export");
        // outcome is written only by the worker and read here only after join.
        outcome =
            exportCsv(m_journalPath, query, target, &cancel, [&](uint64_t done, uint64_t all) {
                rows = done;
                total = all;
            });
        finished = true;
    });

    // The bar counts in steps of a thousand, not rows. For example, 3 rows done of 8 gives 3 *
    // 1000 / 8 = 375, so the bar is about three eighths full.
    QProgressDialog progress(QString::fromUtf8("正在导出…"), QString::fromUtf8("取消"), 0, 1000,
                             this);
    progress.setWindowTitle(QString::fromUtf8("导出CSV"));
    progress.setWindowModality(Qt::WindowModal);
    // The dialog appears only if the export takes longer than 300 ms. With auto close and auto
    // reset off, it stays at its maximum until close() runs after the join, instead of resetting
    // as soon as it reaches 1000.
    progress.setMinimumDuration(300);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        // A cancel only raises the flag that exportCsv was given. The loop still waits for the
        // worker to set finished, so the join below never waits on a running export.
        if (progress.wasCanceled())
            cancel = true;
        const uint64_t all = total.load();
        // total stays 0 until the first progress callback, and this check keeps the division from
        // running by zero.
        if (all > 0)
            progress.setValue(static_cast<int>(rows.load() * 1000 / all));
        if (finished)
            loop.quit();
    });
    poll.start(50);
    loop.exec();
    worker.join();
    progress.close();

    // The row count is kept whatever the result.
    m_rows = outcome.rows;
    // Only Failed shows a message. Any result other than Done or Failed returns false silently, so
    // the dialog stays open.
    if (outcome.result == ExportResult::Failed)
        showMessageBox(this,
                       QString::fromUtf8("导出失败: %1").arg(QString::fromStdString(outcome.error)),
                       applicationTitle());
    return outcome.result == ExportResult::Done;
}

// The query and file are stored, and the dialog closes, only after the fields were accepted and
// the export returned Done.
void CDialogExport::accept()
{
    ExportQuery query;
    QString file;
    if (!readFields(query, file) || !runExport(query, file))
        return;
    m_query = std::move(query);
    m_file = std::move(file);
    QDialog::accept();
}

void RunCsvExport(QWidget* parent, const std::string& journalPath)
{
    GUI_THREAD_ONLY();
    CDialogExport dialog(journalPath, parent);
    if (dialog.exec() != QDialog::Accepted)
        return;
    showMessageBox(
        parent, QString::fromUtf8("已导出 %1 行到 %2").arg(dialog.rowsWritten()).arg(dialog.file()),
        applicationTitle());
}

// An invalid prefill time keeps the field's default. A camera that is not in the list keeps the
// current entry. Non-empty targets uncheck 全部靶标, which enables the line through the toggled
// connection, and fill it as a comma list: {0, 2, 5} becomes "0,2,5".
void RunCsvExport(QWidget* parent, const std::string& journalPath, const ExportPrefill& prefill)
{
    GUI_THREAD_ONLY();
    CDialogExport dialog(journalPath, parent);
    if (prefill.from.isValid())
        dialog.m_from->setDateTime(prefill.from);
    if (prefill.to.isValid())
        dialog.m_to->setDateTime(prefill.to);
    const int camera = dialog.m_camera->findData(QString::fromStdString(prefill.camera));
    if (camera >= 0)
        dialog.m_camera->setCurrentIndex(camera);
    if (!prefill.targets.empty()) {
        QStringList targets;
        for (int target : prefill.targets)
            targets << QString::number(target);
        dialog.m_allTargets->setChecked(false);
        dialog.m_targets->setText(targets.join(QLatin1Char(',')));
    }
    if (dialog.exec() != QDialog::Accepted)
        return;
    showMessageBox(
        parent, QString::fromUtf8("已导出 %1 行到 %2").arg(dialog.rowsWritten()).arg(dialog.file()),
        applicationTitle());
}
