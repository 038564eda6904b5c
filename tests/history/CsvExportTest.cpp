// The CSV export of a real journal: the range and targets chosen, the file's form under a
// German locale, and cancellation.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <locale>
#include <sstream>

#include "HistoryTestSupport.h"
#include "history/CsvExport.h"
#include "history/SqliteJournal.h"

namespace {

// A decimal comma in both the C and the C++ locale while it exists. The German C locale is
// compiled into the scratch folder when the system has not generated it.
class GermanLocale final {
public:
    explicit GermanLocale(const std::string& folder)
    {
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) {
            const std::string command =
                "localedef -i de_DE -f UTF-8 " + folder + "/de_DE.UTF-8 >/dev/null 2>&1";
            if (std::system(command.c_str()) == 0) {
                setenv("LOCPATH", folder.c_str(), 1);
                std::setlocale(LC_ALL, "de_DE.UTF-8");
            }
        }
        struct Comma : std::numpunct<char> {
            char do_decimal_point() const override { return ','; }
        };
        m_previous = std::locale::global(std::locale(std::locale::classic(), new Comma));
    }
    ~GermanLocale()
    {
        std::setlocale(LC_ALL, "C");
        unsetenv("LOCPATH");
        std::locale::global(m_previous);
    }
    GermanLocale(const GermanLocale&) = delete;
    GermanLocale& operator=(const GermanLocale&) = delete;
    // True when the C library itself writes a decimal comma now.
    static bool cCommaActive()
    {
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", 1.5);
        return std::string(text) == "1,5";
    }

private:
    std::locale m_previous;
};

// seconds records of 48 targets, one a second from cameraTime(0), plus one whose time did
// not parse.
std::string journalWith(const testsupport::ScratchDir& dir, int seconds)
{
    const std::string path = dir.file("measurements.sqlite");
    SqliteJournal journal(path);
    EXPECT_TRUE(journal.open());
    HistoryBatch batch;
    for (int second = 0; second < seconds; ++second) {
        Json::Value record =
            historytest::measurementRecord(historytest::cameraTime(second), 48, second);
        if (second == 3)
            record["targets"][2]["offset_best"]["y"] = "n/a";
        batch.measurements.emplace_back();
        measurementFromRecord(record, "st1", "cam", batch.measurements.back());
    }
    batch.measurements.emplace_back();
    measurementFromRecord(historytest::measurementRecord("99:99", 48), "st1", "cam",
                          batch.measurements.back());
    EXPECT_TRUE(journal.store(batch));
    return path;
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            out.push_back(text.substr(at) + "<no CRLF>");
            break;
        }
        out.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return out;
}

TEST(CsvExport, TimeRangeAndTargetsUnderAGermanLocale)
{
    testsupport::ScratchDir dir;
    const std::string journal = journalWith(dir, 10);
    const GermanLocale german(dir.path());
    std::ostringstream probe;
    probe << 1.5;
    ASSERT_EQ(probe.str(), "1,5") << "the C++ locale did not take";
    if (!GermanLocale::cCommaActive())
        std::printf("note: no German C locale on this machine; only the C++ locale is German\n");

    ExportQuery query;
    query.from = normaliseIsoTime("2026-01-01 00:00:02.002");
    query.to = normaliseIsoTime("2026-01-01T00:00:03.003");
    query.targets = {2, 0};
    const std::string file = dir.file("range.csv");
    const ExportOutcome outcome = exportCsv(journal, query, file);
    ASSERT_EQ(outcome.result, ExportResult::Done) << outcome.error;
    EXPECT_EQ(outcome.rows, 4u);
    EXPECT_EQ(lines(historytest::readFile(file)),
              (std::vector<std::string>{
                  "measured_at,target,retcode,offset_x_mm,offset_y_mm,best_x_mm,best_y_mm,"
                  "circle_d,circle_s",
                  "2026-01-01T00:00:02.002,0,0,0.02,-0.02,0.002,-0.002,30.5,0.25",
                  "2026-01-01T00:00:02.002,2,0,0.04,-0.04,0.004,-0.004,30.5,0.25",
                  "2026-01-01T00:00:03.003,0,0,0.03,-0.03,0.003,-0.003,30.5,0.25",
                  "2026-01-01T00:00:03.003,2,0,0.05,-0.05,0.005,,30.5,0.25",
              }));
    EXPECT_FALSE(std::filesystem::exists(file + ".part"));

    // Everything: all timed rows in time order; the record whose time did not parse stays out.
    const ExportOutcome all = exportCsv(journal, ExportQuery{}, file);
    ASSERT_EQ(all.result, ExportResult::Done);
    EXPECT_EQ(all.rows, 10u * 48u);
    const std::vector<std::string> rows = lines(historytest::readFile(file));
    ASSERT_EQ(rows.size(), 1u + 10u * 48u);
    EXPECT_EQ(rows[1].substr(0, 26), "2026-01-01T00:00:00.000,0,");
    EXPECT_EQ(rows.back().substr(0, 27), "2026-01-01T00:00:09.009,47,");
}

TEST(CsvExport, CancelledOrFailedExportLeavesNoFile)
{
    testsupport::ScratchDir dir;
    const std::string journal = journalWith(dir, 60); // 2880 rows: progress is reported
    const std::string file = dir.file("cancelled.csv");
    std::atomic<bool> cancel{false};
    uint64_t reported = 0;
    const ExportOutcome outcome =
        exportCsv(journal, ExportQuery{}, file, &cancel, [&](uint64_t rows, uint64_t total) {
            reported = rows;
            EXPECT_EQ(total, 2880u);
            cancel = true;
        });
    EXPECT_EQ(outcome.result, ExportResult::Cancelled);
    EXPECT_EQ(reported, 1024u);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(std::filesystem::exists(file + ".part"));

    EXPECT_EQ(exportCsv(dir.file("missing.sqlite"), ExportQuery{}, file).result,
              ExportResult::Failed);
    EXPECT_EQ(exportCsv(journal, ExportQuery{}, dir.file("no/such/folder.csv")).result,
              ExportResult::Failed);
    EXPECT_FALSE(std::filesystem::exists(file));
}

} // namespace
