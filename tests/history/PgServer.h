#pragma once

// A real PostgreSQL server for the tests: initdb into a scratch folder and pg_ctl start as an
// unprivileged user (the server refuses root), listening on a Unix socket in that folder only.
// Stopped and removed with the object.

#include <string>
#include <vector>

#include "support/ScratchDir.h"

class PgServer final {
public:
    PgServer();
    ~PgServer();
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    // Empty when the binaries exist; otherwise why the tests are skipped.
    static std::string missingBinaries();

    // initdb and start; false with a message in error().
    bool create();
    bool start();
    bool stop();

    // The libpq URI of the test database, with a password when given (the server trusts any).
    std::string uri(const std::string& password = {}) const;
    const std::string& error() const { return m_error; }

    // The first column of the first row of sql (-1 on failure).
    long long queryInt(const std::string& sql) const;

private:
    bool run(const std::string& program, const std::vector<std::string>& arguments);

    testsupport::ScratchDir m_folder{"torvex-pg"};
    std::string m_error;
    bool m_running = false;
};
