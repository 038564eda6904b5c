/*
 * Takes rows from any thread into a queue bounded by row count and estimated bytes, and commits
 * them from one writer thread in batches. Each append estimates the row's memory, and admit counts
 * it twice under m_mutex: in the queued counters, which trigger a batch, and in the waiting
 * atomics, which bound memory until the commit is done. run swaps the queue out under the lock,
 * turns pending JSON records into measurement rows, and commits them. On a passing failure it
 * keeps the same batch and retries after a doubling wait while new rows gather. stop makes admit
 * refuse rows and run drain until the queue is empty.
 */
#include "history/HistoryWriter.h"

#include <algorithm>
#include <chrono>

#include "platform/NativeThread.h"
#include "runtime/HLog.h"

namespace {

using Clock = std::chrono::steady_clock;

// The bookkeeping of one map entry of a JSON object or array (tree node and key) beside the
// value itself: an estimate, close enough to bound the queue's memory.
constexpr size_t JSON_MEMBER_BYTES = 48;

// What a parsed record holds in memory, found by one walk over it. A record may carry a long
// text (up to megabytes), so counting rows alone would not bound the queue.
size_t jsonBytes(const Json::Value& value)
{
    // Every node counts sizeof(Json::Value); a string adds its text length, and an object or array
    // adds JSON_MEMBER_BYTES plus the key length per member, then recurses. For {"a":"xy"} that is
    // 2*sizeof(Json::Value) + 48 + 1 + 2.
    size_t bytes = sizeof(Json::Value);
    if (value.isString()) {
        const char* begin = nullptr;
        const char* end = nullptr;
        if (value.getString(&begin, &end))
            bytes += static_cast<size_t>(end - begin);
    } else if (value.isObject() || value.isArray()) {
        for (auto it = value.begin(), end = value.end(); it != end; ++it) {
            const char* nameEnd = nullptr;
            const char* name = it.memberName(&nameEnd);
            bytes += JSON_MEMBER_BYTES + (name ? static_cast<size_t>(nameEnd - name) : 0);
            bytes += jsonBytes(*it);
        }
    }
    return bytes;
}

template <typename... Texts> size_t textBytes(const Texts&... texts)
{
    // A fold over capacity() rather than size(), because the allocated buffer is what stays in
    // memory; an empty pack gives 0.
    return (texts.capacity() + ... + 0);
}

size_t bytesOf(const PendingRecord& record)
{
    return sizeof record + jsonBytes(record.record) +
           textBytes(record.station, record.camera, record.receivedAt);
}

size_t bytesOf(const MeasurementRecord& record)
{
    return sizeof record + record.targets.capacity() * sizeof(TargetMeasurement) +
           textBytes(record.station, record.camera, record.timeText, record.timeRaw,
                     record.measuredAt, record.receivedAt);
}

size_t bytesOf(const ImageEvent& image)
{
    return sizeof image + textBytes(image.station, image.camera, image.timeText, image.timeRaw,
                                    image.measuredAt, image.fileName, image.storedAt, image.reason);
}

size_t bytesOf(const AlarmRow& alarm)
{
    return sizeof alarm + textBytes(alarm.station, alarm.camera, alarm.raisedAt, alarm.clearedAt,
                                    alarm.acknowledgedAt, alarm.kind, alarm.axis, alarm.detail);
}

size_t bytesOf(const LimitRow& limit)
{
    return sizeof limit + textBytes(limit.station, limit.camera, limit.changedAt);
}

} // namespace

HistoryWriter::HistoryWriter(HistoryStore& store, size_t capacityRows,
                             std::function<void()> onCommitted, size_t capacityBytes)
    : m_store(store), m_capacityRows(capacityRows), m_capacityBytes(capacityBytes),
      m_onCommitted(std::move(onCommitted))
{
}

HistoryWriter::~HistoryWriter()
{
    stop();
}

void HistoryWriter::setMaintenance(std::function<bool()> step, int periodMs)
{
    m_maintenance = std::move(step);
    m_maintenancePeriodMs = periodMs;
}

void HistoryWriter::start()
{
    // A second start() while the thread runs does nothing; after stop() has joined, the thread is
    // no longer joinable, so start() can run the writer again with m_stopping cleared.
    if (m_thread.joinable())
        return;
    {
        std::lock_guard hold(m_mutex);
        m_stopping = false;
    }
    m_thread = std::thread([this] { run(); });
}

void HistoryWriter::stop()
{
    {
        std::lock_guard hold(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    // The join waits for run to drain the queue, which with a failing store can take up to
    // STOP_RETRY_MS plus the last wait.
    if (m_thread.joinable())
        m_thread.join();
}

std::string HistoryWriter::retryReason() const
{
    std::lock_guard hold(m_reasonLock);
    return m_retryReason;
}

void HistoryWriter::setRetryReason(std::string reason)
{
    std::lock_guard hold(m_reasonLock);
    m_retryReason = std::move(reason);
}

// Called with m_mutex held. Logging under it is allowed: the logger's lock is innermost.
bool HistoryWriter::admit(size_t rows, size_t bytes)
{
    // Rows being committed (or retried) still hold their memory, so they count against the
    // bounds too.
    if (!m_stopping && m_waitingRows.load() + rows <= m_capacityRows &&
        m_waitingBytes.load() + bytes <= m_capacityBytes) {
        // The flag is cleared by the first admitted row, so each new run of refusals logs once
        // more.
        m_overflowing = false;
        m_queuedRows += rows;
        m_queuedBytes += bytes;
        m_waitingRows += rows;
        m_waitingBytes += bytes;
        return true;
    }
    m_droppedRows += rows;
    if (!m_overflowing) {
        m_overflowing = true;
        LOGF(LOG_ERR, "history queue full (%zu rows or %zu MiB): measurement rows dropped\n",
             m_capacityRows, m_capacityBytes >> 20);
    }
    return false;
}

bool HistoryWriter::append(PendingRecord&& record)
{
    const Json::Value& json = record.record; // const: a look-up must not add the member
    const Json::Value& targets = json.isObject() ? json["targets"] : Json::Value::nullSingleton();
    // A record with no targets array adds no rows and is neither queued nor counted as dropped.
    const size_t rows = targets.isArray() ? targets.size() : 0;
    if (rows == 0)
        return true;
    const size_t bytes = bytesOf(record);
    bool wake;
    {
        std::lock_guard hold(m_mutex);
        if (!admit(rows, bytes))
            return false;
        m_pending.push_back(std::move(record));
        // Only a full batch wakes the writer early; smaller amounts are collected on its
        // COMMIT_INTERVAL_MS timeout.
        wake = m_queuedRows >= BATCH_ROWS;
    }
    if (wake)
        m_wake.notify_one();
    return true;
}

bool HistoryWriter::append(MeasurementRecord&& record)
{
    const size_t bytes = bytesOf(record);
    bool wake;
    {
        std::lock_guard hold(m_mutex);
        if (!admit(record.targets.size(), bytes))
            return false;
        m_queue.measurements.push_back(std::move(record));
        wake = m_queuedRows >= BATCH_ROWS;
    }
    if (wake)
        m_wake.notify_one();
    return true;
}

bool HistoryWriter::append(ImageEvent&& image)
{
    return appendRow(&HistoryBatch::images, std::move(image));
}

template <typename Row>
bool HistoryWriter::appendRow(std::vector<Row> HistoryBatch::*rows, Row&& row)
{
    const size_t bytes = bytesOf(row);
    bool wake;
    {
        std::lock_guard hold(m_mutex);
        if (!admit(1, bytes))
            return false;
        (m_queue.*rows).push_back(std::move(row));
        wake = m_queuedRows >= BATCH_ROWS;
    }
    if (wake)
        m_wake.notify_one();
    return true;
}

bool HistoryWriter::append(AlarmRow&& alarm)
{
    return appendRow(&HistoryBatch::alarms, std::move(alarm));
}

bool HistoryWriter::append(LimitRow&& limit)
{
    return appendRow(&HistoryBatch::limits, std::move(limit));
}

bool HistoryWriter::commit(const HistoryBatch& batch, bool giveUpOnFailure)
{
    const size_t rows = batch.rowCount();
    // A journal that could not be opened at start (busy, read-only) is opened here once it can.
    const bool stored = (m_store.isOpen() || m_store.open()) && m_store.store(batch);
    if (stored) {
        if (m_failedTries > 0) {
            LOGF(LOG_MSG, "history commit succeeded after %d failed tries: %zu rows stored\n",
                 m_failedTries, rows);
            setRetryReason({});
        }
        m_failedTries = 0;
        m_committedRows += rows;
        if (m_onCommitted)
            m_onCommitted();
        return true;
    }
    const std::string reason = m_store.lastError();
    // Returning false makes run keep the batch; m_failedTries keeps the warning to the first
    // failure of that batch.
    if (m_store.failureIsPassing() && !giveUpOnFailure) {
        if (m_failedTries++ == 0)
            LOGF(LOG_WRN, "history commit failed (%s): %zu rows kept, trying again\n",
                 reason.c_str(), rows);
        setRetryReason(reason.empty() ? "commit failed" : reason);
        return false;
    }
    m_failedRows += rows;
    LOGF(LOG_ERR, "history commit failed (%s): %zu rows lost\n", reason.c_str(), rows);
    m_failedTries = 0;
    setRetryReason({});
    // True here means the batch is finished with: its rows are counted in m_failedRows, and the
    // caller still releases their waiting counts.
    return true;
}

void HistoryWriter::run()
{
    platform::setCurrentThreadName("history writer");
    HistoryBatch batch;
    size_t batchBytes = 0;
    std::vector<PendingRecord> pending;
    int retryMs = 0; // the wait before the held batch is tried again; 0: none held
    Clock::time_point stopSeen{};
    Clock::time_point nextMaintenance = Clock::now();
    for (;;) {
        bool last;
        {
            std::unique_lock hold(m_mutex);
            // stop() cuts a retry's wait short, and the tries at the end come closer together.
            if (retryMs > 0)
                m_wake.wait_for(
                    hold, std::chrono::milliseconds(m_stopping ? std::min(retryMs, 250) : retryMs));
            else
                m_wake.wait_for(hold, std::chrono::milliseconds(COMMIT_INTERVAL_MS),
                                [this] { return m_stopping || m_queuedRows >= BATCH_ROWS; });
            last = m_stopping;
            // While a batch is held for retry the queue is left alone, so every retry sends
            // exactly the same rows and batchBytes still matches them.
            if (retryMs == 0) {
                batch.clear();
                std::swap(batch, m_queue);
                pending.clear();
                std::swap(pending, m_pending);
                // m_queuedBytes includes the pending records' JSON estimate, which is what must
                // come off m_waitingBytes once the batch is done.
                batchBytes = m_queuedBytes;
                m_queuedRows = 0;
                m_queuedBytes = 0;
            }
        }
        if (last && stopSeen == Clock::time_point{})
            stopSeen = Clock::now();
        // Records are converted outside the lock, and only once, because pending is emptied before
        // any retry.
        for (PendingRecord& item : pending) {
            batch.measurements.emplace_back();
            MeasurementRecord& rows = batch.measurements.back();
            measurementFromRecord(item.record, item.station, item.camera, rows);
            rows.receivedAt = std::move(item.receivedAt);
        }
        pending.clear(); // the JSON is freed here, off the record thread
        if (!batch.empty()) {
            // For example, after stop is first seen at time t, a commit that keeps failing is
            // retried about every 250 ms until t + 5000 ms, when its rows are given up.
            const bool giveUp =
                last && Clock::now() - stopSeen >= std::chrono::milliseconds(STOP_RETRY_MS);
            if (commit(batch, giveUp)) {
                m_waitingRows -= batch.rowCount();
                m_waitingBytes -= batchBytes;
                batch.clear();
                retryMs = 0;
            } else {
                // The waits run 100, 200, 400, 800, 1600, 3200, then 5000 ms from there on.
                retryMs = retryMs == 0 ? FIRST_RETRY_MS : std::min(retryMs * 2, MAX_RETRY_MS);
            }
        }
        if (retryMs > 0)
            continue;
        if (last) {
            std::lock_guard hold(m_mutex);
            // Nothing left: the thread ends. Otherwise the next wait returns at once because
            // m_stopping is set.
            if (m_queuedRows == 0)
                return;
            continue; // rows queued while a failed batch was retried
        }
        // Upkeep runs only between successful passes and never after stop; true schedules the next
        // step for the following pass.
        if (m_maintenance && Clock::now() >= nextMaintenance) {
            const bool more = m_maintenance();
            nextMaintenance =
                Clock::now() + std::chrono::milliseconds(more ? 0 : m_maintenancePeriodMs);
        }
    }
}
