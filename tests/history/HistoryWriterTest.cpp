// The writer thread against a real journal: the record thread never waits for the database,
// a full queue drops and counts, a commit that fails for a passing reason keeps its rows until
// it succeeds, and a normal end commits everything that was accepted.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "HistoryTestSupport.h"
#include "history/ConnInfo.h"
#include "history/History.h"
#include "history/HistoryWriter.h"
#include "history/SqliteJournal.h"
#include "support/WaitUntil.h"

using historytest::queryInt;
using testsupport::waitUntil;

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
}

// A journal file that is not a database is renamed aside (kept whole, never deleted) and a
// fresh journal takes the rows; the status names the file for the storage alarm.
TEST(History, AGarbageJournalIsSetAsideAndAFreshOneUsed)
{
    testsupport::ScratchDir dir;
    HistoryOptions options;
    options.journalPath = dir.file("measurements.sqlite");
    std::ofstream(options.journalPath) << "not a database, but someone's notes";
    std::ofstream(options.journalPath + "-wal") << "a stale log";
    {
        History history(options);
        ASSERT_TRUE(history.start());
        history.addRecord(historytest::measurementRecord(historytest::cameraTime(0), 48), "cam");
        history.stop();
        const HistoryStatus status = history.status();
        EXPECT_TRUE(status.available);
        EXPECT_NE(status.setAside.find("not a database"), std::string::npos) << status.setAside;
        EXPECT_EQ(historyStatusText(status), "历史: 已保存");
    }
    EXPECT_EQ(queryInt(options.journalPath, "SELECT count(*) FROM measurements"), 48);
    std::vector<std::string> aside;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.path().filename().string().find(".unusable-") != std::string::npos)
            aside.push_back(entry.path().filename().string());
    std::sort(aside.begin(), aside.end());
    ASSERT_EQ(aside.size(), 2u) << testing::PrintToString(aside);
    EXPECT_EQ(historytest::readFile(dir.file(aside[0])), "not a database, but someone's notes");
    EXPECT_EQ(aside[1], aside[0] + "-wal");
    EXPECT_EQ(historytest::readFile(dir.file(aside[1])), "a stale log");

    // A folder that cannot hold a journal leaves the client without history.
    options.journalPath = dir.file("missing/measurements.sqlite");
    History without(options);
    EXPECT_FALSE(without.start());
    without.addRecord(historytest::measurementRecord(historytest::cameraTime(0), 48), "cam");
    const HistoryStatus status = without.status();
    EXPECT_FALSE(status.available);
    EXPECT_NE(status.databaseError, "");
    EXPECT_EQ(historyStatusText(status).rfind("历史: 无 (", 0), 0u);
}

// Another program holds the journal's write lock for 16 s (three busy time-outs): the writer
// keeps its batch and says so, and every record of the time reaches the journal.
TEST(History, AWriteLockHeldSixteenSecondsLosesNoMeasurement)
{
    testsupport::ScratchDir dir;
    HistoryOptions options;
    options.journalPath = dir.file("measurements.sqlite");
    History history(options);
    ASSERT_TRUE(history.start());
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(options.journalPath.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(16);
    int records = 0;
    std::string textWhileLocked;
    while (std::chrono::steady_clock::now() < until) {
        history.addRecord(historytest::measurementRecord(historytest::cameraTime(records), 48),
                          "cam");
        ++records;
        if (records == 120) // 12 s in: past two busy time-outs
            textWhileLocked = historyStatusText(history.status());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(textWhileLocked.rfind("历史: 重试中 (", 0), 0u) << textWhileLocked;
    EXPECT_NE(textWhileLocked.find("locked"), std::string::npos) << textWhileLocked;
    EXPECT_EQ(textWhileLocked.find("已保存"), std::string::npos) << textWhileLocked;
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    EXPECT_TRUE(waitUntil([&] { return history.status().rowsWaiting == 0; }, 15000));
    history.stop();
    EXPECT_EQ(history.status().droppedRows, 0u);
    EXPECT_EQ(historyStatusText(history.status()), "历史: 已保存");
    EXPECT_EQ(queryInt(options.journalPath, "SELECT count(*) FROM measurements"), records * 48);
}

// A fault the journal's file meets for a while; apply() false: not possible here.
struct FileFault {
    const char* name;
    std::function<bool(const std::string& path)> apply;
    std::function<void(const std::string& path)> lift;
};

bool setImmutable(const std::string& file, bool on)
{
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return ok;
}

// The journal made immutable (needs root and a file system with the flag), and every write
// refused as if the disk were full (the process's file size limit at 0): commits fail with an
// I/O error for 4 s, the rows wait, and all of them are stored once the fault is gone.
TEST(History, AJournalThatCannotBeWrittenKeepsItsRowsUntilItCan)
{
    const FileFault faults[] = {
        {"immutable",
         [](const std::string& path) {
             return setImmutable(path, true) && setImmutable(path + "-wal", true);
         },
         [](const std::string& path) {
             setImmutable(path + "-wal", false);
             setImmutable(path, false);
         }},
        {"file size limit",
         [](const std::string&) {
             std::signal(SIGXFSZ, SIG_IGN);
             rlimit limit{};
             getrlimit(RLIMIT_FSIZE, &limit);
             limit.rlim_cur = 0;
             return setrlimit(RLIMIT_FSIZE, &limit) == 0;
         },
         [](const std::string&) {
             rlimit limit{};
             getrlimit(RLIMIT_FSIZE, &limit);
             limit.rlim_cur = limit.rlim_max;
             setrlimit(RLIMIT_FSIZE, &limit);
         }},
    };
    for (const FileFault& fault : faults) {
        testsupport::ScratchDir dir;
        HistoryOptions options;
        options.journalPath = dir.file("measurements.sqlite");
        History history(options);
        ASSERT_TRUE(history.start());
        int records = 0;
        auto add = [&](int count) {
            for (int i = 0; i < count; ++i, ++records)
                history.addRecord(
                    historytest::measurementRecord(historytest::cameraTime(records), 48), "cam");
        };
        add(10);
        ASSERT_TRUE(waitUntil([&] { return history.status().rowsWaiting == 0; }, 5000));
        if (!fault.apply(options.journalPath)) {
            fault.lift(options.journalPath);
            std::cout << "[ SKIPPED  ] " << fault.name << ": not possible here\n";
            continue;
        }
        std::string textWhileFailing;
        for (int tenth = 0; tenth < 40; ++tenth) {
            add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (textWhileFailing.empty() && !history.status().commitRetry.empty())
                textWhileFailing = historyStatusText(history.status());
        }
        fault.lift(options.journalPath);
        EXPECT_EQ(textWhileFailing.rfind("历史: 重试中 (", 0), 0u)
            << fault.name << ": " << textWhileFailing;
        EXPECT_TRUE(waitUntil([&] { return history.status().rowsWaiting == 0; }, 15000))
            << fault.name;
        history.stop();
        EXPECT_EQ(history.status().droppedRows, 0u) << fault.name;
        EXPECT_EQ(history.status().commitRetry, "") << fault.name;
        EXPECT_EQ(queryInt(options.journalPath, "SELECT count(*) FROM measurements"), records * 48)
            << fault.name;
        EXPECT_EQ(historytest::queryRows(options.journalPath, "PRAGMA integrity_check"),
                  std::vector<std::string>{"ok"})
            << fault.name;
    }
}

// The queue is bounded in bytes too: a waiting record counts with its whole JSON, so three
// records carrying 400 KB each do not fit in 1 MiB though their rows would.
TEST(HistoryWriter, TheQueueIsBoundedInBytes)
{
    testsupport::ScratchDir dir;
    const std::string path = dir.file("measurements.sqlite");
    SqliteJournal journal(path);
    ASSERT_TRUE(journal.open());
    sqlite3* blocker = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &blocker), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(blocker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    HistoryWriter writer(journal, 65536, {}, size_t{1} << 20);
    writer.start();
    auto large = [](int second) {
        Json::Value record = historytest::measurementRecord(historytest::cameraTime(second), 2);
        record["note"] = std::string(400 * 1024, 'n');
        return PendingRecord{std::move(record), "st1", "cam", utcNowIso()};
    };
    EXPECT_TRUE(writer.append(large(0)));
    EXPECT_TRUE(writer.append(large(1)));
    EXPECT_GT(writer.waitingBytes(), size_t{800} * 1024);
    EXPECT_FALSE(writer.append(large(2)));
    EXPECT_EQ(writer.droppedRows(), 2u);
    EXPECT_TRUE(writer.append(rowsOf(3, 48))) << "small rows still fit";

    sqlite3_exec(blocker, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(blocker);
    writer.stop();
    EXPECT_EQ(writer.waitingBytes(), 0u);
    EXPECT_EQ(queryInt(path, "SELECT count(*) FROM measurements"), 2 + 2 + 48);
}

// --keep-days: rows older than the bound go on the writer thread, without a server at once and
// with one only up to what it has; alarms are kept.
TEST(History, RetentionDeletesOldRowsTheServerHas)
{
    struct Case {
        const char* name;
        std::string database;
        int64_t serverHas; // measurement rows 1..serverHas are on the server
        long long left;
    };
    const Case cases[] = {
        {"no server", "", 0, 48},
        {"server with rows 1-1000", "postgresql://nobody@127.0.0.1:9/none", 1000, 2000 + 48},
    };
    for (const Case& c : cases) {
        testsupport::ScratchDir dir;
        HistoryOptions options;
        options.journalPath = dir.file("measurements.sqlite");
        options.database = c.database;
        options.keepDays = 30;
        {
            // 3000 rows received 40 days ago, 48 today.
            SqliteJournal journal(options.journalPath);
            ASSERT_TRUE(journal.open());
            HistoryBatch batch;
            for (int second = 0; second < 100; ++second) {
                batch.measurements.push_back(rowsOf(second, 30));
                batch.measurements.back().receivedAt = utcNowIso(-40 * 86400);
            }
            batch.measurements.push_back(rowsOf(100, 48));
            AlarmRow alarm;
            alarm.station = "st1";
            alarm.camera = "cam";
            alarm.raisedAt = "2020-01-01T00:00:00.000";
            alarm.kind = "silent";
            batch.alarms.push_back(alarm);
            ASSERT_TRUE(journal.store(batch));
            if (!c.database.empty()) {
                ASSERT_TRUE(journal.setSentMark(serverIdentity(c.database),
                                                SqliteJournal::Table::Measurements, c.serverHas));
            }
        }
        History history(options);
        ASSERT_TRUE(history.start());
        EXPECT_TRUE(waitUntil(
            [&] {
                return queryInt(options.journalPath, "SELECT count(*) FROM measurements") == c.left;
            },
            10000))
            << c.name;
        history.stop();
        EXPECT_EQ(queryInt(options.journalPath, "SELECT count(*) FROM measurements"), c.left)
            << c.name;
        EXPECT_EQ(queryInt(options.journalPath, "SELECT count(*) FROM alarms"), 1) << c.name;
    }
}

} // namespace
