#pragma once

// The report as an A4 PDF: a title page (stations, cameras, period, generated at), per camera a
// table per target, per target a chart of the period (the history chart's painter), then the
// period's alarms; page numbers at the foot. Drawn with QPdfWriter, which needs no display (the
// offscreen platform does), in a font that has Chinese. Written to a temporary file beside the
// target, synced and renamed into place, as the CSV export is.

#include <string>

#include "report/ReportData.h"

// generatedAt: the local time shown on the title page. False with error set.
bool writeReportPdf(const ReportData& data, const std::string& file, const std::string& generatedAt,
                    std::string& error);

// The default name of a report made now: report-YYYYMMDD-HHMMSS.pdf.
std::string defaultReportName();
