#include "history/HistoryWriter.h"

#include "platform/NativeThread.h"
#include "runtime/HLog.h"

HistoryWriter::HistoryWriter(HistoryStore& store, size_t capacityRows,
                             std::function<void()> onCommitted)
    : m_store(store), m_capacityRows(capacityRows), m_onCommitted(std::move(onCommitted))
{
}

HistoryWriter::~HistoryWriter()
{
    stop();
}

void HistoryWriter::start()
{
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
    if (m_thread.joinable())
        m_thread.join();
}

// Called with m_mutex held. Logging under it is allowed: the logger's lock is innermost.
bool HistoryWriter::admit(size_t rows)
{
    // Rows being committed still hold their memory, so they count against the bound too.
    if (!m_stopping && m_waitingRows.load() + rows <= m_capacityRows) {
        m_overflowing = false;
        m_queuedRows += rows;
        m_waitingRows += rows;
        return true;
    }
    m_droppedRows += rows;
    if (!m_overflowing) {
        m_overflowing = true;
        LOGF(LOG_ERR, "history queue full (%zu rows): measurement rows dropped\n", m_capacityRows);
    }
    return false;
}

bool HistoryWriter::append(PendingRecord&& record)
{
    const Json::Value& json = record.record; // const: a look-up must not add the member
    const Json::Value& targets = json.isObject() ? json["targets"] : Json::Value::nullSingleton();
    const size_t rows = targets.isArray() ? targets.size() : 0;
    if (rows == 0)
        return true;
    bool wake;
    {
        std::lock_guard hold(m_mutex);
        if (!admit(rows))
            return false;
        m_pending.push_back(std::move(record));
        wake = m_queuedRows >= BATCH_ROWS;
    }
    if (wake)
        m_wake.notify_one();
    return true;
}

bool HistoryWriter::append(MeasurementRecord&& record)
{
    bool wake;
    {
        std::lock_guard hold(m_mutex);
        if (!admit(record.targets.size()))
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
    bool wake;
    {
        std::lock_guard hold(m_mutex);
        if (!admit(1))
            return false;
        m_queue.images.push_back(std::move(image));
        wake = m_queuedRows >= BATCH_ROWS;
    }
    if (wake)
        m_wake.notify_one();
    return true;
}

template <typename Row>
bool HistoryWriter::appendRow(std::vector<Row> HistoryBatch::*rows, Row&& row)
{
    bool wake;
    {
        std::lock_guard hold(m_mutex);
        if (!admit(1))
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

void HistoryWriter::run()
{
    platform::setCurrentThreadName("history writer");
    HistoryBatch batch;
    std::vector<PendingRecord> pending;
    for (;;) {
        bool last;
        {
            std::unique_lock hold(m_mutex);
            m_wake.wait_for(hold, std::chrono::milliseconds(COMMIT_INTERVAL_MS),
                            [this] { return m_stopping || m_queuedRows >= BATCH_ROWS; });
            last = m_stopping;
            batch.clear();
            std::swap(batch, m_queue);
            pending.clear();
            std::swap(pending, m_pending);
            m_queuedRows = 0;
        }
        for (PendingRecord& item : pending) {
            batch.measurements.emplace_back();
            MeasurementRecord& rows = batch.measurements.back();
            measurementFromRecord(item.record, item.station, item.camera, rows);
            rows.receivedAt = std::move(item.receivedAt);
        }
        pending.clear(); // the JSON is freed here, off the record thread
        if (!batch.empty()) {
            const size_t rows = batch.rowCount();
            if (m_store.store(batch)) {
                m_committedRows += rows;
                if (m_onCommitted)
                    m_onCommitted();
            } else {
                m_failedRows += rows;
            }
            m_waitingRows -= rows;
        }
        if (last)
            return;
    }
}
