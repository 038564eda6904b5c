#pragma once

// The CSV export of the journal: RFC 4180, UTF-8, a header row, ISO 8601 times and a decimal
// point whatever the locale, rows in time order. Written to "<file>.part" and renamed when
// complete, so a cancelled or failed export leaves no half file.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

inline constexpr const char* CSV_HEADER =
    "measured_at,target,retcode,offset_x_mm,offset_y_mm,best_x_mm,best_y_mm,circle_d,circle_s";

struct ExportQuery {
    std::string from;         // ISO 8601 as normaliseIsoTime makes it; empty: no lower bound
    std::string to;           // inclusive; empty: no upper bound
    std::vector<int> targets; // empty: all
};

enum class ExportResult { Done, Cancelled, Failed };

struct ExportOutcome {
    ExportResult result = ExportResult::Failed;
    uint64_t rows = 0;
    std::string error;
};

// progress(rows written, rows in total) is called now and then; cancel is polled as often.
// file "-" writes to the standard output (no rename then).
ExportOutcome exportCsv(const std::string& journalPath, const ExportQuery& query,
                        const std::string& file, const std::atomic<bool>* cancel = nullptr,
                        const std::function<void(uint64_t, uint64_t)>& progress = {});

// One CSV field: quoted (with inner quotes doubled) when it holds a comma, quote, CR or LF.
void appendCsvField(std::string& line, std::string_view field);
// A number with a decimal point and the shortest digits that read back the same; NULL: empty.
void appendCsvNumber(std::string& line, double value, bool isNull);

// "--targets 0,2,5": indexes 0..47; false for anything else.
bool parseTargetList(const std::string& text, std::vector<int>& targets);

// The default file name for an export made at local time now: export-YYYYMMDD-HHMMSS.csv.
std::string defaultExportName();
