#include "history/PgStore.h"

#include <libpq-fe.h>
#include <poll.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <string_view>
#include <utility>

#include "history/ConnInfo.h"
#include "history/HistoryColumns.h"
#include "history/HistorySchema.h"
#include "runtime/HLog.h"

namespace {

// Any key, so concurrent stations that start together migrate one after another.
constexpr const char* MIGRATION_LOCK = "SELECT pg_advisory_xact_lock(7431990115)";

// How often a connection attempt looks whether it was abandoned while it waits on the socket.
constexpr int CONNECT_POLL_MS = 100;

// SQLSTATE classes of a refused value: 22 data exception (text that is not valid in the
// server's encoding, a number out of range), 23 integrity constraint violation.
bool isDataRefusal(const std::string& sqlState)
{
    return sqlState.rfind("22", 0) == 0 || sqlState.rfind("23", 0) == 0;
}

class Result final {
public:
    explicit Result(PGresult* result) : m_result(result) {}
    ~Result() { PQclear(m_result); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    PGresult* get() const { return m_result; }
    PGresult* release()
    {
        PGresult* result = m_result;
        m_result = nullptr;
        return result;
    }
    bool ok() const
    {
        const ExecStatusType status = PQresultStatus(m_result);
        return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    }

private:
    PGresult* m_result;
};

// Text parameters: libpq sends them as text and the server converts them to the column type.
class Params final {
public:
    void text(const std::string& value)
    {
        m_values.push_back(value);
        m_null.push_back(false);
    }
    void textOrNull(const std::string& value)
    {
        m_values.push_back(value);
        m_null.push_back(value.empty());
    }
    void integer(int64_t value) { text(std::to_string(value)); }
    void number(double value)
    {
        if (!hasValue(value)) {
            m_values.emplace_back();
            m_null.push_back(true);
            return;
        }
        // Shortest text that reads back as the same double, whatever the locale.
        char buffer[32];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        text(std::string(buffer, result.ptr));
    }
    void clear()
    {
        m_values.clear();
        m_null.clear();
    }
    // Valid until the next change.
    const std::vector<const char*>& pointers()
    {
        m_pointers.clear();
        for (size_t i = 0; i < m_values.size(); ++i)
            m_pointers.push_back(m_null[i] ? nullptr : m_values[i].c_str());
        return m_pointers;
    }

private:
    std::vector<std::string> m_values;
    std::vector<bool> m_null;
    std::vector<const char*> m_pointers;
};

// The parameters of rollupUpsert for one raw row; false when the row has no measured time.
constexpr int ROLLUP_PARAM_COUNT = 10;
bool putRollupParams(Params& params, const MeasurementRecord& record, const TargetMeasurement& row,
                     RollupPeriod period)
{
    const std::string start = rollupPeriodStart(record.measuredAt, period);
    if (start.empty())
        return false;
    const bool found = row.retcode == 0 && hasValue(row.offsetX) && hasValue(row.offsetY);
    params.text(record.station);
    params.text(record.camera);
    params.integer(row.target);
    params.text(start);
    params.integer(found ? 1 : 0);
    params.integer(found ? 0 : 1);
    params.number(found ? row.offsetX : NO_VALUE);
    params.number(found ? row.offsetY : NO_VALUE);
    params.number(found ? std::sqrt(row.offsetX * row.offsetX + row.offsetY * row.offsetY)
                        : NO_VALUE);
    params.text(record.measuredAt);
    return true;
}

std::string firstLine(const char* message)
{
    std::string text = message ? message : "";
    const size_t end = text.find('\n');
    if (end != std::string::npos)
        text.resize(end);
    return text;
}

} // namespace

PgStore::PgStore(std::string conninfo)
    : m_conninfo(std::move(conninfo)), m_masked(maskPassword(m_conninfo))
{
}

PgStore::~PgStore()
{
    close();
}

bool PgStore::fail(const char* what, const std::string& detail)
{
    m_error = std::string(what) + ": " +
              (detail.empty() ? firstLine(m_conn ? PQerrorMessage(m_conn) : "") : detail);
    // A server that stays down fails the same way every retry: logged once.
    if (m_error != m_lastLogged) {
        LOGF(LOG_ERR, "history server %s: %s\n", m_masked.c_str(), m_error.c_str());
        m_lastLogged = m_error;
    }
    return false;
}

bool PgStore::succeeded(PGresult* raw)
{
    Result result(raw);
    if (result.ok())
        return true;
    const char* state = PQresultErrorField(raw, PG_DIAG_SQLSTATE);
    m_sqlState = state ? state : "";
    return false;
}

bool PgStore::exec(const char* sql)
{
    if (m_abandoned)
        return false;
    return succeeded(PQexec(m_conn, sql));
}

void PgStore::abandon()
{
    m_abandoned = true;
    // Under the lock: the owner's close() frees the handle. PQcancel only sends the request.
    std::lock_guard hold(m_cancelLock);
    if (m_cancel) {
        char error[256];
        PQcancel(m_cancel, error, sizeof error);
    }
}

// Without blocking in libpq, so that abandon() ends a wait on a server that does not answer.
bool PgStore::connect()
{
    // The connection string's own settings win over these defaults (expanded after them).
    const std::string connectTimeout = std::to_string(CONNECT_TIMEOUT_S);
    const std::string options = "-c statement_timeout=" + std::to_string(STATEMENT_TIMEOUT_MS);
    const char* keywords[] = {"connect_timeout", "options", "application_name", "dbname", nullptr};
    const char* values[] = {connectTimeout.c_str(), options.c_str(), "torvex-client",
                            m_conninfo.c_str(), nullptr};
    m_conn = PQconnectStartParams(keywords, values, 1);
    if (!m_conn || PQstatus(m_conn) == CONNECTION_BAD)
        return fail("cannot connect");
    // libpq leaves the time-out of this form to its caller.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(CONNECT_TIMEOUT_S);
    PostgresPollingStatusType progress = PGRES_POLLING_WRITING;
    while (progress != PGRES_POLLING_OK) {
        if (progress == PGRES_POLLING_FAILED)
            return fail("cannot connect");
        if (m_abandoned) {
            m_error = "cannot connect: stopped";
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return fail("cannot connect",
                        "no answer in " + std::to_string(CONNECT_TIMEOUT_S) + " s");
        const short wanted = progress == PGRES_POLLING_READING ? POLLIN : POLLOUT;
        pollfd connection{PQsocket(m_conn), wanted, 0};
        const int ready = poll(&connection, 1, CONNECT_POLL_MS);
        if (ready < 0 && errno != EINTR)
            return fail("cannot connect");
        if (ready > 0)
            progress = PQconnectPoll(m_conn);
    }
    std::lock_guard hold(m_cancelLock);
    m_cancel = PQgetCancel(m_conn);
    return true;
}

bool PgStore::open()
{
    close();
    if (!connect()) {
        close();
        return false;
    }
    // "already exists, skipping" and the like are not for the operator's console.
    PQsetNoticeProcessor(
        m_conn, [](void*, const char*) {}, nullptr);
    if (!migrate()) {
        close();
        return false;
    }
    const std::string measurement = insertStatement(SqlDialect::Postgres, "measurements",
                                                    MEASUREMENT_COLUMNS, MEASUREMENT_COLUMN_COUNT);
    const std::string image =
        insertStatement(SqlDialect::Postgres, "images", IMAGE_COLUMNS, IMAGE_COLUMN_COUNT);
    Result m(PQprepare(m_conn, "insert_measurement", measurement.c_str(), 0, nullptr));
    Result i(PQprepare(m_conn, "insert_image", image.c_str(), 0, nullptr));
    Result a(
        PQprepare(m_conn, "upsert_alarm", alarmUpsert(SqlDialect::Postgres).c_str(), 0, nullptr));
    Result l(
        PQprepare(m_conn, "upsert_limit", limitUpsert(SqlDialect::Postgres).c_str(), 0, nullptr));
    Result rm(PQprepare(m_conn, "upsert_rollup_minute",
                        rollupUpsert(SqlDialect::Postgres, RollupPeriod::Minute).c_str(), 0,
                        nullptr));
    Result rh(PQprepare(m_conn, "upsert_rollup_hour",
                        rollupUpsert(SqlDialect::Postgres, RollupPeriod::Hour).c_str(), 0,
                        nullptr));
    if (!m.ok() || !i.ok() || !a.ok() || !l.ok() || !rm.ok() || !rh.ok()) {
        fail("cannot prepare");
        close();
        return false;
    }
    m_error.clear();
    m_lastLogged.clear();
    return true;
}

bool PgStore::migrate()
{
    bool ok = exec("BEGIN") && exec(MIGRATION_LOCK) &&
              exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
    int version = 0;
    if (ok) {
        Result read(PQexec(m_conn, "SELECT coalesce(max(version), 0) FROM schema_version"));
        ok = read.ok() && PQntuples(read.get()) == 1;
        if (ok)
            version = std::atoi(PQgetvalue(read.get(), 0, 0));
    }
    if (ok && version > HISTORY_SCHEMA_VERSION) {
        exec("ROLLBACK");
        m_error = "schema version " + std::to_string(version) + " is newer than this client's " +
                  std::to_string(HISTORY_SCHEMA_VERSION);
        LOGF(LOG_ERR, "history server %s: %s\n", m_masked.c_str(), m_error.c_str());
        return false;
    }
    for (int step = version + 1; ok && step <= HISTORY_SCHEMA_VERSION; ++step) {
        for (const std::string& statement : schemaStep(SqlDialect::Postgres, step))
            ok = ok && exec(statement.c_str());
        const std::string mark = "DELETE FROM schema_version; INSERT INTO schema_version "
                                 "(version) VALUES (" +
                                 std::to_string(step) + ")";
        ok = ok && exec(mark.c_str());
    }
    if (!ok || !exec("COMMIT")) {
        fail("cannot create the tables");
        exec("ROLLBACK");
        return false;
    }
    return true;
}

void PgStore::close()
{
    {
        std::lock_guard hold(m_cancelLock);
        PQfreeCancel(m_cancel);
        m_cancel = nullptr;
    }
    if (m_conn)
        PQfinish(m_conn);
    m_conn = nullptr;
}

bool PgStore::store(const HistoryBatch& batch)
{
    m_refusedData = false;
    m_sqlState.clear();
    if (!m_conn || m_abandoned) {
        m_error = m_conn ? "stopped" : "not connected";
        return false;
    }
    if (!exec("BEGIN")) {
        fail("cannot begin");
        // The server went away since the last batch: connect again on the next turn.
        if (PQstatus(m_conn) != CONNECTION_OK)
            close();
        return false;
    }
    Params params;
    bool ok = true;
    // Each row is one execution of its prepared statement, inside the one transaction.
    auto put = [&](const char* statement, int columns, const auto&... row) {
        if (m_abandoned)
            return false;
        params.clear();
        putColumns(params, row...);
        return succeeded(PQexecPrepared(m_conn, statement, columns, params.pointers().data(),
                                        nullptr, nullptr, 0));
    };
    // The server keeps its rollups from the rows it inserts, in the same transaction, as the
    // journal does: a row it already has (a resent batch) adds nothing.
    auto putMeasurement = [&](const MeasurementRecord& record, const TargetMeasurement& row) {
        if (m_abandoned)
            return false;
        params.clear();
        putColumns(params, record, row);
        Result inserted(PQexecPrepared(m_conn, "insert_measurement", MEASUREMENT_COLUMN_COUNT,
                                       params.pointers().data(), nullptr, nullptr, 0));
        if (!inserted.ok())
            return succeeded(inserted.release());
        if (std::string_view(PQcmdTuples(inserted.get())) != "1")
            return true;
        for (const auto& [period, statement] :
             {std::pair{RollupPeriod::Minute, "upsert_rollup_minute"},
              std::pair{RollupPeriod::Hour, "upsert_rollup_hour"}}) {
            params.clear();
            if (!putRollupParams(params, record, row, period))
                return true; // no measured time: no interval
            if (!succeeded(PQexecPrepared(m_conn, statement, ROLLUP_PARAM_COUNT,
                                          params.pointers().data(), nullptr, nullptr, 0)))
                return false;
        }
        return true;
    };
    for (const MeasurementRecord& record : batch.measurements) {
        for (size_t k = 0; ok && k < record.targets.size(); ++k)
            ok = putMeasurement(record, record.targets[k]);
        if (!ok)
            break;
    }
    for (size_t k = 0; ok && k < batch.images.size(); ++k)
        ok = put("insert_image", IMAGE_COLUMN_COUNT, batch.images[k]);
    for (size_t k = 0; ok && k < batch.alarms.size(); ++k)
        ok = put("upsert_alarm", ALARM_COLUMN_COUNT, batch.alarms[k]);
    for (size_t k = 0; ok && k < batch.limits.size(); ++k)
        ok = put("upsert_limit", LIMIT_COLUMN_COUNT, batch.limits[k]);
    if (!ok || !exec("COMMIT")) {
        m_refusedData = isDataRefusal(m_sqlState);
        if (m_refusedData)
            m_error = "refused: " + firstLine(PQerrorMessage(m_conn));
        else if (m_abandoned)
            m_error = "stopped";
        else
            fail("cannot store");
        // A broken or abandoned connection is dropped; the replicator connects again on its
        // next turn.
        if (PQstatus(m_conn) != CONNECTION_OK || m_abandoned)
            close();
        else
            exec("ROLLBACK");
        return false;
    }
    m_error.clear();
    return true;
}
