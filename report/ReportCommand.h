#pragma once

// A report from start to file, for the command line (--report, without a display) and the
// dialog's worker thread alike.

#include <atomic>
#include <functional>
#include <string>

#include "history/CsvExport.h"
#include "platform/ui/Language.h"
#include "report/ReportData.h"

struct ReportOutcome {
    bool done = false;
    bool cancelled = false;
    std::string error;
};

// The period and selection of an export query (ISO texts, an inclusive end) as a report's:
// without a start the 30 days before the end, without an end now.
ReportQuery reportQueryFrom(const ExportQuery& query, WallMs now);

// Gathers the data and writes the PDF; progress(done, total) as the charts are read. Needs a
// QGuiApplication (any platform, offscreen too). Any thread.
ReportOutcome makeReport(const std::string& journalPath, const ReportQuery& query,
                         const std::string& file, const std::atomic<bool>& cancel,
                         const std::function<void(int, int)>& progress = {});

// --report: runs makeReport under an application on the offscreen platform, so no display is
// needed; the PDF's texts in the language given.
ReportOutcome runReportCommand(int argc, char** argv, const std::string& journalPath,
                               const ReportQuery& query, const std::string& file,
                               UiLanguage language);
