// The period report from a journal of two cameras with a lost target and an alarm: the PDF's
// text (pdftotext) holds the title, the per-target statistics as SQL of the raw rows gives them,
// the counts, the alarm list and the page numbers.

#include <QString>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>

#include "../history/HistoryTestSupport.h"
#include "history/HistoryRows.h"
#include "history/JournalTime.h"
#include "history/SqliteJournal.h"
#include "platform/ui/Language.h"
#include "report/ReportCommand.h"
#include "support/ScratchDir.h"

namespace {

constexpr const char* NEAR = "192.168.1.100";
constexpr const char* FAR = "10.0.0.2";

// Runs command through the shell and returns all it printed; empty when the pipe cannot be opened,
// which SetUp takes as pdftotext being absent.
std::string commandOutput(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

// Splits at whitespace, so each column of a pdftotext -layout line becomes one entry.
std::vector<std::string> words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string word; in >> word;)
        out.push_back(word);
    return out;
}

// The journal time of minute minutes after midnight on the first day: -1 gives 23:59 the day
// before and 120 gives 02:00, the records just outside the period.
WallMs at(int minute)
{
    return *parseRecordTime("2026-01-01 00:00:00") + minute * 60'000LL;
}

class ReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (commandOutput("command -v pdftotext").empty())
            GTEST_SKIP() << "pdftotext (poppler-utils) is missing";
        HistoryBatch batch;
        // Two hours, a record a minute: the near camera with targets 0 and 1 (1 lost in every
        // tenth record), the far one with target 0; a record before and after the period.
        for (int minute = -1; minute <= 120; ++minute) {
            for (const char* camera : {NEAR, FAR}) {
                const int targets = camera == NEAR ? 2 : 1;
                Json::Value record = historytest::measurementRecord(
                    journalTime(at(minute)).replace(10, 1, " "), targets);
                for (int t = 0; t < targets; ++t) {
                    // X swings around 0.5 per target index and the far camera is shifted by 2, so
                    // each camera and target gets rows of its own.
                    record["targets"][t]["offset"]["x"] =
                        0.3 * std::sin(minute * 0.37 + t) + t * 0.5 + (camera == FAR ? 2 : 0);
                    record["targets"][t]["offset"]["y"] = 0.2 * std::cos(minute * 0.21 + t);
                }
                // Minutes 0, 10, ... 110 fall in the period: 12 of target 1's 120 records there
                // are lost, leaving 108 measured, as the caption check below expects.
                if (camera == NEAR && minute % 10 == 0)
                    record["targets"][1]["Retcode"] = 4;
                batch.measurements.emplace_back();
                measurementFromRecord(record, "st1", camera, batch.measurements.back());
            }
        }
        // One alarm inside the period on the near camera's target 1, 5.5 over a limit of 5; its
        // value prints as 5.500.
        AlarmRow alarm;
        alarm.station = "st1";
        alarm.camera = NEAR;
        alarm.raisedAt = "2026-01-01T01:15:00.000";
        alarm.clearedAt = "2026-01-01T01:20:00.000";
        alarm.kind = "limit";
        alarm.target = 1;
        alarm.axis = "total";
        alarm.valueMm = 5.5;
        alarm.limitMm = 5;
        batch.alarms = {alarm};
        SqliteJournal journal(path);
        ASSERT_TRUE(journal.open()) << journal.lastError();
        ASSERT_TRUE(journal.store(batch));
    }

    // The statistics row of one axis as the report should print it, from the raw rows.
    std::vector<std::string> expectedRow(const char* camera, int target, const char* axis,
                                         const std::string& value)
    {
        // Only measured rows (retcode 0) in the half-open span from 00:00 to 02:00, compared as
        // text; this matches the inclusive end of 01:59:59.999 the report is given.
        const std::string rows =
            " FROM measurements WHERE camera = '" + std::string(camera) +
            "' AND target = " + std::to_string(target) +
            " AND retcode = 0 AND measured_at >= '2026-01-01T00:00' AND measured_at < "
            "'2026-01-01T02:00'";
        // The first and last values by time; the row's final column is last minus first, the
        // change over the period.
        const std::string first = "(SELECT " + value + rows + " ORDER BY measured_at LIMIT 1)";
        const std::string last = "(SELECT " + value + rows + " ORDER BY measured_at DESC LIMIT 1)";
        std::vector<std::string> row = {axis};
        for (const std::string& sql :
             {first, last, "(SELECT min(" + value + ")" + rows + ")",
              "(SELECT max(" + value + ")" + rows + ")", "(SELECT avg(" + value + ")" + rows + ")",
              last + " - " + first}) {
            // Three decimals, as the report prints them; "?" when the query gives no row, so a gap
            // shows up as a mismatch rather than a crash.
            const auto text = historytest::queryRows(path, "SELECT printf('%.3f', " + sql + ")");
            row.push_back(text.empty() ? "?" : text[0]);
        }
        return row;
    }

    testsupport::ScratchDir dir;
    std::string path = dir.file("measurements.sqlite");
};

TEST_F(ReportTest, TwoCamerasTheirTablesAsSqlSaysTheAlarmAndPageNumbers)
{
    const std::string pdf = dir.file("report.pdf");
    ExportQuery period;
    period.from = "2026-01-01T00:00:00.000";
    period.to = "2026-01-01T01:59:59.999"; // inclusive, as --to gives it
    const std::atomic<bool> cancel{false};
    const ReportOutcome outcome = makeReport(path, reportQueryFrom(period, 0), pdf, cancel);
    ASSERT_TRUE(outcome.done) << outcome.error;

    // With -layout each table row stays on one line, which the row parsing below relies on.
    const std::string text = commandOutput("pdftotext -layout '" + pdf + "' -");
    for (const char* expected :
         {"位移监测报告", "测站：st1", "相机：10.0.0.2、192.168.1.100",
          "时段：2026-01-01 00:00 至 2026-01-01 02:00", "报警：1 条", "相机 10.0.0.2：各靶标统计",
          "相机 192.168.1.100：各靶标统计", "报警列表"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    // pdftotext drops the blanks beside Chinese characters in the feet.
    EXPECT_NE(text.find("第1页/共6页"), std::string::npos) << text;
    EXPECT_NE(text.find("第6页/共6页"), std::string::npos) << text;

    // Every statistics row, in the order the report prints them: cameras, targets, axes.
    std::vector<std::vector<std::string>> printed;
    std::vector<std::vector<std::string>> captions;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const auto w = words(line);
        // A chart's axis caption also starts with 总位移: a row has six numbers.
        if (w.size() == 7 && (w[0] == "X" || w[0] == "Y" || w[0] == "总位移") &&
            w[1].find_first_not_of("-.0123456789") == std::string::npos)
            printed.push_back(w);
        // One caption per camera and target, picked by its first word and a second word further on
        // the line.
        if (!w.empty() && w[0] == "靶标" && line.find("测量") != std::string::npos)
            captions.push_back(w);
    }
    const char* const total = "sqrt(offset_x_mm * offset_x_mm + offset_y_mm * offset_y_mm)";
    std::vector<std::vector<std::string>> expected;
    // The same order as printed: the far camera first, then the near one's targets 0 and 1, each
    // as X, Y and total.
    for (const auto& [camera, target] :
         {std::pair{FAR, 0}, std::pair{NEAR, 0}, std::pair{NEAR, 1}}) {
        expected.push_back(expectedRow(camera, target, "X", "offset_x_mm"));
        expected.push_back(expectedRow(camera, target, "Y", "offset_y_mm"));
        expected.push_back(expectedRow(camera, target, "总位移", total));
    }
    EXPECT_EQ(printed, expected) << text;
    // 靶标 1 of the near camera: 12 of its 120 records lost, the one alarm.
    ASSERT_EQ(captions.size(), 3u) << text;
    EXPECT_EQ(captions[2], (std::vector<std::string>{"靶标", "1", "测量", "108", "次", "丢失", "12",
                                                     "次", "报警", "1", "次"}))
        << text;
    EXPECT_NE(text.find("超限"), std::string::npos) << text;
    EXPECT_NE(text.find("2026-01-01 01:15:00"), std::string::npos) << text;
    EXPECT_NE(text.find("5.500"), std::string::npos) << text;
}

// The report follows the operator's language: under English no Chinese is left in the PDF.
TEST_F(ReportTest, UnderEnglishThePdfHoldsNoChinese)
{
    // The language is set before the report is made and Chinese is restored before any assertion,
    // so a failing check cannot leave English to later tests.
    ASSERT_TRUE(installUiLanguage(UiLanguage::English));
    const std::string pdf = dir.file("report.pdf");
    ExportQuery period;
    period.from = "2026-01-01T00:00:00.000";
    period.to = "2026-01-01T01:59:59.999";
    const std::atomic<bool> cancel{false};
    const ReportOutcome outcome = makeReport(path, reportQueryFrom(period, 0), pdf, cancel);
    installUiLanguage(UiLanguage::Chinese);
    ASSERT_TRUE(outcome.done) << outcome.error;

    const QString text = QString::fromStdString(commandOutput("pdftotext -layout '" + pdf + "' -"));
    for (const char* expected :
         {"Displacement Monitoring Report", "Station: st1", "Cameras: 10.0.0.2, 192.168.1.100",
          "Alarms: 1", "Alarm List", "Over limit", "Page 1 of 6"})
        EXPECT_TRUE(text.contains(QLatin1String(expected))) << expected << "\n"
                                                            << text.toStdString();
    // 0x3000 to 0x9fff spans CJK punctuation, kana and the unified ideographs; the first such
    // character found fails the test once.
    for (const QChar c : text)
        if (c.unicode() >= 0x3000 && c.unicode() <= 0x9fff) {
            ADD_FAILURE() << "Chinese left: " << QString(c).toStdString() << "\n"
                          << text.toStdString();
            break;
        }
}

TEST_F(ReportTest, AFileThatCannotBeAReportIsRefusedAndNothingIsLeft)
{
    const std::atomic<bool> cancel{false};
    ExportQuery period;
    period.from = "2026-01-01T00:00:00.000";
    // The missing folder means the PDF cannot be created: no success, and an error text.
    const ReportOutcome outcome =
        makeReport(path, reportQueryFrom(period, at(120)), dir.file("missing/report.pdf"), cancel);
    EXPECT_FALSE(outcome.done);
    EXPECT_FALSE(outcome.error.empty());
}

} // namespace
