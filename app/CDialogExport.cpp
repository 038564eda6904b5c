#include "app/CDialogExport.h"

#include <atomic>
#include <thread>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include "platform/NativeThread.h"
#include "platform/ui/GuiThread.h"
#include "platform/ui/MessageBox.h"
#include "runtime/DataDir.h"

namespace {

constexpr const char* TIME_FORMAT = "yyyy-MM-dd HH:mm:ss";

std::string isoOf(const QDateTime& time, bool lastMillisecond)
{
    // The edits show whole seconds; "to" takes in the whole of its last second.
    const QString text = time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
                         (lastMillisecond ? QStringLiteral(".999") : QStringLiteral(".000"));
    return text.toStdString();
}

} // namespace

CDialogExport::CDialogExport(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QString::fromUtf8("导出CSV"));
    const QDateTime now = QDateTime::currentDateTime();
    m_from = new QDateTimeEdit(now.addDays(-1), this);
    m_to = new QDateTimeEdit(now, this);
    for (QDateTimeEdit* edit : {m_from, m_to}) {
        edit->setDisplayFormat(QString::fromLatin1(TIME_FORMAT));
        edit->setCalendarPopup(true);
    }
    m_allTargets = new QCheckBox(QString::fromUtf8("全部靶标"), this);
    m_allTargets->setChecked(true);
    m_targets = new QLineEdit(this);
    m_targets->setPlaceholderText(QStringLiteral("0,2,5"));
    m_targets->setEnabled(false);
    connect(m_allTargets, &QCheckBox::toggled, m_targets,
            [this](bool all) { m_targets->setEnabled(!all); });
    auto* targetsRow = new QHBoxLayout;
    targetsRow->addWidget(m_allTargets);
    targetsRow->addWidget(m_targets, 1);

    m_fileEdit = new QLineEdit(QString::fromStdString(dataPath(defaultExportName())), this);
    if (!m_fileEdit->text().startsWith(QLatin1Char('/')))
        m_fileEdit->setText(QDir::current().absoluteFilePath(m_fileEdit->text()));
    auto* browse = new QPushButton(QString::fromUtf8("浏览…"), this);
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString chosen = QFileDialog::getSaveFileName(
            this, QString::fromUtf8("导出CSV"), m_fileEdit->text(), QStringLiteral("CSV (*.csv)"));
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
    form->addRow(QString::fromUtf8("从"), m_from);
    form->addRow(QString::fromUtf8("到"), m_to);
    form->addRow(QString::fromUtf8("靶标"), targetsRow);
    form->addRow(QString::fromUtf8("文件"), fileRow);
    form->addRow(buttons);
    resize(520, sizeHint().height());
}

void CDialogExport::accept()
{
    ExportQuery query;
    query.from = isoOf(m_from->dateTime(), false);
    query.to = isoOf(m_to->dateTime(), true);
    if (query.from > query.to) {
        showMessageBox(this, QString::fromUtf8("开始时间晚于结束时间。"), applicationTitle());
        return;
    }
    if (!m_allTargets->isChecked() &&
        !parseTargetList(m_targets->text().trimmed().toStdString(), query.targets)) {
        showMessageBox(this,
                       QString::fromUtf8("靶标请填写 0 到 47 的序号, 以逗号分隔, 例如 0,2,5。"),
                       applicationTitle());
        return;
    }
    if (m_fileEdit->text().trimmed().isEmpty()) {
        showMessageBox(this, QString::fromUtf8("请填写文件名。"), applicationTitle());
        return;
    }
    m_query = std::move(query);
    m_file = m_fileEdit->text().trimmed();
    QDialog::accept();
}

void RunCsvExport(QWidget* parent, const std::string& journalPath)
{
    GUI_THREAD_ONLY();
    CDialogExport dialog(parent);
    if (dialog.exec() != QDialog::Accepted)
        return;

    // The export thread only touches these; the GUI thread polls them.
    std::atomic<bool> cancel{false};
    std::atomic<bool> finished{false};
    std::atomic<uint64_t> rows{0};
    std::atomic<uint64_t> total{0};
    ExportOutcome outcome;
    const ExportQuery query = dialog.query();
    const std::string file = dialog.file().toStdString();
    std::thread worker([&] {
        platform::setCurrentThreadName("csv export");
        outcome = exportCsv(journalPath, query, file, &cancel, [&](uint64_t done, uint64_t all) {
            rows = done;
            total = all;
        });
        finished = true;
    });

    QProgressDialog progress(QString::fromUtf8("正在导出…"), QString::fromUtf8("取消"), 0, 1000,
                             parent);
    progress.setWindowTitle(QString::fromUtf8("导出CSV"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(300);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (progress.wasCanceled())
            cancel = true;
        const uint64_t all = total.load();
        if (all > 0)
            progress.setValue(static_cast<int>(rows.load() * 1000 / all));
        if (finished)
            loop.quit();
    });
    poll.start(50);
    loop.exec();
    worker.join();
    progress.close();

    switch (outcome.result) {
    case ExportResult::Done:
        showMessageBox(parent,
                       QString::fromUtf8("已导出 %1 行到 %2").arg(outcome.rows).arg(dialog.file()),
                       applicationTitle());
        break;
    case ExportResult::Cancelled:
        break;
    case ExportResult::Failed:
        showMessageBox(parent,
                       QString::fromUtf8("导出失败: %1").arg(QString::fromStdString(outcome.error)),
                       applicationTitle());
        break;
    }
}
