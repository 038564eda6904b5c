/*
 * Keeps the history journal in an SQLite file: it opens and migrates the file, stores batches of
 * measurements, images, alarms and limits, and serves reads for replication and startup (sent
 * marks, set-aside rows, rows after an id, latest samples, limits). open() must succeed before any
 * other call. It checks the file header, switches to WAL with full sync, refuses a read-only file,
 * migrates the schema and prepares the six statements that store() and putRollups() reuse; close()
 * finalizes them. A failing step leaves a message in m_error and a kind in m_failure: Passing for
 * busy, locked, full, I/O and permission errors, Unusable for a file that cannot serve as a
 * journal, Other otherwise. Per-minute and per-hour rollups are updated alongside each measurement
 * row actually inserted, and can be rebuilt from the raw rows.
 */
#include "history/SqliteJournal.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>

#include "history/HistoryColumns.h"
#include "history/HistorySchema.h"
#include "history/JournalTime.h"
#include "history/SqliteStatement.h"
#include "platform/Clock.h"
#include "runtime/HLog.h"

namespace {

// Another connection (writer, replicator, export) may hold the write lock for a commit.
constexpr int BUSY_TIMEOUT_MS = 5000;

using Statement = SqliteStatement;

// Text is stored as valid UTF-8 only: a name or reason with a stray byte would be refused by
// the server the rows are copied to. Valid text (nearly all) is bound without a copy.
void bindText(sqlite3_stmt* stmt, int index, const std::string& text)
{
    // With SQLITE_STATIC, SQLite reads the caller's buffer in place, so the string must stay alive
    // and unchanged until the statement has been stepped; the callers in this file bind and step
    // within the life of the string.
    if (isValidUtf8(text)) {
        sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
        return;
    }
    // The repaired text lives in a local copy that is destroyed at return, so it is bound with
    // SQLITE_TRANSIENT and SQLite takes its own copy first.
    std::string clean = text;
    replaceInvalidUtf8(clean);
    sqlite3_bind_text(stmt, index, clean.data(), static_cast<int>(clean.size()), SQLITE_TRANSIENT);
}

SqliteJournal::Failure failureOf(int code)
{
    // Extended result codes keep the primary code in the low byte, so SQLITE_IOERR_WRITE, for
    // example, lands in the SQLITE_IOERR case.
    switch (code & 0xff) {
    case SQLITE_OK:
        return SqliteJournal::Failure::None;
    // Busy, locked, full disk, I/O and permission errors are classed Passing, the kind a caller
    // may try again.
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return SqliteJournal::Failure::Passing;
    // The file itself cannot serve as a journal.
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_CANTOPEN:
        return SqliteJournal::Failure::Unusable;
    default:
        return SqliteJournal::Failure::Other;
    }
}

// Binds a row's values to the parameters of a statement in order (?1, ?2, ...). Text is bound
// without a copy: the row outlives the statement's step.
class Binder final {
public:
    explicit Binder(sqlite3_stmt* statement) : m_statement(statement) {}

    // m_index starts at 0 and is incremented before each bind, so the first value goes to ?1 and
    // each call takes the next parameter; the order of calls must match the statement's column
    // order.
    void text(const std::string& value) { bindText(m_statement, ++m_index, value); }
    // A literal lasts for the whole program, so it is bound in place, with length -1 meaning up to
    // its NUL.
    void text(const char* literal)
    {
        sqlite3_bind_text(m_statement, ++m_index, literal, -1, SQLITE_STATIC);
    }
    // An empty string is stored as NULL, and columnText reads NULL back as an empty string, so the
    // value comes back the same.
    void textOrNull(const std::string& value)
    {
        if (value.empty())
            sqlite3_bind_null(m_statement, ++m_index);
        else
            text(value);
    }
    void integer(int64_t value) { sqlite3_bind_int64(m_statement, ++m_index, value); }
    // A missing number (hasValue false) is stored as NULL; columnNumber turns NULL back into
    // NO_VALUE.
    void number(double value)
    {
        if (hasValue(value))
            sqlite3_bind_double(m_statement, ++m_index, value);
        else
            sqlite3_bind_null(m_statement, ++m_index);
    }

private:
    sqlite3_stmt* m_statement;
    int m_index = 0;
};

std::string columnText(sqlite3_stmt* stmt, int column)
{
    // sqlite3_column_text gives null for a NULL column. The length comes from
    // sqlite3_column_bytes, so text containing NUL bytes is kept whole.
    const auto* text = sqlite3_column_text(stmt, column);
    return text ? std::string(reinterpret_cast<const char*>(text),
                              static_cast<size_t>(sqlite3_column_bytes(stmt, column)))
                : std::string();
}

double columnNumber(sqlite3_stmt* stmt, int column)
{
    // The type check comes first because sqlite3_column_double would read NULL as 0.0, which is a
    // valid offset.
    return sqlite3_column_type(stmt, column) == SQLITE_NULL ? NO_VALUE
                                                            : sqlite3_column_double(stmt, column);
}

const char* tableName(SqliteJournal::Table table)
{
    // These names are spliced into SQL and are also the table_name keys of the replication and
    // set-aside tables. A value outside the enum gives an empty name.
    switch (table) {
    case SqliteJournal::Table::Measurements:
        return "measurements";
    case SqliteJournal::Table::Images:
        return "images";
    case SqliteJournal::Table::Alarms:
        return "alarms";
    case SqliteJournal::Table::Limits:
        return "alarm_limits";
    }
    return "";
}

ImageOutcome outcomeFromName(const std::string& name)
{
    // Any other text, including an unknown name, reads as Failed.
    if (name == "stored")
        return ImageOutcome::Stored;
    if (name == "existed")
        return ImageOutcome::Existed;
    return ImageOutcome::Failed;
}

// A limit row from its columns (LIMIT_COLUMNS) starting at first.
LimitRow limitFromRow(sqlite3_stmt* s, int first)
{
    // The offsets follow the order of LIMIT_COLUMNS. first is 1 where an id column comes before
    // them (readAfter) and 0 where it does not (loadLimits).
    LimitRow limit;
    limit.station = columnText(s, first);
    limit.camera = columnText(s, first + 1);
    limit.target = sqlite3_column_int(s, first + 2);
    limit.xMm = columnNumber(s, first + 3);
    limit.yMm = columnNumber(s, first + 4);
    limit.totalMm = columnNumber(s, first + 5);
    limit.count = sqlite3_column_int(s, first + 6);
    limit.changedAt = columnText(s, first + 7);
    limit.version = sqlite3_column_int64(s, first + 8);
    return limit;
}

// Whether path holds something other than an SQLite database (an empty or missing file is
// a new journal). Checked before SQLite opens it: SQLite would remove a "-wal" file beside a
// file it cannot read, and that may be the only copy of the last commits.
bool isForeignFile(const std::string& path)
{
    static constexpr char MAGIC[] = "SQLite format 3"; // with its NUL: the header's 16 bytes
    std::ifstream file(path, std::ios::binary);
    char header[sizeof MAGIC] = {};
    // A missing or empty file gives gcount 0 and is not foreign, so SQLite then creates it as a
    // new journal.
    if (!file.read(header, sizeof header))
        return file.gcount() > 0; // shorter than a header, but not empty
    // All 16 bytes are compared, the NUL included, so a file that starts with the text but differs
    // in the sixteenth byte also counts as foreign.
    return std::memcmp(header, MAGIC, sizeof MAGIC) != 0;
}

} // namespace

// Only the path is kept; nothing touches the file until open().
SqliteJournal::SqliteJournal(std::string path) : m_path(std::move(path)) {}

SqliteJournal::~SqliteJournal()
{
    // Finalizes the statements and closes the connection, if one is open.
    close();
}

bool SqliteJournal::fail(const char* what, bool log)
{
    // Without a connection (an open that could not allocate one) the message is fixed and the kind
    // is Other. It always returns false, so callers can write return fail(...). With log false,
    // the caller logs after seeing the kind.
    m_error = std::string(what) + ": " + (m_db ? sqlite3_errmsg(m_db) : "out of memory");
    m_failure = m_db ? failureOf(sqlite3_extended_errcode(m_db)) : Failure::Other;
    if (m_failure == Failure::None) // a step that failed without an error code of its own
        m_failure = Failure::Other;
    if (log)
        LOGF(LOG_ERR, "history database %s: %s\n", m_path.c_str(), m_error.c_str());
    return false;
}

bool SqliteJournal::exec(const char* sql)
{
    // Only success or failure comes back; the message stays on the connection for fail() to pick
    // up.
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

sqlite3_stmt* SqliteJournal::prepare(const char* sql)
{
    sqlite3_stmt* stmt = nullptr;
    // A failed prepare yields nullptr; open() checks all six together.
    if (sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) != SQLITE_OK)
        return nullptr;
    return stmt;
}

bool SqliteJournal::open()
{
    // Closing first lets open() be called again on an open journal. The error state is reset so an
    // earlier failure does not linger.
    close();
    m_error.clear();
    m_failure = Failure::None;
    if (isForeignFile(m_path)) {
        m_error = "cannot use: file is not a database";
        // The file is never handed to SQLite, so it stays exactly as found.
        m_failure = Failure::Unusable;
        LOGF(LOG_ERR, "history database %s: %s\n", m_path.c_str(), m_error.c_str());
        return false;
    }
    // CREATE makes a missing file a new journal. NOMUTEX turns off the connection's own mutex, so
    // one SqliteJournal must not be used by two threads at once.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(m_path.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
        // sqlite3_open_v2 can leave a handle in m_db even when it fails, so fail() can still read
        // its message and close() releases it.
        fail("cannot open");
        close();
        return false;
    }
    // Any statement waits up to BUSY_TIMEOUT_MS for another connection's lock before it fails with
    // SQLITE_BUSY, which failureOf classes as Passing.
    sqlite3_busy_timeout(m_db, BUSY_TIMEOUT_MS);
    // The first statement reads the header: a file that is not a database fails here.
    // synchronous=FULL: in WAL mode every commit syncs the WAL, so a committed row survives a
    // power cut (NORMAL syncs only at checkpoints and may lose the last commits).
    if (!exec("PRAGMA journal_mode=WAL") || !exec("PRAGMA synchronous=FULL")) {
        fail("cannot use");
        close();
        return false;
    }
    // A file opened for read and write can still come back read-only, for instance when its
    // permissions deny writing. It is classed Passing.
    if (sqlite3_db_readonly(m_db, "main") == 1) {
        m_error = "read-only";
        m_failure = Failure::Passing;
        LOGF(LOG_ERR, "history database %s: read-only\n", m_path.c_str());
        close();
        return false;
    }
    // Migration runs before the statements are prepared, because they name tables that the schema
    // steps create.
    if (!migrate()) {
        close();
        return false;
    }
    // The SQL is built from the shared column lists, so the insert's parameter order is the order
    // in which putColumns binds through Binder.
    const std::string measurement = insertStatement(SqlDialect::Sqlite, "measurements",
                                                    MEASUREMENT_COLUMNS, MEASUREMENT_COLUMN_COUNT);
    const std::string image =
        insertStatement(SqlDialect::Sqlite, "images", IMAGE_COLUMNS, IMAGE_COLUMN_COUNT);
    m_insertMeasurement = prepare(measurement.c_str());
    m_insertImage = prepare(image.c_str());
    m_upsertAlarm = prepare(alarmUpsert(SqlDialect::Sqlite).c_str());
    m_upsertLimit = prepare(limitUpsert(SqlDialect::Sqlite).c_str());
    m_upsertRollup[0] = prepare(rollupUpsert(SqlDialect::Sqlite, RollupPeriod::Minute).c_str());
    m_upsertRollup[1] = prepare(rollupUpsert(SqlDialect::Sqlite, RollupPeriod::Hour).c_str());
    // One missing statement fails the whole open, and close() finalizes the ones that were
    // prepared.
    if (!m_insertMeasurement || !m_insertImage || !m_upsertAlarm || !m_upsertLimit ||
        !m_upsertRollup[0] || !m_upsertRollup[1]) {
        fail("cannot prepare");
        close();
        return false;
    }
    return true;
}

bool SqliteJournal::migrate()
{
    // BEGIN IMMEDIATE takes the write lock before the version is read, so two programs opening the
    // same file cannot both run the same steps; the busy timeout makes the second one wait.
    if (!exec("BEGIN IMMEDIATE"))
        return fail("cannot lock");
    int version = 0;
    bool ok = exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)") &&
              exec("CREATE TABLE IF NOT EXISTS replication (server TEXT NOT NULL, table_name "
                   "TEXT NOT NULL, last_id INTEGER NOT NULL, PRIMARY KEY (server, table_name))");
    if (ok) {
        // max() over an empty table gives NULL, which sqlite3_column_int reads as 0. A new file
        // therefore starts at version 0 and runs every step from 1.
        Statement read(m_db, "SELECT max(version) FROM schema_version");
        ok = read && sqlite3_step(read.get()) == SQLITE_ROW;
        if (ok)
            version = sqlite3_column_int(read.get(), 0);
    }
    // For a newer schema the transaction is rolled back with nothing written. The kind is Other,
    // not Passing.
    if (ok && version > HISTORY_SCHEMA_VERSION) {
        exec("ROLLBACK");
        m_failure = Failure::Other;
        m_error = "schema version " + std::to_string(version) + " is newer than this client's " +
                  std::to_string(HISTORY_SCHEMA_VERSION);
        LOGF(LOG_ERR, "history database %s: %s\n", m_path.c_str(), m_error.c_str());
        return false;
    }
    // Each step runs its statements, then replaces the single schema_version row with the step's
    // number. A journal at version 3 runs steps 4, 5 and so on up to HISTORY_SCHEMA_VERSION, all
    // in this one transaction.
    for (int step = version + 1; ok && step <= HISTORY_SCHEMA_VERSION; ++step) {
        for (const std::string& statement : schemaStep(SqlDialect::Sqlite, step))
            ok = ok && exec(statement.c_str());
        ok = ok && exec("DELETE FROM schema_version");
        const std::string mark =
            "INSERT INTO schema_version (version) VALUES (" + std::to_string(step) + ")";
        ok = ok && exec(mark.c_str());
    }
    // A journal of an earlier version gets the rollups of the rows it holds with the step
    // that adds them, so that no reader ever sees the tables half filled.
    if (ok && version >= 1 && version < 5) {
        // Version 0 is a new file with no rows to fill, so only files at versions 1 to 4 are
        // filled here.
        LOGF(LOG_MSG, "history database %s: filling the rollups from the stored rows\n",
             m_path.c_str());
        ok = fillRollups();
    }
    // The ROLLBACK undoes the schema steps, the version marks and the rollups together, so the
    // next open starts again from the old version.
    if (!ok || !exec("COMMIT")) {
        fail("cannot create the tables");
        exec("ROLLBACK");
        return false;
    }
    return true;
}

bool SqliteJournal::fillRollups()
{
    // One camera's day at a time: each step reads its rows through the (camera, measured_at)
    // index and sorts a day's worth, and the log shows how far it got.
    std::vector<std::string> cameras;
    {
        // Each round asks for the smallest camera name above the previous one. The distinct
        // cameras thus come out in order, one index lookup at a time rather than a scan of every
        // row. The loop ends when min() finds none and returns NULL.
        Statement next(m_db, "SELECT min(camera) FROM measurements WHERE camera > ?1");
        if (!next)
            return false;
        std::string after;
        for (;;) {
            sqlite3_reset(next.get());
            bindText(next.get(), 1, after);
            if (sqlite3_step(next.get()) != SQLITE_ROW)
                return false;
            if (sqlite3_column_type(next.get(), 0) == SQLITE_NULL)
                break;
            after = columnText(next.get(), 0);
            cameras.push_back(after);
        }
    }
    // first leaves out NULL times explicitly; max() ignores them by itself.
    Statement first(m_db, "SELECT min(measured_at) FROM measurements WHERE camera = ?1 AND "
                          "measured_at IS NOT NULL");
    Statement last(m_db, "SELECT max(measured_at) FROM measurements WHERE camera = ?1");
    const std::string minute = rollupRebuild(RollupPeriod::Minute, true);
    const std::string hour = rollupRebuild(RollupPeriod::Hour, true);
    const std::string minuteLast = rollupRebuildLast(RollupPeriod::Minute, true);
    const std::string hourLast = rollupRebuildLast(RollupPeriod::Hour, true);
    // The four statements take camera, day start and day end as ?1 to ?3, and all four run for
    // each day.
    Statement fill[4] = {{m_db, minute.c_str()},
                         {m_db, hour.c_str()},
                         {m_db, minuteLast.c_str()},
                         {m_db, hourLast.c_str()}};
    if (!first || !last || !fill[0] || !fill[1] || !fill[2] || !fill[3])
        return false;
    for (size_t c = 0; c < cameras.size(); ++c) {
        // Resets, binds the camera and reads the single min or max. A NULL result gives nullopt
        // rather than a failure.
        auto bound = [&](Statement& statement, std::optional<WallMs>& out) {
            sqlite3_reset(statement.get());
            bindText(statement.get(), 1, cameras[c]);
            if (sqlite3_step(statement.get()) != SQLITE_ROW)
                return false;
            const auto* text = sqlite3_column_text(statement.get(), 0);
            out = text
                      ? journalTimeMs(reinterpret_cast<const char*>(text),
                                      static_cast<size_t>(sqlite3_column_bytes(statement.get(), 0)))
                      : std::nullopt;
            return true;
        };
        std::optional<WallMs> from, to;
        if (!bound(first, from) || !bound(last, to))
            return false;
        // A camera without both ends of a time range is skipped.
        if (!from || !to)
            continue;
        // The loop covers every day from the first to the last, days without rows included. Rows
        // from day N through day N+2 take three rounds of the four statements.
        const int64_t firstDay = wallDay(*from);
        const int64_t lastDay = wallDay(*to);
        int64_t loggedAt = 0;
        for (int64_t day = firstDay; day <= lastDay; ++day) {
            // The day bounds are written as journal time text so they compare with the stored
            // measured_at text.
            const std::string begin = journalTime(day * MS_PER_DAY);
            const std::string end = journalTime((day + 1) * MS_PER_DAY);
            for (Statement& statement : fill) {
                sqlite3_reset(statement.get());
                bindText(statement.get(), 1, cameras[c]);
                bindText(statement.get(), 2, begin);
                bindText(statement.get(), 3, end);
                if (sqlite3_step(statement.get()) != SQLITE_DONE)
                    return false;
            }
            const int64_t now = static_cast<int64_t>(platform::tickCountMs());
            // Progress is logged on each camera's last day and otherwise at most once per 5000 ms
            // of tick count, so a long fill reports steadily without a line per day.
            if (day == lastDay || now - loggedAt >= 5000) {
                loggedAt = now;
                LOGF(LOG_MSG, "history rollups: camera %s (%zu of %zu), day %lld of %lld\n",
                     cameras[c].c_str(), c + 1, cameras.size(),
                     static_cast<long long>(day - firstDay + 1),
                     static_cast<long long>(lastDay - firstDay + 1));
            }
        }
    }
    return true;
}

bool SqliteJournal::rebuildRollups()
{
    if (!m_db) {
        m_error = "not open";
        return false;
    }
    if (!exec("BEGIN IMMEDIATE"))
        return fail("cannot rebuild the rollups");
    // Both tables are emptied and refilled in one transaction. A failure rolls back to the
    // previous rollups, and no reader sees them partly empty.
    const bool ok =
        exec("DELETE FROM rollup_minute") && exec("DELETE FROM rollup_hour") && fillRollups();
    if (!ok || !exec("COMMIT")) {
        fail("cannot rebuild the rollups");
        exec("ROLLBACK");
        return false;
    }
    // Success clears any earlier failure.
    m_error.clear();
    m_failure = Failure::None;
    return true;
}

bool SqliteJournal::putRollups(const MeasurementRecord& record, const TargetMeasurement& row)
{
    // A row counts as found only with retcode 0 and both offsets present. Anything else counts as
    // missed and adds no offsets.
    const bool found = row.retcode == 0 && hasValue(row.offsetX) && hasValue(row.offsetY);
    for (int k = 0; k < 2; ++k) {
        // k 0 is the minute rollup and k 1 the hour rollup, the order in which open() prepared
        // m_upsertRollup.
        const std::string start = rollupPeriodStart(record.measuredAt, k == 0 ? RollupPeriod::Minute
                                                                              : RollupPeriod::Hour);
        if (start.empty())
            return true; // a record without a measured time has no interval
        sqlite3_stmt* s = m_upsertRollup[k];
        sqlite3_reset(s);
        bindText(s, 1, record.station);
        bindText(s, 2, record.camera);
        sqlite3_bind_int(s, 3, row.target);
        bindText(s, 4, start);
        // Parameters 5 and 6 are one-or-zero counts, exactly one of which is 1.
        sqlite3_bind_int(s, 5, found ? 1 : 0);
        sqlite3_bind_int(s, 6, found ? 0 : 1);
        if (found) {
            sqlite3_bind_double(s, 7, row.offsetX);
            sqlite3_bind_double(s, 8, row.offsetY);
            // The total is the distance from the origin: offsets 3 and 4 give 5.
            sqlite3_bind_double(s, 9,
                                std::sqrt(row.offsetX * row.offsetX + row.offsetY * row.offsetY));
        } else {
            for (int p = 7; p <= 9; ++p)
                sqlite3_bind_null(s, p);
        }
        bindText(s, 10, record.measuredAt);
        const bool stored = sqlite3_step(s) == SQLITE_DONE;
        // Reset right after the step so the statement is not left active between rows.
        sqlite3_reset(s);
        // A failed upsert makes store() roll back the whole batch, raw rows included.
        if (!stored)
            return false;
    }
    return true;
}

void SqliteJournal::close()
{
    // sqlite3_finalize accepts a null statement, and every pointer is nulled afterwards, so
    // close() works on a journal that is half opened or already closed.
    for (sqlite3_stmt*& rollup : m_upsertRollup) {
        sqlite3_finalize(rollup);
        rollup = nullptr;
    }
    sqlite3_finalize(m_insertMeasurement);
    sqlite3_finalize(m_insertImage);
    sqlite3_finalize(m_upsertAlarm);
    sqlite3_finalize(m_upsertLimit);
    m_insertMeasurement = nullptr;
    m_insertImage = nullptr;
    m_upsertAlarm = nullptr;
    m_upsertLimit = nullptr;
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
}

bool SqliteJournal::store(const HistoryBatch& batch)
{
    if (!m_db) {
        m_error = "not open";
        // A closed journal is Passing, so the caller retries instead of giving up.
        m_failure = Failure::Passing;
        return false;
    }
    // A passing failure is logged by the caller that retries it, once per spell.
    if (!exec("BEGIN IMMEDIATE")) {
        // The message is built without logging; only a failure that is not Passing is logged here.
        fail("cannot begin", false);
        if (m_failure != Failure::Passing)
            LOGF(LOG_ERR, "history database %s: %s\n", m_path.c_str(), m_error.c_str());
        return false;
    }
    // Each row is one step of its prepared statement, inside the one transaction; the
    // statement is reset before it binds, so the bound text is not kept past the row.
    auto put = [](sqlite3_stmt* statement, const auto&... row) {
        sqlite3_reset(statement);
        Binder binder(statement);
        putColumns(binder, row...);
        const bool stored = sqlite3_step(statement) == SQLITE_DONE;
        sqlite3_reset(statement);
        return stored;
    };
    bool ok = true;
    // Each record becomes one row per target. The first failing row stops this loop and all the
    // kinds after it.
    for (const MeasurementRecord& record : batch.measurements) {
        for (size_t i = 0; ok && i < record.targets.size(); ++i) {
            ok = put(m_insertMeasurement, record, record.targets[i]);
            // Only a row actually inserted counts: a record that comes twice is skipped by
            // the raw table's key, and so is its second share of the rollups.
            if (ok && m_rollups && sqlite3_changes(m_db) == 1)
                ok = putRollups(record, record.targets[i]);
        }
        if (!ok)
            break;
    }
    // Images, alarms and limits follow in that order, each stopping at the first failure.
    for (size_t i = 0; ok && i < batch.images.size(); ++i)
        ok = put(m_insertImage, batch.images[i]);
    for (size_t i = 0; ok && i < batch.alarms.size(); ++i)
        ok = put(m_upsertAlarm, batch.alarms[i]);
    for (size_t i = 0; ok && i < batch.limits.size(); ++i)
        ok = put(m_upsertLimit, batch.limits[i]);
    // Any failure, including a failed COMMIT, ends in ROLLBACK, so a batch is stored entirely or
    // not at all and the same batch can be offered again.
    if (!ok || !exec("COMMIT")) {
        fail("cannot store", false);
        if (m_failure != Failure::Passing)
            LOGF(LOG_ERR, "history database %s: %s\n", m_path.c_str(), m_error.c_str());
        exec("ROLLBACK");
        return false;
    }
    // A stored batch clears the previous failure.
    m_error.clear();
    m_failure = Failure::None;
    return true;
}

int SqliteJournal::deleteOlderRows(Table table, const std::string& beforeUtc, int64_t throughId,
                                   int maxRows)
{
    // Only measurements and images are trimmed; any other table returns 0, as does a closed
    // journal. The result is -1 on failure, otherwise the number of rows removed.
    if (!m_db || (table != Table::Measurements && table != Table::Images))
        return 0;
    // Only the first maxRows rows by number are looked at, so a step costs the same however
    // large the journal is; rows come in time order, so the oldest are the first. A row the
    // server refused stays until a later start sends it.
    const std::string name = tableName(table);
    // Measurement rows age by received_at and image rows by stored_at, compared as text against
    // beforeUtc.
    const char* timeColumn = table == Table::Measurements ? "received_at" : "stored_at";
    // A row goes only if it is among the first maxRows ids that are at most throughId and below
    // the table's highest id, is older than beforeUtc, and is not set aside for any server. With
    // ids 1 to 1000, throughId 500 and maxRows 100, only ids 1 to 100 are candidates.
    const std::string sql = "DELETE FROM " + name + " WHERE id IN (SELECT id FROM " + name +
                            " WHERE id <= ?1 AND id < (SELECT max(id) FROM " + name +
                            ") ORDER BY id LIMIT ?2) AND " + timeColumn +
                            " < ?3 AND id NOT IN (SELECT id FROM replication_set_aside WHERE "
                            "table_name = '" +
                            name + "')";
    Statement remove(m_db, sql.c_str());
    if (!remove) {
        fail("cannot delete old rows");
        return -1;
    }
    sqlite3_bind_int64(remove.get(), 1, throughId);
    sqlite3_bind_int(remove.get(), 2, maxRows);
    bindText(remove.get(), 3, beforeUtc);
    if (sqlite3_step(remove.get()) != SQLITE_DONE) {
        fail("cannot delete old rows", false);
        if (m_failure != Failure::Passing)
            LOGF(LOG_ERR, "history database %s: %s\n", m_path.c_str(), m_error.c_str());
        return -1;
    }
    // sqlite3_changes counts the rows this DELETE removed.
    return sqlite3_changes(m_db);
}

int64_t SqliteJournal::sentMark(const std::string& server, Table table)
{
    // The result is 0 when closed, on a failed prepare or with no row, so a server never marked
    // starts from the first row. Marks are kept per server string and table.
    if (!m_db)
        return 0;
    Statement read(m_db, "SELECT last_id FROM replication WHERE server = ?1 AND table_name = ?2");
    if (!read)
        return 0;
    bindText(read.get(), 1, server);
    sqlite3_bind_text(read.get(), 2, tableName(table), -1, SQLITE_STATIC);
    return sqlite3_step(read.get()) == SQLITE_ROW ? sqlite3_column_int64(read.get(), 0) : 0;
}

bool SqliteJournal::setSentMark(const std::string& server, Table table, int64_t lastId)
{
    if (!m_db)
        return false;
    // The first mark for a server and table inserts a row; later marks overwrite last_id with the
    // given value.
    Statement write(m_db, "INSERT INTO replication (server, table_name, last_id) VALUES (?1, ?2, "
                          "?3) ON CONFLICT (server, table_name) DO UPDATE SET last_id = ?3");
    if (!write)
        return fail("cannot mark");
    bindText(write.get(), 1, server);
    sqlite3_bind_text(write.get(), 2, tableName(table), -1, SQLITE_STATIC);
    sqlite3_bind_int64(write.get(), 3, lastId);
    if (sqlite3_step(write.get()) != SQLITE_DONE)
        return fail("cannot mark");
    return true;
}

bool SqliteJournal::setAside(const std::string& server, Table table, int64_t id)
{
    if (!m_db)
        return false;
    // With OR IGNORE, an insert that would violate a table constraint is skipped and still returns
    // success.
    Statement write(m_db, "INSERT OR IGNORE INTO replication_set_aside (server, table_name, id) "
                          "VALUES (?1, ?2, ?3)");
    if (!write)
        return fail("cannot set aside");
    bindText(write.get(), 1, server);
    sqlite3_bind_text(write.get(), 2, tableName(table), -1, SQLITE_STATIC);
    sqlite3_bind_int64(write.get(), 3, id);
    if (sqlite3_step(write.get()) != SQLITE_DONE)
        return fail("cannot set aside");
    return true;
}

bool SqliteJournal::clearSetAside(const std::string& server, Table table, int64_t id)
{
    if (!m_db)
        return false;
    // Deleting an entry that is not there still succeeds.
    Statement write(m_db, "DELETE FROM replication_set_aside WHERE server = ?1 AND table_name = "
                          "?2 AND id = ?3");
    if (!write)
        return fail("cannot clear a set-aside row");
    bindText(write.get(), 1, server);
    sqlite3_bind_text(write.get(), 2, tableName(table), -1, SQLITE_STATIC);
    sqlite3_bind_int64(write.get(), 3, id);
    if (sqlite3_step(write.get()) != SQLITE_DONE)
        return fail("cannot clear a set-aside row");
    return true;
}

bool SqliteJournal::setAsideRows(const std::string& server, Table table, std::vector<int64_t>& ids)
{
    // Cleared first, so a closed journal returns an empty list.
    ids.clear();
    if (!m_db)
        return false;
    Statement read(m_db, "SELECT id FROM replication_set_aside WHERE server = ?1 AND table_name "
                         "= ?2 ORDER BY id");
    if (!read)
        return fail("cannot read the set-aside rows");
    bindText(read.get(), 1, server);
    sqlite3_bind_text(read.get(), 2, tableName(table), -1, SQLITE_STATIC);
    int step;
    while ((step = sqlite3_step(read.get())) == SQLITE_ROW)
        ids.push_back(sqlite3_column_int64(read.get(), 0));
    if (step != SQLITE_DONE)
        return fail("cannot read the set-aside rows");
    return true;
}

int64_t SqliteJournal::countAfter(Table table, int64_t id)
{
    // countAfter gives 0 when closed or on any failure, the same as when no rows wait.
    if (!m_db)
        return 0;
    const std::string sql =
        std::string("SELECT count(*) FROM ") + tableName(table) + " WHERE id > ?1";
    Statement read(m_db, sql.c_str());
    if (!read)
        return 0;
    sqlite3_bind_int64(read.get(), 1, id);
    return sqlite3_step(read.get()) == SQLITE_ROW ? sqlite3_column_int64(read.get(), 0) : 0;
}

bool SqliteJournal::readAfter(Table table, int64_t id, int limit, HistoryBatch& out,
                              int64_t& lastId)
{
    // lastId starts at id, so an empty result returns true with lastId unchanged; a caller sees
    // that nothing was read by comparing the two.
    out.clear();
    lastId = id;
    if (!m_db)
        return false;
    const bool measurements = table == Table::Measurements;
    const char* columns = measurements             ? MEASUREMENT_COLUMNS
                          : table == Table::Images ? IMAGE_COLUMNS
                          : table == Table::Alarms ? ALARM_COLUMNS
                                                   : LIMIT_COLUMNS;
    // id is always column 0 and the table's columns follow from 1, so the indexes below must
    // follow the order of the matching column list.
    const std::string sql = std::string("SELECT id, ") + columns + " FROM " + tableName(table) +
                            " WHERE id > ?1 ORDER BY id LIMIT ?2";
    Statement read(m_db, sql.c_str());
    if (!read)
        return fail("cannot read");
    sqlite3_stmt* s = read.get();
    sqlite3_bind_int64(s, 1, id);
    sqlite3_bind_int(s, 2, limit);
    int step;
    while ((step = sqlite3_step(s)) == SQLITE_ROW) {
        // Rows come in id order, so lastId ends at the highest id read. From id 40 with limit 1000
        // and no gaps, rows 41 to 1040 give 1040.
        lastId = sqlite3_column_int64(s, 0);
        if (measurements) {
            // Each stored row becomes its own record with one target, so a record stored with
            // several targets comes back split into several.
            MeasurementRecord record;
            record.station = columnText(s, 1);
            record.camera = columnText(s, 2);
            record.measuredAt = columnText(s, 3);
            record.timeText = columnText(s, 4);
            record.receivedAt = columnText(s, 5);
            TargetMeasurement row;
            row.target = sqlite3_column_int(s, 6);
            row.retcode = sqlite3_column_int(s, 7);
            row.offsetX = columnNumber(s, 8);
            row.offsetY = columnNumber(s, 9);
            row.bestX = columnNumber(s, 10);
            row.bestY = columnNumber(s, 11);
            row.circleD = columnNumber(s, 12);
            row.circleS = columnNumber(s, 13);
            record.timeRaw = columnText(s, 14);
            record.targets.push_back(row);
            out.measurements.push_back(std::move(record));
        } else if (table == Table::Alarms) {
            AlarmRow alarm;
            alarm.station = columnText(s, 1);
            alarm.camera = columnText(s, 2);
            alarm.raisedAt = columnText(s, 3);
            alarm.clearedAt = columnText(s, 4);
            alarm.acknowledgedAt = columnText(s, 5);
            alarm.kind = columnText(s, 6);
            alarm.target = sqlite3_column_int(s, 7);
            alarm.axis = columnText(s, 8);
            alarm.valueMm = columnNumber(s, 9);
            alarm.limitMm = columnNumber(s, 10);
            alarm.detail = columnText(s, 11);
            out.alarms.push_back(std::move(alarm));
        } else if (table == Table::Limits) {
            out.limits.push_back(limitFromRow(s, 1));
        } else {
            // Images are the remaining table.
            ImageEvent image;
            image.station = columnText(s, 1);
            image.camera = columnText(s, 2);
            image.measuredAt = columnText(s, 3);
            image.timeText = columnText(s, 4);
            image.trgsrc = sqlite3_column_int(s, 5);
            image.fileName = columnText(s, 6);
            image.bytes = static_cast<uint64_t>(sqlite3_column_int64(s, 7));
            image.storedAt = columnText(s, 8);
            image.outcome = outcomeFromName(columnText(s, 9));
            image.reason = columnText(s, 10);
            image.timeRaw = columnText(s, 11);
            out.images.push_back(std::move(image));
        }
    }
    if (step != SQLITE_DONE)
        return fail("cannot read");
    return true;
}

bool SqliteJournal::latestSamples(const std::string& camera, int perTarget, double limitMm,
                                  int& targetCount, std::vector<std::vector<StoredSample>>& samples)
{
    targetCount = 0;
    samples.clear();
    if (!m_db)
        return false;
    {
        // Rows of the latest record (its targets are rows 0 .. n-1).
        Statement count(m_db, "SELECT count(*) FROM measurements WHERE camera = ?1 AND "
                              "measured_at = (SELECT max(measured_at) FROM measurements WHERE "
                              "camera = ?1)");
        if (!count)
            return fail("cannot read");
        bindText(count.get(), 1, camera);
        if (sqlite3_step(count.get()) != SQLITE_ROW)
            return fail("cannot read");
        // The count of rows sharing the camera's latest measured_at is taken as its number of
        // targets. With no timed rows, max() is NULL, the count is 0 and the method returns true
        // with no samples.
        targetCount = sqlite3_column_int(count.get(), 0);
    }
    if (targetCount <= 0)
        return true;
    samples.resize(static_cast<size_t>(targetCount));
    int step = SQLITE_DONE;
    Statement read(m_db, "SELECT target, measured_at, offset_x_mm, offset_y_mm, best_x_mm, "
                         "best_y_mm FROM measurements WHERE camera = ?1 AND measured_at IS NOT "
                         "NULL AND target < ?2 AND retcode = 0 AND abs(offset_x_mm) <= ?3 AND "
                         "abs(offset_y_mm) <= ?3 ORDER BY measured_at DESC LIMIT ?4");
    if (!read)
        return fail("cannot read");
    sqlite3_stmt* s = read.get();
    bindText(s, 1, camera);
    // Only rows with a target below the count, retcode 0 and both offsets within limitMm are read.
    // NULL offsets fail the abs comparison, so the plain column_double reads below always see
    // numbers.
    sqlite3_bind_int(s, 2, targetCount);
    sqlite3_bind_double(s, 3, limitMm);
    // Newest first until every target is full; the bound keeps a target that was lost for
    // months from making the start read the whole file.
    sqlite3_bind_int64(s, 4, int64_t{perTarget} * targetCount * 2);
    int full = 0;
    // Reading stops as soon as every target is full, even with rows still to step.
    while (full < targetCount && (step = sqlite3_step(s)) == SQLITE_ROW) {
        const int target = sqlite3_column_int(s, 0);
        // A target outside the range of the sample lists is skipped.
        if (target < 0 || target >= targetCount)
            continue;
        std::vector<StoredSample>& history = samples[static_cast<size_t>(target)];
        // A full target ignores its older rows.
        if (static_cast<int>(history.size()) >= perTarget)
            continue;
        // full counts each target once, at the moment its last slot is filled.
        if (static_cast<int>(history.size()) + 1 == perTarget)
            ++full;
        StoredSample sample;
        sample.measuredAt = columnText(s, 1);
        sample.x = sqlite3_column_double(s, 2);
        sample.y = sqlite3_column_double(s, 3);
        // A best value the camera did not send plots as 0, as a live record's would.
        const double bestX = columnNumber(s, 4);
        const double bestY = columnNumber(s, 5);
        sample.bestX = hasValue(bestX) ? bestX : 0.0;
        sample.bestY = hasValue(bestY) ? bestY : 0.0;
        history.push_back(std::move(sample));
    }
    // Only stopping short of full with a step result other than SQLITE_DONE is an error; running
    // out of rows is not.
    if (full < targetCount && step != SQLITE_DONE)
        return fail("cannot read");
    // Rows came newest first; each target's list is reversed to run oldest to newest.
    for (auto& history : samples)
        std::reverse(history.begin(), history.end());
    return true;
}

bool SqliteJournal::loadLimits(const std::string& station, const std::string& camera,
                               std::vector<LimitRow>& out)
{
    out.clear();
    if (!m_db)
        return false;
    // No id column is selected, so limitFromRow reads from column 0. Negative targets are left
    // out, and rows come in target order.
    const std::string sql = std::string("SELECT ") + LIMIT_COLUMNS +
                            " FROM alarm_limits WHERE station = ?1 AND camera = ?2 AND target >= 0"
                            " ORDER BY target";
    Statement read(m_db, sql.c_str());
    if (!read)
        return fail("cannot read");
    bindText(read.get(), 1, station);
    bindText(read.get(), 2, camera);
    int step;
    while ((step = sqlite3_step(read.get())) == SQLITE_ROW)
        out.push_back(limitFromRow(read.get(), 0));
    if (step != SQLITE_DONE)
        return fail("cannot read");
    return true;
}
