// The CSV export of a real journal: the range, cameras and targets chosen, the file's form under
// a German locale, cancellation, and the files an export refuses to write through.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <locale>
#include <set>
#include <sstream>

#include "HistoryTestSupport.h"
#include "history/CsvExport.h"
#include "history/HistoryRows.h"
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

std::set<std::string> folderEntries(const std::string& folder);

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
                  "station,camera,measured_at,target,retcode,offset_x_mm,offset_y_mm,best_x_mm,"
                  "best_y_mm,circle_d,circle_s",
                  "st1,cam,2026-01-01T00:00:02.002,0,0,0.02,-0.02,0.002,-0.002,30.5,0.25",
                  "st1,cam,2026-01-01T00:00:02.002,2,0,0.04,-0.04,0.004,-0.004,30.5,0.25",
                  "st1,cam,2026-01-01T00:00:03.003,0,0,0.03,-0.03,0.003,-0.003,30.5,0.25",
                  "st1,cam,2026-01-01T00:00:03.003,2,0,0.05,-0.05,0.005,,30.5,0.25",
              }));

    // Everything: all timed rows in time order; the record whose time did not parse stays out.
    const ExportOutcome all = exportCsv(journal, ExportQuery{}, file);
    ASSERT_EQ(all.result, ExportResult::Done);
    EXPECT_EQ(all.rows, 10u * 48u);
    const std::vector<std::string> rows = lines(historytest::readFile(file));
    ASSERT_EQ(rows.size(), 1u + 10u * 48u);
    EXPECT_EQ(rows[1].substr(0, 34), "st1,cam,2026-01-01T00:00:00.000,0,");
    EXPECT_EQ(rows.back().substr(0, 35), "st1,cam,2026-01-01T00:00:09.009,47,");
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

    EXPECT_EQ(exportCsv(dir.file("missing.sqlite"), ExportQuery{}, file).result,
              ExportResult::Failed);
    EXPECT_EQ(exportCsv(journal, ExportQuery{}, dir.file("no/such/folder.csv")).result,
              ExportResult::Failed);
    EXPECT_FALSE(std::filesystem::exists(file));
    for (const std::string& name : folderEntries(dir.path()))
        EXPECT_EQ(name.find("cancelled"), std::string::npos) << name;
}

// Rows of one record of two targets per time, from camera at station.
void storeRecords(SqliteJournal& journal, const std::string& station, const std::string& camera,
                  const std::vector<std::string>& times, double base)
{
    HistoryBatch batch;
    for (const std::string& time : times) {
        batch.measurements.emplace_back();
        measurementFromRecord(historytest::measurementRecord(time, 2, base), station, camera,
                              batch.measurements.back());
    }
    ASSERT_TRUE(journal.store(batch));
}

// The first three columns (station, camera, time) and the target of every data row.
std::vector<std::string> keysOf(const std::string& file)
{
    std::vector<std::string> keys;
    const std::vector<std::string> all = lines(historytest::readFile(file));
    for (size_t i = 1; i < all.size(); ++i) {
        size_t at = 0;
        for (int comma = 0; comma < 4; ++comma)
            at = all[i].find(',', at) + 1;
        keys.push_back(all[i].substr(0, at - 1));
    }
    return keys;
}

// Two cameras measured the same targets over a day's boundary: the day range takes the whole
// day and nothing of the next, the camera filter one camera, and every row names its camera.
TEST(CsvExport, DayRangeAndCameraFilter)
{
    testsupport::ScratchDir dir;
    const std::string path = dir.file("measurements.sqlite");
    {
        SqliteJournal journal(path);
        ASSERT_TRUE(journal.open());
        storeRecords(journal, "north", "192.168.1.20",
                     {"2026-12-14 23:59:59.999", "2026-12-15 00:00:00.000",
                      "2026-12-15 23:59:59.999", "2026-12-16 00:00:00.000"},
                     10);
        storeRecords(journal, "north", "192.168.1.21", {"2026-12-15 12:00:00.000"}, 750);
    }
    EXPECT_EQ(journalCameras(path), (std::vector<std::string>{"192.168.1.20", "192.168.1.21"}));
    EXPECT_TRUE(journalCameras(dir.file("missing.sqlite")).empty());

    ExportQuery day;
    day.from = normaliseIsoTime("2026-12-15");
    day.to = exportRangeEnd("2026-12-15");
    day.targets = {1};
    const std::string file = dir.file("day.csv");
    ASSERT_EQ(exportCsv(path, day, file).result, ExportResult::Done);
    EXPECT_EQ(keysOf(file), (std::vector<std::string>{
                                "north,192.168.1.20,2026-12-15T00:00:00.000,1",
                                "north,192.168.1.21,2026-12-15T12:00:00.000,1",
                                "north,192.168.1.20,2026-12-15T23:59:59.999,1",
                            }));

    day.camera = "192.168.1.21";
    ASSERT_EQ(exportCsv(path, day, file).result, ExportResult::Done);
    EXPECT_EQ(lines(historytest::readFile(file)),
              (std::vector<std::string>{std::string(CSV_HEADER),
                                        "north,192.168.1.21,2026-12-15T12:00:00.000,1,0,7.51,"
                                        "-7.51,0.751,-0.751,30.5,0.25"}));

    // A time is taken as given; a date alone is the end of its day.
    EXPECT_EQ(exportRangeEnd("2026-12-15 08:30"), "2026-12-15T08:30:00.000");
    EXPECT_EQ(exportRangeEnd("2026-02-29"), "");
    EXPECT_EQ(exportRangeEnd("2028-02-29"), "2028-02-29T23:59:59.999");
}

// Names in the export's folder.
std::set<std::string> folderEntries(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// A target that is not a regular file is refused and left as it was; a link planted where a
// temporary file might go is never written through; a regular file is replaced whole.
TEST(CsvExport, RefusesTargetsThatAreNotRegularFiles)
{
    testsupport::ScratchDir dir;
    const std::string journal = journalWith(dir, 2);
    const std::string victim = dir.file("victim.txt");
    std::ofstream(victim) << "keep me";
    const std::string fifo = dir.file("fifo.csv");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = dir.file("link.csv");
    std::filesystem::create_symlink(victim, link);
    const std::string folder = dir.file("folder.csv");
    std::filesystem::create_directory(folder);

    struct Case {
        std::string target;
        std::string said;
    };
    for (const Case& c : {Case{fifo, "a FIFO"}, Case{"/dev/null", "a device"},
                          Case{link, "a symbolic link"}, Case{folder, "a folder"}}) {
        struct stat before {};
        ASSERT_EQ(lstat(c.target.c_str(), &before), 0) << c.target;
        const ExportOutcome outcome = exportCsv(journal, ExportQuery{}, c.target);
        EXPECT_EQ(outcome.result, ExportResult::Failed) << c.target;
        EXPECT_NE(outcome.error.find(c.said), std::string::npos) << outcome.error;
        EXPECT_NE(outcome.error.find("not a regular file"), std::string::npos) << outcome.error;
        struct stat after {};
        ASSERT_EQ(lstat(c.target.c_str(), &after), 0) << c.target;
        EXPECT_EQ(after.st_ino, before.st_ino) << c.target;
        EXPECT_EQ(after.st_mode, before.st_mode) << c.target;
    }
    EXPECT_EQ(historytest::readFile(victim), "keep me");

    // Links planted at names a temporary file could take are left alone.
    const std::string file = dir.file("out.csv");
    std::filesystem::create_symlink(victim, file + ".part");
    std::filesystem::create_symlink(victim, dir.file(".out.csv.tmp"));
    std::ofstream(file) << "old export";
    const std::set<std::string> before = folderEntries(dir.path());
    const ExportOutcome outcome = exportCsv(journal, ExportQuery{}, file);
    ASSERT_EQ(outcome.result, ExportResult::Done) << outcome.error;
    EXPECT_EQ(outcome.rows, 2u * 48u);
    EXPECT_EQ(lines(historytest::readFile(file)).size(), 1u + 2u * 48u);
    EXPECT_EQ(historytest::readFile(victim), "keep me");
    EXPECT_TRUE(std::filesystem::is_symlink(file + ".part"));
    EXPECT_EQ(folderEntries(dir.path()), before); // no temporary file left behind
}

} // namespace
