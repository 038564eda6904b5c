#include "history/Replicator.h"

#include "history/ConnInfo.h"
#include "history/PgStore.h"
#include "history/SqliteJournal.h"
#include "platform/NativeThread.h"
#include "runtime/HLog.h"

namespace {

constexpr SqliteJournal::Table TABLES[] = {
    SqliteJournal::Table::Measurements, SqliteJournal::Table::Images, SqliteJournal::Table::Alarms,
    SqliteJournal::Table::Limits};

} // namespace

Replicator::Replicator(std::string journalPath, std::string conninfo)
    : m_journalPath(std::move(journalPath)), m_conninfo(std::move(conninfo)),
      m_masked(maskPassword(m_conninfo)), m_server(serverIdentity(m_conninfo))
{
}

Replicator::~Replicator()
{
    stop();
}

void Replicator::start()
{
    if (m_thread.joinable())
        return;
    {
        std::lock_guard hold(m_mutex);
        m_stopping = false;
    }
    m_thread = std::thread([this] { run(); });
}

void Replicator::stop()
{
    {
        std::lock_guard hold(m_mutex);
        m_stopping = true;
    }
    m_wakeSignal.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void Replicator::wake()
{
    {
        std::lock_guard hold(m_mutex);
        m_woken = true;
    }
    m_wakeSignal.notify_one();
}

Replicator::Status Replicator::status() const
{
    std::lock_guard hold(m_mutex);
    return m_status;
}

void Replicator::setStatus(State state, int64_t waiting, const std::string& error)
{
    std::lock_guard hold(m_mutex);
    m_status.state = state;
    m_status.waitingRows = waiting;
    m_status.error = error;
}

void Replicator::run()
{
    platform::setCurrentThreadName("replicator");
    SqliteJournal journal(m_journalPath);
    PgStore server(m_conninfo);
    bool journalOpen = journal.open();
    bool wasFailing = false;
    LOGF(LOG_MSG, "history replication to %s started\n", m_masked.c_str());
    const auto waitingRows = [&] {
        int64_t waiting = 0;
        for (SqliteJournal::Table table : TABLES)
            waiting += journal.countAfter(table, journal.sentMark(m_server, table));
        return waiting;
    };
    for (bool last = false; !last;) {
        {
            std::lock_guard hold(m_mutex);
            // One more turn after the stop: the writer's final commit goes out too, provided
            // the server is connected already (no connection wait at the end).
            last = m_stopping;
        }
        if (!journalOpen && !last)
            journalOpen = journal.open();
        int64_t waiting = 0;
        std::string error;
        if (!journalOpen) {
            error = "journal: " + journal.lastError();
        } else {
            waiting = waitingRows();
            if (waiting > 0 && !server.isOpen() && (last || !server.open()))
                error = last ? "not connected" : server.lastError();
        }
        if (journalOpen && error.empty() && waiting > 0) {
            setStatus(State::Sending, waiting, {});
            HistoryBatch batch;
            int batches = 0;
            for (SqliteJournal::Table table : TABLES) {
                while (error.empty() && !(last && batches++ >= LAST_TURN_BATCHES)) {
                    const int64_t mark = journal.sentMark(m_server, table);
                    int64_t lastId = mark;
                    if (!journal.readAfter(table, mark, BATCH_ROWS, batch, lastId))
                        error = "journal: " + journal.lastError();
                    else if (batch.empty())
                        break;
                    else if (!server.store(batch))
                        error = server.lastError();
                    else if (!journal.setSentMark(m_server, table, lastId))
                        error = "journal: " + journal.lastError();
                    else
                        setStatus(State::Sending, waiting -= static_cast<int64_t>(batch.rowCount()),
                                  {});
                }
            }
            waiting = waitingRows();
        }
        if (!error.empty()) {
            setStatus(State::Failing, waiting, error);
            wasFailing = true;
        } else {
            if (wasFailing)
                LOGF(LOG_MSG, "history replication to %s resumed\n", m_masked.c_str());
            wasFailing = false;
            setStatus(waiting > 0 ? State::Sending : State::UpToDate, waiting, {});
        }
        if (last)
            break;
        std::unique_lock hold(m_mutex);
        m_wakeSignal.wait_for(hold, std::chrono::milliseconds(RETRY_MS),
                              [this] { return m_stopping || m_woken; });
        m_woken = false;
    }
}
