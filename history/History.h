#pragma once

// The measurement history of this station as the rest of the client sees it: started once at
// program start, fed by the record handler, stopped (queue drained) at the end. A journal file
// that is not a database (or cannot be opened) is set aside under a new name and a fresh one
// started; without any usable journal the client runs on without history and the status says
// why.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <json/json.h>

#include "history/HistoryRows.h"

class HistoryWriter;
class Replicator;
class SqliteJournal;

struct HistoryOptions {
    std::string journalPath; // the SQLite file
    std::string station;     // empty: this machine's host name
    std::string database;    // PostgreSQL connection string; empty: no replication
    size_t queueRows = 65536;
    size_t queueBytes = size_t{256} << 20;
    // Measurement and image rows older than this many days are deleted once the server has them
    // (at once without one); 0 keeps everything.
    int keepDays = 0;
};

// A snapshot for the status bar, taken on any thread.
struct HistoryStatus {
    bool available = false;    // the journal is open and rows are being kept
    std::string databaseError; // why it is not (empty when available)
    size_t rowsWaiting = 0;    // queued for the journal
    uint64_t droppedRows = 0;  // lost to a full queue or a refused commit
    std::string commitRetry;   // why the commit being retried fails; empty while commits succeed
    std::string setAside;      // the unusable journal set aside at start and why; empty: none
    bool replicating = false;  // a server is configured
    bool replicationUpToDate = false;
    int64_t rowsToSend = 0;   // in the journal, not yet on the server
    int64_t rowsSetAside = 0; // refused by the server, offered again at the next start
    std::string replicationError;
};

// One short line for the status bar: "历史: ..." with the state of journal and server (the
// server's error text itself is not part of it).
std::string historyStatusText(const HistoryStatus& status);

class History final {
public:
    explicit History(HistoryOptions options);
    ~History();
    History(const History&) = delete;
    History& operator=(const History&) = delete;

    // Opens the journal and starts the writer (and the replicator for a server). False when the
    // journal cannot be used: logged, status set, the client goes on without history.
    bool start();
    // Commits what is queued and stops both threads.
    void stop();

    // Record thread: a measurement record ("trgsrc" 14) of camera; pass it with std::move and
    // the hand-over costs no copy (its rows are made on the writer thread).
    void addRecord(Json::Value record, const std::string& camera);
    // Record thread: the outcome of one image of a record.
    void addImage(const Json::Value& record, const std::string& camera, int32_t trgsrc,
                  const std::string& fileName, uint64_t bytes, ImageOutcome outcome,
                  const std::string& reason);

    // Any thread: an alarm as it is after a change, and a target's limits as the operator set
    // them (station filled in here). Queued like the measurements, never waited for.
    void addAlarm(AlarmRow alarm);
    void addLimit(LimitRow limit);
    // Read on the calling thread from a connection of its own (a short read of a small table).
    bool loadLimits(const std::string& camera, std::vector<LimitRow>& out) const;

    HistoryStatus status() const;
    const std::string& station() const { return m_station; }
    const std::string& journalPath() const { return m_options.journalPath; }

private:
    // Renames the unusable journal (and its WAL and shared-memory files) aside; true when done.
    bool setJournalAside(const std::string& reason);
    // The writer thread's retention step: true when it has more to delete at once.
    bool deleteExpiredRows();

    HistoryOptions m_options;
    std::string m_station;
    std::unique_ptr<SqliteJournal> m_journal; // the writer's connection
    std::unique_ptr<Replicator> m_replicator;
    std::unique_ptr<HistoryWriter> m_writer;
    std::atomic<bool> m_available{false};
    mutable std::mutex m_errorLock;
    std::string m_openError;    // guarded by m_errorLock
    std::string m_setAside;     // written by start() only
    uint64_t m_expiredRows = 0; // writer thread: deleted in the current retention pass
};

// This machine's host name ("station" when it has none).
std::string hostStation();

// The history the record handler feeds; null while there is none. Set before the record
// thread starts and cleared after it stopped.
extern std::atomic<History*> g_history;
