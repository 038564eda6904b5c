#pragma once

// The CSV export of the journal: RFC 4180, UTF-8, a header row, ISO 8601 times and a decimal
// point whatever the locale, rows in time order, each named by its station and camera. Written
// through CsvExportFile, so a cancelled or failed export leaves no half file and a target that
// is not a regular file is refused.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* CSV_HEADER =
    "station,camera,measured_at,target,retcode,offset_x_mm,offset_y_mm,best_x_mm,best_y_mm,"
    "circle_d,circle_s";

struct ExportQuery {
    std::string from;         // ISO 8601 as normaliseIsoTime makes it; empty: no lower bound
    std::string to;           // inclusive, as exportRangeEnd makes it; empty: no upper bound
    std::vector<int> targets; // empty: all
    std::string camera;       // the camera's address as journalled; empty: all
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

// The end of a range the operator gives (--to, the dialog's 到): as normaliseIsoTime, except that
// a date alone means the end of that day (its last millisecond); a time is taken as given.
// Empty when invalid.
std::string exportRangeEnd(std::string_view time);

// The cameras the journal holds measurements of, sorted; empty when it holds none or cannot be
// read.
std::vector<std::string> journalCameras(const std::string& journalPath);

// "--targets 0,2,5": indexes 0..47; false for anything else.
bool parseTargetList(const std::string& text, std::vector<int>& targets);

// The default file name for an export made at local time now: export-YYYYMMDD-HHMMSS.csv.
std::string defaultExportName();
