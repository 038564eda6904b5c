#pragma once

// The one storage interface of the history. Two back ends: the station's SQLite journal
// (SqliteJournal) and a PostgreSQL server that many stations feed (PgStore). Both hold the
// same schema and both skip a row whose unique key they already have.

#include <string>

#include "history/HistoryRows.h"

class HistoryStore {
public:
    virtual ~HistoryStore() = default;

    // Opens the database and creates or migrates its schema. False: logged once, the store is
    // left closed.
    virtual bool open() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Commits every row of the batch in one transaction; rows already stored are skipped.
    // False: logged once, nothing of the batch is stored.
    virtual bool store(const HistoryBatch& batch) = 0;
    // The last failure as one line for the operator (empty when the last call succeeded).
    virtual std::string lastError() const = 0;
    // Whether the last failure may pass by itself (the database busy or locked by another
    // connection, the disk full, an I/O error, the file read-only for a while): the caller then
    // tries the same batch again later instead of giving its rows up.
    virtual bool failureIsPassing() const { return false; }
};
