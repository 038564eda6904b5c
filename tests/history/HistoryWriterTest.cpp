// The writer thread against a real journal: the record thread never waits for the database,
// a full queue drops and counts, and a normal end commits everything that was accepted.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "HistoryTestSupport.h"
#include "history/History.h"
#include "history/HistoryWriter.h"
#include "history/SqliteJournal.h"

using historytest::queryInt;

namespace {

MeasurementRecord rowsOf(int second, int targets)
{
    MeasurementRecord rows;
    measurementFromRecord(historytest::measurementRecord(historytest::cameraTime(second), targets),
                          "st1", "cam", rows);
    return rows;
}

TEST(HistoryWriter, FullQueueDropsWithoutWaitingAndTheEndDrainsTheRest)
{
    testsupport::ScratchDir dir;
    const std::string path = dir.file("measurements.sqlite");
    SqliteJournal journal(path);
    ASSERT_TRUE(journal.open());

    // Another connection holds the write lock: every commit of the writer waits for it.
    sqlite3* blocker = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &blocker), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(blocker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    HistoryWriter writer(journal, 100);
    writer.start();
    EXPECT_TRUE(writer.append(rowsOf(0, 48)));
    EXPECT_TRUE(writer.append(rowsOf(1, 48)));
    EXPECT_FALSE(writer.append(rowsOf(2, 48))); // 144 rows would not fit in 100
    ImageEvent image;
    image.station = "st1";
    image.camera = "cam";
    image.fileName = "a.jpg";
    image.storedAt = utcNowIso();
    EXPECT_TRUE(writer.append(ImageEvent(image)));
    EXPECT_EQ(writer.droppedRows(), 48u);
    EXPECT_EQ(writer.waitingRows(), 97u);

    sqlite3_exec(blocker, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(blocker);
    writer.stop();
    EXPECT_EQ(writer.waitingRows(), 0u);
    EXPECT_EQ(writer.committedRows(), 97u);
    EXPECT_FALSE(writer.append(rowsOf(3, 1))); // after the end nothing is taken
    EXPECT_EQ(queryInt(path, "SELECT count(*) FROM measurements"), 96);
    EXPECT_EQ(queryInt(path, "SELECT count(*) FROM images WHERE outcome = 'stored'"), 1);
}

TEST(History, RecordsAndImagesReachTheJournalAndABadFileLeavesItOff)
{
    testsupport::ScratchDir dir;
    HistoryOptions options;
    options.journalPath = dir.file("measurements.sqlite");
    {
        History history(options);
        ASSERT_TRUE(history.start());
        EXPECT_EQ(history.station(), hostStation());
        for (int second = 0; second < 30; ++second)
            history.addRecord(historytest::measurementRecord(historytest::cameraTime(second), 48),
                              "192.168.1.100");
        history.addImage(historytest::measurementRecord(historytest::cameraTime(0), 1),
                         "192.168.1.100", 14, "2026.01.01.00.00.00.000.jpg", 1234,
                         ImageOutcome::Failed, "open failed");
        EXPECT_TRUE(history.status().available);
        history.stop();
        const HistoryStatus status = history.status();
        EXPECT_EQ(status.rowsWaiting, 0u);
        EXPECT_EQ(status.droppedRows, 0u);
        EXPECT_EQ(historyStatusText(status), "历史: 已保存");
    }
    EXPECT_EQ(queryInt(options.journalPath, "SELECT count(*) FROM measurements"), 30 * 48);
    EXPECT_EQ(
        historytest::queryRows(options.journalPath,
                               "SELECT measured_at, trgsrc, file_name, bytes, outcome, reason "
                               "FROM images"),
        std::vector<std::string>{"2026-01-01T00:00:00.000|14|2026.01.01.00.00.00.000.jpg|"
                                 "1234|failed|open failed"});

    options.journalPath = dir.file("notes.txt");
    std::ofstream(options.journalPath) << "not a database";
    History without(options);
    EXPECT_FALSE(without.start());
    without.addRecord(historytest::measurementRecord(historytest::cameraTime(0), 48), "cam");
    const HistoryStatus status = without.status();
    EXPECT_FALSE(status.available);
    EXPECT_NE(status.databaseError, "");
    EXPECT_EQ(historyStatusText(status).rfind("历史: 无 (", 0), 0u);
    EXPECT_EQ(historytest::readFile(options.journalPath), "not a database");
}

} // namespace
