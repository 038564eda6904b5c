#pragma once

// The writer thread of the history. The record thread hands over the parsed record itself (moved,
// not copied) to a queue bounded in rows and in bytes and returns at once; the writer makes the
// rows and commits what has gathered in one transaction per batch. A commit that fails for a
// passing reason (busy, locked, disk full, I/O error, read-only) is tried again with the same
// batch after a growing wait while the queue keeps filling; rows are dropped only when the queue
// is full (counted, logged once per overflow), it never blocks the caller.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <json/json.h>

#include "history/HistoryStore.h"

// A measurement record as the record thread hands it over.
struct PendingRecord {
    Json::Value record;
    std::string station;
    std::string camera;
    std::string receivedAt;
};

class HistoryWriter final {
public:
    static constexpr size_t DEFAULT_CAPACITY_ROWS = 65536;
    static constexpr size_t DEFAULT_CAPACITY_BYTES = size_t{256} << 20;
    // A batch this large is committed at once; smaller ones wait at most COMMIT_INTERVAL_MS.
    static constexpr size_t BATCH_ROWS = 4800;
    static constexpr int COMMIT_INTERVAL_MS = 100;
    // A failed commit is tried again after FIRST_RETRY_MS, the wait doubling up to MAX_RETRY_MS.
    static constexpr int FIRST_RETRY_MS = 100;
    static constexpr int MAX_RETRY_MS = 5000;
    // After stop() a failing commit is tried for this long before its rows count as lost.
    static constexpr int STOP_RETRY_MS = 5000;

    // store is used only on the writer thread; onCommitted (if set) runs there after each
    // successful commit.
    HistoryWriter(HistoryStore& store, size_t capacityRows = DEFAULT_CAPACITY_ROWS,
                  std::function<void()> onCommitted = {},
                  size_t capacityBytes = DEFAULT_CAPACITY_BYTES);
    ~HistoryWriter();
    HistoryWriter(const HistoryWriter&) = delete;
    HistoryWriter& operator=(const HistoryWriter&) = delete;

    // Before start(): a step of upkeep (retention) run on the writer thread between commits
    // while no commit is failing; it returns true when it has more to do at once.
    void setMaintenance(std::function<bool()> step, int periodMs);

    void start();
    // Commits everything still queued, then ends the thread. Appends after it are dropped.
    void stop();

    // Any thread. False when the queue had no room: the rows are dropped and counted.
    bool append(PendingRecord&& record);
    bool append(MeasurementRecord&& record);
    bool append(ImageEvent&& image);
    bool append(AlarmRow&& alarm);
    bool append(LimitRow&& limit);

    // Rows queued or being committed, and the memory they hold.
    size_t waitingRows() const { return m_waitingRows.load(); }
    size_t waitingBytes() const { return m_waitingBytes.load(); }
    uint64_t droppedRows() const { return m_droppedRows.load(); }
    uint64_t committedRows() const { return m_committedRows.load(); }
    // Rows lost because the database refused a commit.
    uint64_t failedRows() const { return m_failedRows.load(); }
    // Why the commit being retried fails; empty while commits succeed.
    std::string retryReason() const;

private:
    bool admit(size_t rows, size_t bytes);
    template <typename Row> bool appendRow(std::vector<Row> HistoryBatch::*rows, Row&& row);
    // One try at committing batch: true when it is done with (stored, or its rows given up).
    bool commit(const HistoryBatch& batch, bool giveUpOnFailure);
    void setRetryReason(std::string reason);
    void run();

    HistoryStore& m_store;
    const size_t m_capacityRows;
    const size_t m_capacityBytes;
    std::function<void()> m_onCommitted;
    std::function<bool()> m_maintenance;
    int m_maintenancePeriodMs = 0;

    // guards m_queue, m_pending, m_queuedRows, m_queuedBytes, m_stopping, m_overflowing
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    HistoryBatch m_queue;
    std::vector<PendingRecord> m_pending;
    size_t m_queuedRows = 0;
    size_t m_queuedBytes = 0;
    bool m_stopping = false;
    bool m_overflowing = false;

    mutable std::mutex m_reasonLock; // guards m_retryReason
    std::string m_retryReason;
    int m_failedTries = 0; // writer thread: tries of the batch being retried

    std::atomic<size_t> m_waitingRows{0};
    std::atomic<size_t> m_waitingBytes{0};
    std::atomic<uint64_t> m_droppedRows{0};
    std::atomic<uint64_t> m_committedRows{0};
    std::atomic<uint64_t> m_failedRows{0};
    std::thread m_thread;
};
