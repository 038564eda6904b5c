#pragma once

// The station's own history: one SQLite file (WAL mode) that the writer thread commits to,
// the replicator reads from and marks as sent, and the chart and the export read. Each thread
// opens its own SqliteJournal on the same file; SQLite serialises the writers.

#include <cstdint>
#include <string>
#include <vector>

#include "history/HistoryStore.h"

struct sqlite3;
struct sqlite3_stmt;

inline constexpr const char* HISTORY_FILE = "measurements.sqlite";

// One accepted sample as the chart keeps it, in millimetres, with its time.
struct StoredSample {
    std::string measuredAt;
    double x = 0, y = 0, bestX = 0, bestY = 0;
};

class SqliteJournal final : public HistoryStore {
public:
    enum class Table { Measurements, Images, Alarms, Limits };
    // What the last failure means for the file: None (no failure), Passing (busy, locked, full,
    // I/O error, read-only: try again later), Unusable (not a database, damaged, cannot be
    // opened: set it aside), Other (anything else, such as a newer schema).
    enum class Failure { None, Passing, Unusable, Other };

    explicit SqliteJournal(std::string path);
    ~SqliteJournal() override;
    SqliteJournal(const SqliteJournal&) = delete;
    SqliteJournal& operator=(const SqliteJournal&) = delete;

    bool open() override;
    void close() override;
    bool isOpen() const override { return m_db != nullptr; }
    bool store(const HistoryBatch& batch) override;
    std::string lastError() const override { return m_error; }
    bool failureIsPassing() const override { return m_failure == Failure::Passing; }
    Failure lastFailure() const { return m_failure; }

    const std::string& path() const { return m_path; }

    // Rollups (minute and hour) are kept with every stored measurement row. Off only for a
    // benchmark's baseline of the writer without them.
    void setRollups(bool kept) { m_rollups = kept; }
    // Empties the rollups and fills them again from the raw rows, in one transaction, with
    // progress in the log. False: logged once, the rollups are as they were.
    bool rebuildRollups();

    // Replication. The journal remembers per server and table the last row number the server
    // has; the rows after it are the ones still to send.
    int64_t sentMark(const std::string& server, Table table);
    bool setSentMark(const std::string& server, Table table, int64_t lastId);
    int64_t countAfter(Table table, int64_t id);
    // Rows the server refused, kept apart per server and table so that replication goes on
    // past them; the replicator offers them again at its next start.
    bool setAside(const std::string& server, Table table, int64_t id);
    bool clearSetAside(const std::string& server, Table table, int64_t id);
    bool setAsideRows(const std::string& server, Table table, std::vector<int64_t>& ids);
    // Up to limit rows after id, in row order, as a batch (one record per measurement row);
    // lastId gets the last row number read. False on a read error.
    bool readAfter(Table table, int64_t id, int limit, HistoryBatch& out, int64_t& lastId);

    // The chart's refill: the number of targets of the camera's latest stored record, and, per
    // target, up to perTarget of its newest accepted samples (found, both offsets within
    // limitMm), oldest first, from the newest 2 × perTarget records' rows. False on a read error.
    bool latestSamples(const std::string& camera, int perTarget, double limitMm, int& targetCount,
                       std::vector<std::vector<StoredSample>>& samples);

    // The limits of the camera's targets kept for this station, by target (rows for targets
    // the camera does not have now are included). False on a read error.
    bool loadLimits(const std::string& station, const std::string& camera,
                    std::vector<LimitRow>& out);

    // Retention: deletes up to maxRows of the oldest rows of table (Measurements or Images)
    // received before beforeUtc (UTC ISO 8601) with a row number up to throughId (what the
    // server has). The newest row is always kept, so a row number is never used twice. The
    // number of rows deleted, -1 on a failure.
    int deleteOlderRows(Table table, const std::string& beforeUtc, int64_t throughId, int maxRows);

private:
    bool exec(const char* sql);
    bool migrate();
    bool fillRollups();
    bool putRollups(const MeasurementRecord& record, const TargetMeasurement& row);
    bool fail(const char* what, bool log = true);
    sqlite3_stmt* prepare(const char* sql);

    std::string m_path;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_insertMeasurement = nullptr;
    sqlite3_stmt* m_insertImage = nullptr;
    sqlite3_stmt* m_upsertAlarm = nullptr;
    sqlite3_stmt* m_upsertLimit = nullptr;
    sqlite3_stmt* m_upsertRollup[2] = {nullptr, nullptr}; // minute, hour
    bool m_rollups = true;
    std::string m_error;
    Failure m_failure = Failure::None;
};
