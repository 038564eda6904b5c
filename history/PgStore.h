#pragma once

// The PostgreSQL back end: the server that many stations feed. The password comes from the
// connection string, ~/.pgpass or PGPASSWORD, as libpq finds it; every log line names the
// server with the password masked.

#include <atomic>
#include <mutex>
#include <string>

#include "history/HistoryStore.h"

struct pg_conn;
struct pg_cancel;
struct pg_result;

class PgStore final : public HistoryStore {
public:
    // A shared server is not held up by one station: no statement runs longer than this (a
    // lock another client holds, say), and a connection attempt gives up after the other.
    static constexpr int STATEMENT_TIMEOUT_MS = 30000;
    static constexpr int CONNECT_TIMEOUT_S = 10;

    explicit PgStore(std::string conninfo);
    ~PgStore() override;
    PgStore(const PgStore&) = delete;
    PgStore& operator=(const PgStore&) = delete;

    // Connects (at most CONNECT_TIMEOUT_S), then creates or migrates the schema.
    bool open() override;
    void close() override;
    bool isOpen() const override { return m_conn != nullptr; }
    // A batch the server refuses for its data is not logged here: the caller finds the row
    // and says what becomes of it.
    bool store(const HistoryBatch& batch) override;
    std::string lastError() const override { return m_error; }
    // The last store failed because the server refused a row's data (SQLSTATE class 22 or 23:
    // bad text, a constraint), not for the connection: sending the same rows fails again.
    bool lastRefusedData() const { return m_refusedData; }

    // Any thread: the connection attempt or statement in progress ends at once (cancelled on
    // the server), and so does every later one until allowAgain().
    void abandon();
    void allowAgain() { m_abandoned = false; }

    const std::string& maskedName() const { return m_masked; }

private:
    bool connect();
    bool exec(const char* sql);
    bool succeeded(pg_result* result);
    // Logged once while the same failure repeats; detail: libpq's message when empty.
    bool fail(const char* what, const std::string& detail = {});
    bool migrate();

    std::string m_conninfo;
    std::string m_masked;
    pg_conn* m_conn = nullptr;
    std::string m_error;
    std::string m_lastLogged;
    std::string m_sqlState; // of the last statement that failed
    bool m_refusedData = false;
    std::atomic<bool> m_abandoned{false};
    std::mutex m_cancelLock; // guards m_cancel, which abandon() uses from another thread
    pg_cancel* m_cancel = nullptr;
};
