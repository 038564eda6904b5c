// The station's journal on real SQLite files: the rows of a record, the unique key, files that
// cannot serve as a journal.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "HistoryTestSupport.h"
#include "history/HistorySchema.h"
#include "history/SqliteJournal.h"

#include <sqlite3.h>

using historytest::queryInt;
using historytest::queryRows;

namespace {

// Wraps one record as a batch of one measurement of the given station on a fixed camera.
HistoryBatch batchOf(const Json::Value& record, const std::string& station = "st1")
{
    HistoryBatch batch;
    batch.measurements.emplace_back();
    measurementFromRecord(record, station, "192.168.1.100", batch.measurements.back());
    return batch;
}

TEST(SqliteJournal, RecordRowsWithLostTargetsAndNullValues)
{
    testsupport::ScratchDir dir;
    const std::string path = dir.file("measurements.sqlite");
    // 48 targets give 48 rows, one per target.
    Json::Value record = historytest::measurementRecord("2026-01-01 10:00:00.250", 48);
    // A target with retcode 1 still keeps its values: the expected row of target 7 has offset
    // 0.07.
    record["targets"][7]["Retcode"] = 1;
    // A value that is not a finite number becomes SQL NULL, as the expected row of target 9 shows.
    record["targets"][9]["offset"]["x"] = std::numeric_limits<double>::infinity();
    record["targets"][9]["circ"]["s"] = "n/a";
    {
        SqliteJournal journal(path);
        ASSERT_TRUE(journal.open());
        ASSERT_TRUE(journal.store(batchOf(record)));
    }
    EXPECT_EQ(queryInt(path, "SELECT count(*) FROM measurements"), 48);
    EXPECT_EQ(queryRows(path, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    // The stored time uses "T" in place of the space of the record's time text.
    EXPECT_EQ(queryRows(path, "SELECT station, camera, measured_at, target, retcode, offset_x_mm,"
                              " typeof(offset_x_mm), circle_s FROM measurements WHERE target IN "
                              "(7, 9, 47) ORDER BY target"),
              (std::vector<std::string>{
                  "st1|192.168.1.100|2026-01-01T10:00:00.250|7|1|0.07|real|0.25",
                  "st1|192.168.1.100|2026-01-01T10:00:00.250|9|0|NULL|null|NULL",
                  "st1|192.168.1.100|2026-01-01T10:00:00.250|47|0|0.47|real|0.25"}));
    EXPECT_EQ(queryInt(path, "SELECT max(version) FROM schema_version"), HISTORY_SCHEMA_VERSION);
}

TEST(SqliteJournal, ARecordReceivedTwiceIsStoredOnce)
{
    testsupport::ScratchDir dir;
    const std::string path = dir.file("measurements.sqlite");
    SqliteJournal journal(path);
    ASSERT_TRUE(journal.open());
    const Json::Value timed = historytest::measurementRecord("2026-01-01 10:00:00.250", 48);
    // A time that cannot be parsed leaves measured_at NULL, yet the row is still kept under its
    // text.
    const Json::Value untimed = historytest::measurementRecord("garbled-time", 3);
    // The second pass adds nothing: station st1 ends with 48 + 3 = 51 rows.
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(journal.store(batchOf(timed)));
        ASSERT_TRUE(journal.store(batchOf(untimed)));
    }
    // Another station's record of the same moment is its own.
    ASSERT_TRUE(journal.store(batchOf(timed, "st2")));
    EXPECT_EQ(queryInt(path, "SELECT count(*) FROM measurements WHERE station = 'st1'"), 51);
    EXPECT_EQ(queryInt(path, "SELECT count(*) FROM measurements WHERE measured_at IS NULL AND "
                             "time_text = 'garbled-time'"),
              3);
    EXPECT_EQ(queryInt(path, "SELECT count(*) FROM measurements WHERE station = 'st2'"), 48);

    // A reopened journal keeps its rows and its schema.
    journal.close();
    ASSERT_TRUE(journal.open());
    // 51 rows of st1 plus 48 of st2 give 99 rows after id 0.
    EXPECT_EQ(journal.countAfter(SqliteJournal::Table::Measurements, 0), 99);
}

// Text from the camera reaches the journal as valid UTF-8; two records whose times differ only
// in invalid bytes keep a key each, and each is still stored once when resent.
TEST(SqliteJournal, InvalidBytesAreReplacedAndUntimedKeysStayApart)
{
    testsupport::ScratchDir dir;
    const std::string path = dir.file("measurements.sqlite");
    SqliteJournal journal(path);
    ASSERT_TRUE(journal.open());
    // The UTF-8 bytes of U+FFFD, the replacement character that stands in for invalid bytes.
    const std::string fffd = "\xef\xbf\xbd";
    // The two times differ only in their invalid last byte, so both get the same time_text; only
    // time_raw keeps them apart.
    HistoryBatch batch = batchOf(historytest::measurementRecord("2026-01-01 10:00:00\xff", 3));
    const HistoryBatch other =
        batchOf(historytest::measurementRecord("2026-01-01 10:00:00\xfe", 3));
    batch.measurements.push_back(other.measurements[0]);
    ImageEvent image;
    image.station = "st1";
    image.camera = "cam\xff";
    image.timeText = "t";
    image.fileName = "2026.01.01.10.00.00\xfe.jpg";
    image.storedAt = "2026-01-01T10:00:00.000Z";
    image.outcome = ImageOutcome::Failed;
    image.reason = std::string("open failed \xc0\x80", 14);
    batch.images.push_back(image);
    AlarmRow alarm;
    alarm.station = "st1";
    alarm.camera = "cam";
    alarm.raisedAt = "2026-01-01T10:00:00.000";
    alarm.kind = "storage";
    // Each invalid byte becomes its own replacement character, three here as the expected detail
    // shows.
    alarm.detail = "disk \xed\xa0\x80";
    batch.alarms.push_back(alarm);
    // Stored twice, each record still has only its three rows, one per target.
    for (int pass = 0; pass < 2; ++pass)
        ASSERT_TRUE(journal.store(batch));

    // time_raw holds the invalid byte written out as the text "\xff", so each group has the three
    // target rows of one record.
    EXPECT_EQ(
        queryRows(path, "SELECT count(*), time_text, time_raw FROM measurements GROUP BY "
                        "time_raw ORDER BY time_raw"),
        (std::vector<std::string>{"3|2026-01-01 10:00:00" + fffd + "|2026-01-01 10:00:00\\xfe",
                                  "3|2026-01-01 10:00:00" + fffd + "|2026-01-01 10:00:00\\xff"}));
    EXPECT_EQ(queryRows(path, "SELECT camera, file_name, reason FROM images"),
              std::vector<std::string>{"cam" + fffd + "|2026.01.01.10.00.00" + fffd +
                                       ".jpg|open failed " + fffd + fffd});
    EXPECT_EQ(queryRows(path, "SELECT detail FROM alarms"),
              std::vector<std::string>{"disk " + fffd + fffd + fffd});
    // Read back for the server: the raw time goes with the row.
    HistoryBatch read;
    int64_t last = 0;
    // Reads after id 0 with a limit of 1; the one record read back keeps its escaped raw time for
    // the server.
    ASSERT_TRUE(journal.readAfter(SqliteJournal::Table::Measurements, 0, 1, read, last));
    ASSERT_EQ(read.measurements.size(), 1u);
    EXPECT_EQ(read.measurements[0].timeRaw, "2026-01-01 10:00:00\\xff");
}

// A journal of the previous version gains the raw time column; its rows keep their keys.
TEST(SqliteJournal, SecondVersionJournalIsMigrated)
{
    testsupport::ScratchDir dir;
    const std::string path = dir.file("measurements.sqlite");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        // Builds a version 2 journal by running schema steps 1 and 2 of the SQLite dialect by
        // hand.
        std::string sql = "CREATE TABLE schema_version (version INTEGER NOT NULL);"
                          "INSERT INTO schema_version VALUES (2);";
        for (int step = 1; step <= 2; ++step)
            for (const std::string& statement : schemaStep(SqlDialect::Sqlite, step))
                sql += statement + ";";
        // A row written before time_raw existed.
        sql += "INSERT INTO measurements (station, camera, time_text, received_at, target, "
               "retcode) VALUES ('st1', '192.168.1.100', 'garbled-time', 'r', 0, 0);";
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    SqliteJournal journal(path);
    ASSERT_TRUE(journal.open());
    EXPECT_EQ(queryInt(path, "SELECT max(version) FROM schema_version"), HISTORY_SCHEMA_VERSION);
    // The migrated row gets an empty time_raw rather than NULL, which would print as "NULL".
    EXPECT_EQ(queryRows(path, "SELECT time_text, time_raw FROM measurements"),
              std::vector<std::string>{"garbled-time|"});
    // Stored twice, the record still gives two rows, one per target: the second store added
    // nothing.
    const Json::Value record = historytest::measurementRecord("bad\xff", 2);
    ASSERT_TRUE(journal.store(batchOf(record)));
    ASSERT_TRUE(journal.store(batchOf(record)));
    EXPECT_EQ(queryInt(path, "SELECT count(*) FROM measurements WHERE time_raw = 'bad\\xff'"), 2);
}

// Retention deletes the oldest rows in steps, only what the server has, never the newest row.
TEST(SqliteJournal, OldRowsAreDeletedInStepsUpToTheServersMark)
{
    // throughId is the server's mark, maxRows the step size and deleted the expected count.
    struct Case {
        const char* name;
        int64_t throughId;
        int maxRows;
        int deleted;
    };
    // All 20 old rows; a step of 7; only rows 1-9 that the server holds; and nothing while the
    // server holds nothing.
    const Case cases[] = {
        {"everything old", INT64_MAX, 1000, 4 * 5},
        {"one small step", INT64_MAX, 7, 7},
        {"the server has rows 1-9", 9, 1000, 9},
        {"the server has nothing", 0, 1000, 0},
    };
    for (const Case& c : cases) {
        testsupport::ScratchDir dir;
        const std::string path = dir.file("measurements.sqlite");
        SqliteJournal journal(path);
        ASSERT_TRUE(journal.open());
        // Five old records of four targets (rows 1-20), then one new (rows 21-24).
        HistoryBatch batch;
        for (int second = 0; second < 6; ++second) {
            batch.measurements.emplace_back();
            MeasurementRecord& rows = batch.measurements.back();
            measurementFromRecord(
                historytest::measurementRecord(historytest::cameraTime(second), 4), "st1", "cam",
                rows);
            // Records 0-4 get a receive time before the cutoff; record 5 gets the current time.
            rows.receivedAt = second < 5 ? "2026-01-01T00:00:00.000Z" : utcNowIso();
        }
        ASSERT_TRUE(journal.store(batch));
        EXPECT_EQ(journal.deleteOlderRows(SqliteJournal::Table::Measurements,
                                          "2026-06-01T00:00:00.000Z", c.throughId, c.maxRows),
                  c.deleted)
            << c.name;
        EXPECT_EQ(queryInt(path, "SELECT count(*) FROM measurements"), 24 - c.deleted) << c.name;
        // Rows go oldest first: after 7 deletions rows 8-24 remain, so the smallest id is 8.
        EXPECT_EQ(queryInt(path, "SELECT min(id) FROM measurements"), 1 + c.deleted) << c.name;
    }

    // Everything old: the newest row stays, so its number is never handed out again.
    testsupport::ScratchDir dir;
    const std::string path = dir.file("measurements.sqlite");
    SqliteJournal journal(path);
    ASSERT_TRUE(journal.open());
    // One old record of three targets gives rows 1-3, all before the cutoff.
    HistoryBatch batch = batchOf(historytest::measurementRecord(historytest::cameraTime(0), 3));
    batch.measurements[0].receivedAt = "2026-01-01T00:00:00.000Z";
    ASSERT_TRUE(journal.store(batch));
    EXPECT_EQ(journal.deleteOlderRows(SqliteJournal::Table::Measurements,
                                      "2026-06-01T00:00:00.000Z", INT64_MAX, 1000),
              2);
    // Rows 1 and 2 are gone, and the newest row keeps id 3 as the highest.
    EXPECT_EQ(queryInt(path, "SELECT max(id) FROM measurements"), 3);
}

// Opens the journal in a child process; as root a file's mode stops no write, so the child
// runs as "nobody" then. Exit status 0: opened, 1: refused as read-only, 2: refused otherwise.
int openInChild(const std::string& path)
{
    const pid_t child = fork();
    if (child == 0) {
        // 65534 is the id of "nobody"; exit status 3 means the switch failed.
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(3);
        SqliteJournal journal(path);
        if (journal.open())
            _exit(0);
        // A refusal whose message mentions "read" counts as the read-only case.
        _exit(journal.lastError().find("read") != std::string::npos ? 1 : 2);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // -1 when the child did not exit normally, for example when it was killed by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SqliteJournal, FilesThatCannotServeAreRefusedAndLeftAlone)
{
    testsupport::ScratchDir dir;
    // The unprivileged child of the read-only case needs to reach the folder.
    chmod(dir.path().c_str(), 0777);

    const std::string text = dir.file("text.sqlite");
    // A text file with the journal's extension must be refused and left as it is.
    std::ofstream(text) << "these are notes, not a database\n";
    SqliteJournal notes(text);
    EXPECT_FALSE(notes.open());
    EXPECT_FALSE(notes.isOpen());
    EXPECT_NE(notes.lastError(), "");
    // Unusable marks a file that is not a journal at all.
    EXPECT_EQ(notes.lastFailure(), SqliteJournal::Failure::Unusable);
    EXPECT_EQ(historytest::readFile(text), "these are notes, not a database\n");

    const std::string newer = dir.file("newer.sqlite");
    {
        SqliteJournal journal(newer);
        ASSERT_TRUE(journal.open());
    }
    {
        // As a later client would leave it: never migrated backwards.
        std::string sql = "UPDATE schema_version SET version = 99";
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(newer.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    SqliteJournal later(newer);
    EXPECT_FALSE(later.open());
    // The error message names the version it found.
    EXPECT_NE(later.lastError().find("99"), std::string::npos);
    EXPECT_EQ(later.lastFailure(), SqliteJournal::Failure::Other) << "a newer journal is kept";
    // The refusal leaves the newer version in place.
    EXPECT_EQ(queryInt(newer, "SELECT max(version) FROM schema_version"), 99);

    const std::string readOnly = dir.file("readonly.sqlite");
    {
        SqliteJournal journal(readOnly);
        ASSERT_TRUE(journal.open());
    }
    // Writable by all, the file must open in the child: this shows that a refusal at 0444 comes
    // from the mode alone.
    chmod(readOnly.c_str(), 0666);
    EXPECT_EQ(openInChild(readOnly), 0) << "the unprivileged child cannot use a writable file";
    // Read-only for everyone, the child must be refused with the read-only status 1.
    chmod(readOnly.c_str(), 0444);
    EXPECT_EQ(openInChild(readOnly), 1);
}

} // namespace
