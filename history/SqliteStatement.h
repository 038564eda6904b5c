#pragma once

// A prepared SQLite statement that is finalized with its scope. A statement that did not
// prepare is null (false); sqlite3_errmsg of its connection says why.

#include <initializer_list>
#include <string>

#include <sqlite3.h>

class SqliteStatement final {
public:
    SqliteStatement(sqlite3* db, const char* sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
            sqlite3_finalize(m_stmt);
            m_stmt = nullptr;
        }
    }
    ~SqliteStatement() { sqlite3_finalize(m_stmt); }
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    sqlite3_stmt* get() const { return m_stmt; }
    explicit operator bool() const { return m_stmt != nullptr; }

    // Resets the statement and binds the texts to ?1, ?2, ...
    void start(std::initializer_list<const std::string*> texts)
    {
        sqlite3_reset(m_stmt);
        int index = 0;
        for (const std::string* text : texts)
            sqlite3_bind_text(m_stmt, ++index, text->data(), static_cast<int>(text->size()),
                              SQLITE_TRANSIENT);
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
};
