// Today's records counted in a real journal by a read-only connection of its own, while the
// journal's writer holds it open.

#include <filesystem>

#include <gtest/gtest.h>

#include "history/JournalCounts.h"
#include "history/SqliteJournal.h"
#include "support/ScratchDir.h"

namespace {

MeasurementRecord record(const std::string& camera, const std::string& measuredAt,
                         const std::string& receivedAt, int targets)
{
    MeasurementRecord r;
    r.station = "st";
    r.camera = camera;
    r.measuredAt = measuredAt;
    r.timeText = measuredAt;
    r.receivedAt = receivedAt;
    for (int32_t target = 0; target < targets; ++target)
        r.targets.push_back({target, 0, 0.1, 0.2, 0, 0, 80, 0.9});
    return r;
}

} // namespace

TEST(JournalCounts, CountsTheDaysRecordsOfOneCameraReceivedBeforeTheRun)
{
    testsupport::ScratchDir dir;
    const std::string path = dir.file("measurements.sqlite");
    const std::string run = "2026-12-15T12:00:00.000Z";
    EXPECT_EQ(countDayRecords(path, "10.0.0.7", "2026-12-15", run), 0) << "no journal yet";

    SqliteJournal journal(path);
    ASSERT_TRUE(journal.open());
    HistoryBatch batch;
    // Three records of the day before the run, each with 4 targets: 3, not 12.
    for (const char* at :
         {"2026-12-15T00:00:00.000", "2026-12-15T08:30:00.250", "2026-12-15T23:59:59.999"})
        batch.measurements.push_back(record("10.0.0.7", at, "2026-12-15T11:00:00.000Z", 4));
    // The day before and the day after, another camera, and this run's own.
    batch.measurements.push_back(
        record("10.0.0.7", "2026-12-14T23:59:59.999", "2026-12-15T11:00:00.000Z", 4));
    batch.measurements.push_back(
        record("10.0.0.7", "2026-12-16T00:00:00.000", "2026-12-15T11:00:00.000Z", 4));
    batch.measurements.push_back(
        record("10.0.0.8", "2026-12-15T09:00:00.000", "2026-12-15T11:00:00.000Z", 4));
    batch.measurements.push_back(
        record("10.0.0.7", "2026-12-15T12:30:00.000", "2026-12-15T12:30:00.100Z", 4));
    ASSERT_TRUE(journal.store(batch));

    // The writer keeps its connection open, as while the client runs.
    EXPECT_EQ(countDayRecords(path, "10.0.0.7", "2026-12-15", run), 3);
    EXPECT_EQ(countDayRecords(path, "10.0.0.8", "2026-12-15", run), 1);
    EXPECT_EQ(countDayRecords(path, "10.0.0.7", "2026-12-16", run), 1);
    EXPECT_EQ(countDayRecords(path, "10.0.0.7", "2026-12-15", "2026-12-15T13:00:00.000Z"), 4);
}

TEST(JournalCounts, AJournalThatIsNoDatabaseIsReportedNotCountedAndLeftAlone)
{
    testsupport::ScratchDir dir;
    const std::filesystem::path path = dir.file("measurements.sqlite");
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs("not a database, not at all, but long enough to be read as one", file);
        std::fclose(file);
    }
    const auto size = std::filesystem::file_size(path);
    std::string error;
    EXPECT_EQ(countDayRecords(path.string(), "10.0.0.7", "2026-12-15", "2026-12-16", &error),
              std::nullopt);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(std::filesystem::file_size(path), size);
}

TEST(JournalCounts, DayTexts)
{
    EXPECT_EQ(dayText(*parseRecordTime("2026-12-15 23:59:59.999")), "2026-12-15");
    EXPECT_EQ(dayText(*parseRecordTime("2024-02-29 00:00:00")), "2024-02-29");
    // received_at's own form: UTC with milliseconds and "Z".
    const std::string utc = utcIsoFromWall(wallNowMs());
    EXPECT_EQ(utc.size(), 24u) << utc;
    EXPECT_EQ(utc.back(), 'Z');
    EXPECT_EQ(utc[10], 'T');
}
