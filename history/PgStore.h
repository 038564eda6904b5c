#pragma once

// The PostgreSQL back end: the server that many stations feed. The password comes from the
// connection string, ~/.pgpass or PGPASSWORD, as libpq finds it; every log line names the
// server with the password masked.

#include <string>

#include "history/HistoryStore.h"

struct pg_conn;

class PgStore final : public HistoryStore {
public:
    explicit PgStore(std::string conninfo);
    ~PgStore() override;
    PgStore(const PgStore&) = delete;
    PgStore& operator=(const PgStore&) = delete;

    // Connects (at most a few seconds), then creates or migrates the schema.
    bool open() override;
    void close() override;
    bool isOpen() const override { return m_conn != nullptr; }
    bool store(const HistoryBatch& batch) override;
    std::string lastError() const override { return m_error; }

    const std::string& maskedName() const { return m_masked; }

private:
    bool exec(const char* sql);
    bool fail(const char* what);
    bool migrate();

    std::string m_conninfo;
    std::string m_masked;
    pg_conn* m_conn = nullptr;
    std::string m_error;
    std::string m_lastLogged;
};
