/*
 * Builds the history window's controls around a HistoryChartWidget and turns their state into
 * chart reads. The window asks the chart for a camera's catalogue, and takeCatalogue fills the
 * camera and target lists from the answer, then calls apply. apply works out the span, hands
 * camera, ticked targets, quantity and span to the chart, and recolours the target swatches.
 * m_filling is shared by these steps: while it is set, change signals from programmatic edits
 * start no reads. The PNG and PDF exports have the chart paint itself into a file, the CSV export
 * passes on what the chart shows, and each export's result joins the status line.
 */
#include "historyview/HistoryWindow.h"

#include <algorithm>

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "historyview/HistoryExport.h"
#include "historyview/PlotTicks.h"
#include "platform/ui/GuiThread.h"
#include "runtime/DataDir.h"
#include "runtime/HLog.h"

namespace {

// Length of the "last hour" range choice.
constexpr WallMs HOUR_MS = 3'600'000;

// The ranges offered, and their length (0: from–to).
struct RangeChoice {
    // Untranslated caption; translated in the constructor's combo fill.
    const char* caption;
    // Milliseconds back from now, or 0 to use the from and to edits.
    WallMs length;
};
// The order matters: the constructor preselects index 1 (24 hours), and a stored length of 0 is
// what marks the custom range.
constexpr RangeChoice RANGES[] = {{QT_TRANSLATE_NOOP("HistoryWindow", "最近1小时"), HOUR_MS},
                                  {QT_TRANSLATE_NOOP("HistoryWindow", "最近24小时"), MS_PER_DAY},
                                  {QT_TRANSLATE_NOOP("HistoryWindow", "最近7天"), 7 * MS_PER_DAY},
                                  {QT_TRANSLATE_NOOP("HistoryWindow", "最近30天"), 30 * MS_PER_DAY},
                                  {QT_TRANSLATE_NOOP("HistoryWindow", "最近1年"), 365 * MS_PER_DAY},
                                  {QT_TRANSLATE_NOOP("HistoryWindow", "从–到"), 0}};

// Granularity of the edits, which show no seconds.
constexpr WallMs MINUTE_MS = 60'000;

// The edits show the wall-clock scale itself (local times read as UTC), to the minute.
QDateTime shownTime(WallMs at)
{
    // Truncates to the whole minute, e.g. 90'500 becomes 60'000, and tags the result UTC so the
    // edits show the value unshifted.
    return QDateTime::fromMSecsSinceEpoch(at - at % MINUTE_MS, Qt::UTC);
}

// An edit's time to the minute it shows: seconds it does not show must not move the range.
WallMs editTime(const QDateTimeEdit* edit)
{
    const WallMs at = edit->dateTime().toMSecsSinceEpoch();
    // Same truncation as shownTime, so a range read back from the edits matches what they display.
    return at - at % MINUTE_MS;
}

// A 12 by 12 solid square used as a target item's icon.
QPixmap swatch(const QColor& colour)
{
    QPixmap pixmap(12, 12);
    pixmap.fill(colour);
    return pixmap;
}

// history-20261215-204640.png in the data folder.
QString stampedName(const QString& suffix)
{
    // secondText gives "YYYY-MM-DD HH:MM:SS"; dashes and colons are dropped and the space becomes
    // a dash, e.g. "2026-12-15 20:46:40" becomes "20261215-204640".
    QString stamp = QString::fromStdString(secondText(wallNowMs()));
    stamp.remove(QLatin1Char('-'))
        .remove(QLatin1Char(':'))
        .replace(QLatin1Char(' '), QLatin1Char('-'));
    const QString path = QString::fromStdString(
        dataPath(QStringLiteral("history-%1.%2").arg(stamp, suffix).toStdString()));
    // A relative data path is made absolute against the current directory, so the save dialog
    // opens in a definite folder.
    return path.startsWith(QLatin1Char('/')) ? path : QDir::current().absoluteFilePath(path);
}

} // namespace

// Falls back to wallNowMs when no clock is given; ranges end at m_now().
HistoryWindow::HistoryWindow(HistorySource source, std::string camera,
                             std::function<void(const HistoryCsvRequest&)> exportCsv,
                             std::function<WallMs()> now, QWidget* parent)
    : QWidget(parent, Qt::Window), m_preferredCamera(std::move(camera)),
      m_exportCsv(std::move(exportCsv)), m_now(now ? std::move(now) : [] { return wallNowMs(); })
{
    setWindowTitle(QCoreApplication::translate("HistoryWindow", "历史曲线"));
    m_chart = new HistoryChartWidget(std::move(source), this);

    m_camera = new QComboBox(this);
    // Keeps the combo wide enough for camera names before any are loaded.
    m_camera->setMinimumContentsLength(15);
    m_quantity = new QComboBox(this);
    m_quantity->addItem(QCoreApplication::translate("HistoryWindow", "X 位移"),
                        static_cast<int>(Quantity::X));
    m_quantity->addItem(QCoreApplication::translate("HistoryWindow", "Y 位移"),
                        static_cast<int>(Quantity::Y));
    m_quantity->addItem(QCoreApplication::translate("HistoryWindow", "总位移"),
                        static_cast<int>(Quantity::Total));
    // Index 2 is the total displacement, the default quantity.
    m_quantity->setCurrentIndex(2);
    m_range = new QComboBox(this);
    for (const RangeChoice& choice : RANGES)
        m_range->addItem(QCoreApplication::translate("HistoryWindow", choice.caption),
                         QVariant::fromValue<qlonglong>(choice.length));
    // Starts on the 24-hour range; the from and to edits are set to match it below.
    m_range->setCurrentIndex(1);
    const WallMs at = m_now();
    // Initial custom span is the 24 hours before now, truncated to minutes.
    m_from = new QDateTimeEdit(shownTime(at - MS_PER_DAY), this);
    m_to = new QDateTimeEdit(shownTime(at), this);
    for (QDateTimeEdit* edit : {m_from, m_to}) {
        // UTC spec matches shownTime and editTime, so no time-zone shift enters between the edits
        // and WallMs.
        edit->setTimeSpec(Qt::UTC);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
        edit->setCalendarPopup(true);
        // The edits and the show button are enabled only while the from–to choice is selected.
        edit->setEnabled(false);
    }
    m_apply = new QPushButton(QCoreApplication::translate("HistoryWindow", "显示"), this);
    m_apply->setEnabled(false);

    m_targets = new QListWidget(this);
    // Left-to-right flow with wrapping lays targets out as rows of chips rather than a column.
    m_targets->setFlow(QListView::LeftToRight);
    m_targets->setWrapping(true);
    m_targets->setResizeMode(QListView::Adjust);
    m_targets->setSpacing(2);
    // Three rows of targets in view; more scroll.
    m_targets->setMaximumHeight(3 * (fontMetrics().height() + 10) + 6);

    m_png = new QPushButton(QCoreApplication::translate("HistoryWindow", "导出PNG…"), this);
    m_pdf = new QPushButton(QCoreApplication::translate("HistoryWindow", "导出PDF…"), this);
    m_csv = new QPushButton(QCoreApplication::translate("HistoryWindow", "导出CSV…"), this);
    m_status = new QLabel(this);

    auto* fields = new QGridLayout;
    fields->addWidget(new QLabel(QCoreApplication::translate("HistoryWindow", "相机"), this), 0, 0);
    fields->addWidget(m_camera, 0, 1);
    fields->addWidget(new QLabel(QCoreApplication::translate("HistoryWindow", "数据"), this), 0, 2);
    fields->addWidget(m_quantity, 0, 3);
    fields->addWidget(new QLabel(QCoreApplication::translate("HistoryWindow", "时间"), this), 0, 4);
    fields->addWidget(m_range, 0, 5);
    fields->addWidget(m_from, 0, 6);
    fields->addWidget(new QLabel(QCoreApplication::translate("HistoryWindow", "到"), this), 0, 7);
    fields->addWidget(m_to, 0, 8);
    fields->addWidget(m_apply, 0, 9);
    fields->setColumnStretch(10, 1);
    fields->addWidget(new QLabel(QCoreApplication::translate("HistoryWindow", "靶标"), this), 1, 0,
                      Qt::AlignTop);
    fields->addWidget(m_targets, 1, 1, 1, 10);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_status, 1);
    buttons->addWidget(m_png);
    buttons->addWidget(m_pdf);
    buttons->addWidget(m_csv);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(m_chart, 1);
    layout->addLayout(buttons);
    resize(1100, 680);

    // Skipped during takeCatalogue's own filling, which sets the index itself; a user's choice
    // asks the chart for that camera's catalogue.
    connect(m_camera, &QComboBox::currentIndexChanged, this, [this] {
        if (m_filling)
            return;
        m_chart->askCatalogue(m_camera->currentText().toStdString(),
                              [this](HistoryCatalogue c) { takeCatalogue(std::move(c)); });
    });
    // A new quantity keeps the span the chart currently shows (keepShown).
    connect(m_quantity, &QComboBox::currentIndexChanged, this, [this] { apply(true); });
    connect(m_range, &QComboBox::currentIndexChanged, this, [this] {
        // A range length of 0 means from–to: its fields become editable and nothing is read until
        // the show button is pressed.
        const bool custom = m_range->currentData().toLongLong() == 0;
        m_from->setEnabled(custom);
        m_to->setEnabled(custom);
        m_apply->setEnabled(custom);
        // A fixed range is applied at once, from now backwards.
        if (!custom)
            apply();
    });
    connect(m_apply, &QPushButton::clicked, this, [this] { apply(); });
    // Checking or unchecking a target redraws over the shown span; ignored while items are being
    // built or recoloured.
    connect(m_targets, &QListWidget::itemChanged, this, [this] {
        if (!m_filling)
            apply(true);
    });
    connect(m_png, &QPushButton::clicked, this, [this] {
        const QString file =
            askFile(m_png->text(), QStringLiteral("png"), QStringLiteral("PNG (*.png)"));
        // An empty name means the dialog was cancelled.
        if (!file.isEmpty())
            exportPng(file);
    });
    connect(m_pdf, &QPushButton::clicked, this, [this] {
        const QString file =
            askFile(m_pdf->text(), QStringLiteral("pdf"), QStringLiteral("PDF (*.pdf)"));
        if (!file.isEmpty())
            exportPdf(file);
    });
    connect(m_csv, &QPushButton::clicked, this, [this] {
        // The CSV export is optional; without a callback the button does nothing.
        if (m_exportCsv)
            m_exportCsv(csvRequest());
    });
    // Lets a finished chart read refresh the point, loss and alarm counts.
    m_chart->onRead = [this] { showStatus(); };

    m_status->setText(QCoreApplication::translate("HistoryWindow", "读取相机列表…"));
    // The first read; its answer reaches takeCatalogue, which may redirect to another camera.
    m_chart->askCatalogue(m_preferredCamera,
                          [this](HistoryCatalogue c) { takeCatalogue(std::move(c)); });
}

// Runs on each catalogue answer, possibly more than once per user action when the requested camera
// is missing.
void HistoryWindow::takeCatalogue(HistoryCatalogue catalogue)
{
    GUI_THREAD_ONLY();
    // Set first so the index and item changes below start no reads.
    m_filling = true;
    const QString asked = QString::fromStdString(catalogue.camera);
    // The camera list is rebuilt only when it is empty or lacks the answered camera, so a normal
    // switch keeps the list and the combo's state.
    if (m_camera->count() == 0 || m_camera->findText(asked) < 0) {
        m_camera->clear();
        for (const std::string& camera : catalogue.cameras)
            m_camera->addItem(QString::fromStdString(camera));
    }
    const int index = m_camera->findText(asked);
    if (index >= 0) {
        m_camera->setCurrentIndex(index);
    } else if (m_camera->count() > 0) {
        // The camera asked for has no history here: ask about the first one that has.
        m_camera->setCurrentIndex(0);
        // Cleared before the new request so the next takeCatalogue call and later user changes
        // work normally; setCurrentIndex above ran while still filling, so it asked nothing.
        m_filling = false;
        m_chart->askCatalogue(m_camera->currentText().toStdString(),
                              [this](HistoryCatalogue c) { takeCatalogue(std::move(c)); });
        return;
    }

    // Ticks are carried across the rebuild by target number, so targets shared with the previous
    // camera stay ticked.
    const std::vector<int> wasChecked = checkedTargets();
    m_targets->clear();
    for (int target : catalogue.targets) {
        auto* item = new QListWidgetItem(
            QCoreApplication::translate("HistoryWindow", "靶标[%1]").arg(target), m_targets);
        // The target number is kept in UserRole; checkedTargets and the swatch colouring read it
        // back from there.
        item->setData(Qt::UserRole, target);
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        const bool keep =
            std::find(wasChecked.begin(), wasChecked.end(), target) != wasChecked.end();
        item->setCheckState(keep ? Qt::Checked : Qt::Unchecked);
    }
    // A fresh camera starts with its first target shown.
    if (checkedTargets().empty() && m_targets->count() > 0)
        m_targets->item(0)->setCheckState(Qt::Checked);
    // Cleared before apply, which returns at once while filling is set.
    m_filling = false;
    if (m_camera->count() == 0)
        m_status->setText(QCoreApplication::translate("HistoryWindow", "历史中没有测量数据"));
    apply();
}

std::vector<int> HistoryWindow::checkedTargets() const
{
    std::vector<int> targets;
    // Targets come back in list order, which is the catalogue's order.
    for (int i = 0; i < m_targets->count(); ++i)
        if (m_targets->item(i)->checkState() == Qt::Checked)
            targets.push_back(m_targets->item(i)->data(Qt::UserRole).toInt());
    return targets;
}

TimeSpan HistoryWindow::chosenSpan() const
{
    // Reads the stored range length; a fixed range is recomputed from the clock on every call, so
    // it moves with time.
    const WallMs length = m_range->currentData().toLongLong();
    if (length > 0) {
        const WallMs end = m_now();
        return {end - length, end};
    }
    const WallMs from = editTime(m_from);
    const WallMs to = editTime(m_to);
    // Edits entered in reverse order are swapped rather than rejected.
    return to > from ? TimeSpan{from, to} : TimeSpan{to, from};
}

void HistoryWindow::apply(bool keepShown)
{
    GUI_THREAD_ONLY();
    // Guards against re-entry from signals raised while fields are filled or recoloured.
    if (m_filling)
        return;
    const TimeSpan span = chosenSpan();
    // Only fixed ranges copy their span into the edits; in from–to mode the edits are the source
    // and stay as typed.
    if (m_range->currentData().toLongLong() > 0) {
        // The from–to fields follow, so switching to them starts from what is shown.
        m_from->setDateTime(shownTime(span.from));
        m_to->setDateTime(shownTime(span.to));
    }
    m_chart->setSeries(m_camera->currentText().toStdString(), checkedTargets(),
                       static_cast<Quantity>(m_quantity->currentData().toInt()), span, keepShown);
    // Each ticked target's colour in the chart beside it; the others grey.
    m_filling = true;
    for (int i = 0; i < m_targets->count(); ++i) {
        QListWidgetItem* item = m_targets->item(i);
        const bool shown = item->checkState() == Qt::Checked;
        // The colour comes from the chart after setSeries, so it matches the series just drawn.
        item->setIcon(QIcon(swatch(shown ? m_chart->colourOf(item->data(Qt::UserRole).toInt())
                                         : QColor(225, 225, 225))));
    }
    m_filling = false;
    showStatus();
}

void HistoryWindow::showStatus()
{
    const RangeResult& data = m_chart->data();
    QString text;
    // Priority is reading, then a read error, then the counts; the last export's message is
    // appended in every case.
    if (m_chart->reading()) {
        text = QCoreApplication::translate("HistoryWindow", "读取中…");
    } else if (!data.error.empty()) {
        text = QCoreApplication::translate("HistoryWindow", "读取失败: %1")
                   .arg(QString::fromStdString(data.error));
    } else {
        size_t points = 0;
        int32_t lost = 0;
        for (const RangeSeries& s : data.series) {
            points += s.points.size();
            // Sums each series' lost count; the loss part appears only when the total is above
            // zero.
            lost += s.lost;
        }
        text = QCoreApplication::translate("HistoryWindow", "%1 点").arg(points);
        if (lost > 0)
            text += QCoreApplication::translate("HistoryWindow", ", 丢失 %1 次").arg(lost);
        if (!data.alarms.empty())
            text += QCoreApplication::translate("HistoryWindow", ", 报警 %1 条")
                        .arg(data.alarms.size());
    }
    if (!m_exported.isEmpty())
        text += QStringLiteral("    ") + m_exported;
    m_status->setText(text);
}

QString HistoryWindow::askFile(const QString& title, const QString& suffix, const QString& filter)
{
    QString file = QFileDialog::getSaveFileName(this, title, stampedName(suffix), filter);
    // A name typed without an extension gets the format's suffix, e.g. "chart" becomes
    // "chart.png".
    if (!file.isEmpty() && QFileInfo(file).suffix().isEmpty())
        file += QLatin1Char('.') + suffix;
    return file;
}

bool HistoryWindow::exportPng(const QString& file)
{
    QString error;
    // The chart paints itself at its on-screen size and font into the writer's painter, so the
    // file matches the window.
    const bool done = writeChartPng(
        file, m_chart->size(), m_chart->font(),
        [this](QPainter& painter, const QRectF& area) { m_chart->paintChart(painter, area); },
        error);
    exported(file, done, error);
    return done;
}

bool HistoryWindow::exportPdf(const QString& file)
{
    // The PDF gets a heading naming the camera the chart shows.
    QString title = QCoreApplication::translate("HistoryWindow", "历史曲线  相机 %1")
                        .arg(QString::fromStdString(m_chart->camera()));
    QString error;
    const bool done = writeChartPdf(
        file, m_chart->size(), m_chart->font(), title,
        [this](QPainter& painter, const QRectF& area) { m_chart->paintChart(painter, area); },
        error);
    exported(file, done, error);
    return done;
}

void HistoryWindow::exported(const QString& file, bool done, const QString& error)
{
    if (done) {
        LOGF(LOG_MSG, "history chart exported to %s\n", file.toUtf8().constData());
        // Kept in m_exported so later status refreshes still show the last export's result.
        m_exported = QCoreApplication::translate("HistoryWindow", "已导出 %1").arg(file);
    } else {
        LOGF(LOG_WRN, "history chart: export to %s failed: %s\n", file.toUtf8().constData(),
             error.toUtf8().constData());
        m_exported = QCoreApplication::translate("HistoryWindow", "导出失败: %1").arg(error);
    }
    showStatus();
}

HistoryCsvRequest HistoryWindow::csvRequest() const
{
    // Taken from the chart, not the fields, so zooms and pans done in the chart are what gets
    // exported.
    return {m_chart->camera(), m_chart->targets(), m_chart->shownSpan().from,
            m_chart->shownSpan().to};
}

HistoryWindow* OpenHistoryWindow(const std::string& journalPath, const std::string& camera,
                                 std::function<void(const HistoryCsvRequest&)> exportCsv,
                                 QWidget* parent)
{
    GUI_THREAD_ONLY();
    auto* window =
        new HistoryWindow(journalSource(journalPath), camera, std::move(exportCsv), {}, parent);
    // Qt deletes the window when it is closed, so callers must not keep the returned pointer past
    // that.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    return window;
}
