/*
 * Draws a report's data into an A4 PDF with QPainter: a title page, each camera's statistics
 * tables, each camera's charts and the alarm list, in that order, with every later section
 * starting on a fresh page. Pages tracks the running height, breaks pages and draws each page's
 * footer. writeReportPdf lays the whole report out twice in memory, the first time only to count
 * the pages that the "page n of m" footers name, and then writes the bytes through CsvExportFile.
 */
#include "report/ReportPdf.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include <QBuffer>
#include <QCoreApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include "alarms/AlarmTypes.h"
#include "history/CsvExportFile.h"
#include "history/JournalTime.h"
#include "historyview/HistoryPlot.h"

namespace {

// 96 dots per inch: the chart painter's pens and fonts are sized for screen pixels.
constexpr int DOTS_PER_INCH = 96;
// Page margins, in millimetres; the heights below are device units at 96 dpi.
constexpr double MARGIN_MM = 15;
constexpr double CHART_HEIGHT = 300;
// Space at the foot of each page kept for the page number.
constexpr double FOOTER_HEIGHT = 24;

QFont reportFont(double pointSize, bool bold = false)
{
    QFont font;
    // Fonts with Chinese that Debian packages (fonts-wqy-microhei, fonts-noto-cjk).
    font.setFamilies({QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                      QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Droid Sans Fallback")});
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

// "YYYY-MM-DD HH:MM:SS" of a journal time (its milliseconds left out); "" stays "".
QString shownTime(const std::string& iso)
{
    // Keeps at most 19 characters; substr on an empty string yields an empty string.
    QString text = QString::fromStdString(iso.substr(0, 19));
    return text.replace(QLatin1Char('T'), QLatin1Char(' '));
}

QString shownMinute(WallMs instant)
{
    // 16 characters keep the date, the hour and the minute.
    return shownTime(journalTime(instant)).left(16);
}

QString millimetres(double value)
{
    // NaN, a value the journal did not hold, prints as a dash.
    return std::isfinite(value) ? QString::number(value, 'f', 3) : QStringLiteral("—");
}

QString kindCaption(const std::string& kind)
{
    // Known kinds get their translated caption; any other kind is shown as stored.
    for (AlarmKind k : {AlarmKind::Limit, AlarmKind::Lost, AlarmKind::Silent,
                        AlarmKind::NoMeasurement, AlarmKind::Storage})
        if (kind == alarmKindName(k))
            return QCoreApplication::translate("AlarmKind", alarmKindCaption(k));
    return QString::fromStdString(kind);
}

QString targetCaption(int target)
{
    // A negative target gets the station caption instead of a number.
    return target < 0 ? QCoreApplication::translate("ReportPdf", "测站") : QString::number(target);
}

// Pages top to bottom with a running height, a page break when the next block does not fit
// and the page number at each foot.
class Pages final {
public:
    Pages(QPdfWriter& pdf, QPainter& painter, int total)
        : m_pdf(pdf), m_painter(painter), m_total(total)
    {
    }

    double width() const { return m_pdf.width(); }
    double y() const { return m_y; }
    void advance(double height) { m_y += height; }
    QPainter& painter() { return m_painter; }
    int number() const { return m_number; }

    void need(double height)
    {
        // m_y > 0 means a block taller than a page is drawn at the top of an empty page, instead
        // of leaving a blank page before it.
        if (m_y > 0 && m_y + height > m_pdf.height() - FOOTER_HEIGHT)
            newPage();
    }
    void newPage()
    {
        // The footer goes on the page being left, before the writer moves on.
        foot();
        m_pdf.newPage();
        ++m_number;
        m_y = 0;
    }
    // Draws the last page's footer; render calls it once, after everything else.
    void finish() { foot(); }

    // A line of text in font at the running height, left-aligned (or centred).
    void line(const QString& text, const QFont& font, bool centred = false)
    {
        const QFontMetricsF metrics(font, &m_pdf);
        // A line is 1.4 font heights tall, and the text is centred vertically in that band.
        need(metrics.height() * 1.4);
        m_painter.setFont(font);
        m_painter.drawText(QRectF(0, m_y, width(), metrics.height() * 1.4),
                           (centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter, text);
        m_y += metrics.height() * 1.4;
    }

private:
    void foot()
    {
        m_painter.setFont(reportFont(8));
        m_painter.setPen(Qt::black);
        const QString text =
            m_total > 0 ? QCoreApplication::translate("ReportPdf", "第 %1 页 / 共 %2 页")
                              .arg(m_number)
                              .arg(m_total)
                        : QCoreApplication::translate("ReportPdf", "第 %1 页").arg(m_number);
        m_painter.drawText(QRectF(0, m_pdf.height() - FOOTER_HEIGHT, width(), FOOTER_HEIGHT),
                           Qt::AlignHCenter | Qt::AlignBottom, text);
    }

    QPdfWriter& m_pdf;
    QPainter& m_painter;
    int m_total;
    int m_number = 1;
    double m_y = 0;
};

// A row of cells across the page, each column's share of the width given.
void tableRow(Pages& pages, const QStringList& cells, const std::vector<double>& shares,
              const QFont& font, bool header)
{
    // Metrics come from the PDF device, so heights match its resolution.
    const QFontMetricsF metrics(font, pages.painter().device());
    const double height = metrics.height() * 1.5;
    pages.need(height);
    QPainter& p = pages.painter();
    p.setFont(font);
    double x = 0;
    for (int i = 0; i < cells.size(); ++i) {
        // Each column's width is its share of the page width; shares must hold at least as many
        // entries as cells, and every table here passes one per cell.
        const double w = pages.width() * shares[static_cast<size_t>(i)];
        const QRectF cell(x, pages.y(), w, height);
        if (header)
            p.fillRect(cell, QColor(230, 234, 240));
        p.setPen(QColor(160, 160, 160));
        p.drawRect(cell);
        p.setPen(Qt::black);
        p.drawText(cell.adjusted(4, 0, -4, 0),
                   (i == 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter, cells[i]);
        x += w;
    }
    pages.advance(height);
}

void titlePage(Pages& pages, const ReportData& data, const std::string& generatedAt)
{
    // Places the title 160 units down the first page.
    pages.advance(160);
    pages.line(QCoreApplication::translate("ReportPdf", "位移监测报告"), reportFont(24, true),
               true);
    pages.advance(40);
    QStringList stations;
    for (const std::string& station : data.stations)
        stations << QString::fromStdString(station);
    QStringList cameras;
    for (const CameraReport& camera : data.cameras)
        cameras << QString::fromStdString(camera.camera);
    const QFont font = reportFont(12);
    pages.line(QCoreApplication::translate("ReportPdf", "测站：%1")
                   .arg(stations.isEmpty()
                            ? QStringLiteral("—")
                            : stations.join(QCoreApplication::translate("ReportPdf", "、"))),
               font, true);
    pages.line(QCoreApplication::translate("ReportPdf", "相机：%1")
                   .arg(cameras.isEmpty()
                            ? QStringLiteral("—")
                            : cameras.join(QCoreApplication::translate("ReportPdf", "、"))),
               font, true);
    pages.line(QCoreApplication::translate("ReportPdf", "时段：%1 至 %2")
                   .arg(shownMinute(data.from), shownMinute(data.to)),
               font, true);
    pages.line(QCoreApplication::translate("ReportPdf", "生成时间：%1")
                   .arg(QString::fromStdString(generatedAt)),
               font, true);
    // Counts every alarm of the period that gathering read, after its camera filter.
    pages.line(QCoreApplication::translate("ReportPdf", "报警：%1 条").arg(data.alarms.size()),
               font, true);
}

void cameraTables(Pages& pages, const CameraReport& camera)
{
    // Each camera's tables start on a new page.
    pages.newPage();
    pages.line(QCoreApplication::translate("ReportPdf", "相机 %1：各靶标统计 (mm)")
                   .arg(QString::fromStdString(camera.camera)),
               reportFont(14, true));
    const std::vector<double> shares = {0.16, 0.14, 0.14, 0.14, 0.14, 0.14, 0.14};
    const QFont font = reportFont(9);
    const QFont bold = reportFont(9, true);
    if (camera.targets.empty())
        pages.line(QCoreApplication::translate("ReportPdf", "本时段无测量数据"), font);
    for (const TargetSummary& t : camera.targets) {
        // Asks for room for six rows before the heading, so a target's heading and its four table
        // rows stay on one page.
        pages.need(QFontMetricsF(font, pages.painter().device()).height() * 1.5 * 6);
        pages.advance(6);
        pages.line(QCoreApplication::translate("ReportPdf",
                                               "靶标 %1   测量 %2 次   丢失 %3 次   报警 %4 次")
                       .arg(t.target)
                       .arg(t.count)
                       .arg(t.lost)
                       .arg(t.alarms),
                   bold);
        // A target without measurements gets only its heading and a note.
        if (t.count == 0) {
            pages.line(QCoreApplication::translate("ReportPdf", "本时段无有效测量"), font);
            continue;
        }
        tableRow(pages,
                 {QCoreApplication::translate("ReportPdf", "分量"),
                  QCoreApplication::translate("ReportPdf", "首值"),
                  QCoreApplication::translate("ReportPdf", "末值"),
                  QCoreApplication::translate("ReportPdf", "最小"),
                  QCoreApplication::translate("ReportPdf", "最大"),
                  QCoreApplication::translate("ReportPdf", "平均"),
                  QCoreApplication::translate("ReportPdf", "变化")},
                 shares, bold, true);
        const std::pair<QString, const AxisSummary*> rows[] = {
            {QStringLiteral("X"), &t.x},
            {QStringLiteral("Y"), &t.y},
            {QCoreApplication::translate("ReportPdf", "总位移"), &t.total}};
        for (const auto& [name, axis] : rows)
            tableRow(pages,
                     {name, millimetres(axis->first), millimetres(axis->last),
                      millimetres(axis->min), millimetres(axis->max), millimetres(axis->mean),
                      millimetres(axis->change())},
                     shares, font, false);
    }
}

void cameraCharts(Pages& pages, const CameraReport& camera, const ReportData& data)
{
    bool first = true;
    for (const TargetSummary& t : camera.targets) {
        // Targets without measurements get no chart, and a camera without any gets no chart page.
        if (t.count == 0)
            continue;
        // Only the camera's first chart opens a new page; later ones break only when they do not
        // fit.
        if (first)
            pages.newPage();
        first = false;
        // The heading and the chart are asked for together, so a heading never sits alone at the
        // foot of a page.
        pages.need(CHART_HEIGHT + 40);
        pages.line(QCoreApplication::translate("ReportPdf", "相机 %1   靶标 %2   总位移")
                       .arg(QString::fromStdString(camera.camera))
                       .arg(t.target),
                   reportFont(11, true));
        PlotView view;
        view.from = data.from;
        view.to = data.to;
        view.quantity = Quantity::Total;
        QPainter& p = pages.painter();
        // save and restore keep the plot's pen and font changes away from later text.
        p.save();
        p.setFont(reportFont(8));
        paintHistoryPlot(p, QRectF(0, pages.y(), pages.width(), CHART_HEIGHT), t.chart, view);
        p.restore();
        // Leaves 16 units of space below each chart.
        pages.advance(CHART_HEIGHT + 16);
    }
}

void alarmList(Pages& pages, const ReportData& data)
{
    // The alarm list always starts a new page and is drawn even when the period has no alarms.
    pages.newPage();
    pages.line(QCoreApplication::translate("ReportPdf", "报警列表"), reportFont(14, true));
    const QFont font = reportFont(8);
    if (data.alarms.empty()) {
        pages.line(QCoreApplication::translate("ReportPdf", "本时段无报警"), reportFont(9));
        return;
    }
    const std::vector<double> shares = {0.2, 0.2, 0.15, 0.07, 0.12, 0.06, 0.1, 0.1};
    tableRow(pages,
             {QCoreApplication::translate("ReportPdf", "发生时间"),
              QCoreApplication::translate("ReportPdf", "解除时间"),
              QCoreApplication::translate("ReportPdf", "相机"),
              QCoreApplication::translate("ReportPdf", "靶标"),
              QCoreApplication::translate("ReportPdf", "类型"),
              QCoreApplication::translate("ReportPdf", "轴"),
              QCoreApplication::translate("ReportPdf", "数值"),
              QCoreApplication::translate("ReportPdf", "限值")},
             shares, reportFont(8, true), true);
    for (const AlarmEntry& alarm : data.alarms)
        tableRow(
            pages,
            {shownTime(alarm.raisedAt),
             alarm.clearedAt.empty() ? QCoreApplication::translate("ReportPdf", "未解除")
                                     : shownTime(alarm.clearedAt),
             QString::fromStdString(alarm.camera), targetCaption(alarm.target),
             kindCaption(alarm.kind), QString::fromStdString(alarm.axis),
             std::isfinite(alarm.valueMm) ? QString::number(alarm.valueMm, 'f', 3) : QString(),
             std::isfinite(alarm.limitMm) ? QString::number(alarm.limitMm, 'f', 3) : QString()},
            shares, font, false);
}

// Draws the whole report into device; the number of pages it took.
int render(QIODevice& device, const ReportData& data, const std::string& generatedAt, int total)
{
    QPdfWriter pdf(&device);
    // At 96 dpi one device unit is a screen pixel, the unit that CHART_HEIGHT and the chart
    // painter use.
    pdf.setResolution(DOTS_PER_INCH);
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                  QMarginsF(MARGIN_MM, MARGIN_MM, MARGIN_MM, MARGIN_MM),
                                  QPageLayout::Millimeter));
    pdf.setTitle(QCoreApplication::translate("ReportPdf", "位移监测报告"));
    pdf.setCreator(QStringLiteral("torvex-client"));
    QPainter painter(&pdf);
    Pages pages(pdf, painter, total);
    titlePage(pages, data, generatedAt);
    for (const CameraReport& camera : data.cameras)
        cameraTables(pages, camera);
    for (const CameraReport& camera : data.cameras)
        cameraCharts(pages, camera, data);
    alarmList(pages, data);
    pages.finish();
    painter.end();
    // m_number went up once for each page break, so it is the page count.
    return pages.number();
}

} // namespace

bool writeReportPdf(const ReportData& data, const std::string& file, const std::string& generatedAt,
                    std::string& error)
{
    // Laid out twice: the first time counts the pages that every foot names.
    int total = 0;
    {
        QByteArray draft;
        QBuffer counting(&draft);
        counting.open(QIODevice::WriteOnly);
        // With a total of 0 the footers say less, but footers never move the running height, so
        // this count holds for the second pass.
        total = render(counting, data, generatedAt, 0);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    render(buffer, data, generatedAt, total);
    buffer.close();
    // The file is touched only once the whole PDF is in memory; a failure at open, write or commit
    // returns that step's error.
    CsvExportFile out(file);
    if (!out.open() ||
        !out.write(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()))) ||
        !out.commit()) {
        error = out.error();
        return false;
    }
    return true;
}

std::string defaultReportName()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // The name holds the local time to the second, as report-YYYYMMDD-HHMMSS.pdf.
    localtime_r(&now, &local);
    char name[64];
    std::strftime(name, sizeof name, "report-%Y%m%d-%H%M%S.pdf", &local);
    return name;
}
