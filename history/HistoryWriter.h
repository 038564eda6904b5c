#pragma once

// The writer thread of the history. The record thread hands over the parsed record itself (moved,
// not copied) to a bounded queue and returns at once; the writer makes the rows and commits what
// has gathered in one transaction per batch. A full queue drops the new rows (counted, logged
// once per overflow), it never blocks the caller.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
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
    // A batch this large is committed at once; smaller ones wait at most COMMIT_INTERVAL_MS.
    static constexpr size_t BATCH_ROWS = 4800;
    static constexpr int COMMIT_INTERVAL_MS = 100;

    // store is used only on the writer thread; onCommitted (if set) runs there after each
    // successful commit.
    HistoryWriter(HistoryStore& store, size_t capacityRows = DEFAULT_CAPACITY_ROWS,
                  std::function<void()> onCommitted = {});
    ~HistoryWriter();
    HistoryWriter(const HistoryWriter&) = delete;
    HistoryWriter& operator=(const HistoryWriter&) = delete;

    void start();
    // Commits everything still queued, then ends the thread. Appends after it are dropped.
    void stop();

    // Any thread. False when the queue had no room: the rows are dropped and counted.
    bool append(PendingRecord&& record);
    bool append(MeasurementRecord&& record);
    bool append(ImageEvent&& image);
    bool append(AlarmRow&& alarm);
    bool append(LimitRow&& limit);

    // Rows queued or being committed.
    size_t waitingRows() const { return m_waitingRows.load(); }
    uint64_t droppedRows() const { return m_droppedRows.load(); }
    uint64_t committedRows() const { return m_committedRows.load(); }
    // Rows lost because the database refused a commit.
    uint64_t failedRows() const { return m_failedRows.load(); }

private:
    bool admit(size_t rows);
    template <typename Row> bool appendRow(std::vector<Row> HistoryBatch::*rows, Row&& row);
    void run();

    HistoryStore& m_store;
    const size_t m_capacityRows;
    std::function<void()> m_onCommitted;

    mutable std::mutex m_mutex; // guards m_queue, m_queuedRows, m_stopping, m_overflowing
    std::condition_variable m_wake;
    HistoryBatch m_queue;
    std::vector<PendingRecord> m_pending;
    size_t m_queuedRows = 0;
    bool m_stopping = false;
    bool m_overflowing = false;

    std::atomic<size_t> m_waitingRows{0};
    std::atomic<uint64_t> m_droppedRows{0};
    std::atomic<uint64_t> m_committedRows{0};
    std::atomic<uint64_t> m_failedRows{0};
    std::thread m_thread;
};
