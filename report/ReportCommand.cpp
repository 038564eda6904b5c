/*
 * Turns an export query into a report's period, runs the gather-then-draw sequence and returns one
 * outcome, and wraps that sequence for headless command-line use. makeReport stops before drawing
 * when gathering was cancelled or failed, so a PDF is only written from complete data. The
 * command-line wrapper first creates the offscreen application that fonts and painting need.
 */
#include "report/ReportCommand.h"

#include <QGuiApplication>

#include "history/JournalTime.h"
#include "report/ReportPdf.h"
#include "runtime/HLog.h"

ReportQuery reportQueryFrom(const ExportQuery& query, WallMs now)
{
    ReportQuery report;
    const auto instant = [](const std::string& text) {
        return journalTimeMs(text.c_str(), text.size());
    };
    // The end is inclusive to the millisecond: the report's runs to the next one.
    const auto to = instant(query.to);
    // journalTimeMs gives an empty optional when the text does not parse. A parsed end such as
    // 10:00:00.000 becomes 10:00:00.001, so the half-open period still holds that millisecond.
    report.to = to ? *to + 1 : now;
    const auto from = instant(query.from);
    // Without a parsable start the period is the 30 days that end at report.to.
    report.from = from ? *from : report.to - 30 * MS_PER_DAY;
    report.camera = query.camera;
    report.targets = query.targets;
    return report;
}

ReportOutcome makeReport(const std::string& journalPath, const ReportQuery& query,
                         const std::string& file, const std::atomic<bool>& cancel,
                         const std::function<void(int, int)>& progress)
{
    ReportOutcome outcome;
    const ReportData data = gatherReport(journalPath, query, cancel, progress);
    if (data.cancelled) {
        outcome.cancelled = true;
        return outcome;
    }
    if (!data.error.empty()) {
        outcome.error = data.error;
        return outcome;
    }
    // Only the first 19 characters of the journal time are kept, and the separator at index 10
    // becomes a space for the title page.
    const std::string generatedAt = journalTime(wallNowMs()).substr(0, 19);
    std::string shown = generatedAt;
    shown[10] = ' ';
    if (!writeReportPdf(data, file, shown, outcome.error)) {
        // outcome.done stays false, so callers treat this as a failure that carries
        // writeReportPdf's error.
        LOGF(LOG_ERR, "report %s not written: %s\n", file.c_str(), outcome.error.c_str());
        return outcome;
    }
    outcome.done = true;
    return outcome;
}

ReportOutcome runReportCommand(int argc, char** argv, const std::string& journalPath,
                               const ReportQuery& query, const std::string& file,
                               UiLanguage language)
{
    // Fonts and the PDF painter need an application, but not a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    installUiLanguage(language);
    // This flag never changes, so the command-line report always runs to its end or to an error.
    const std::atomic<bool> cancel{false};
    return makeReport(journalPath, query, file, cancel);
}
