/*
 * Runs one background thread that copies journal rows to a PostgreSQL server in batches, table by
 * table. Each table is read after a per-server sent mark kept in the journal. A turn first offers
 * rows set aside in earlier runs, then sends each table in TABLES order. A batch the server
 * refuses for its data is resent one row at a time, so only the offending rows are set aside and
 * the mark moves past them. Failures back off by doubling; wake() can bring a turn forward, but no
 * sooner than MIN_TURN_MS after the last one began. stop() asks for one last turn on an existing
 * connection and cancels it after LAST_TURN_MS. m_mutex guards the flags and status shared with
 * callers.
 */
#include "history/Replicator.h"

#include <algorithm>

#include "history/ConnInfo.h"
#include "platform/NativeThread.h"
#include "runtime/HLog.h"

namespace {

using Table = SqliteJournal::Table;

// The order turn sends tables in and waitingRows sums them.
constexpr Table TABLES[] = {Table::Measurements, Table::Images, Table::Alarms, Table::Limits};

// How often a stop that has given up on the last turn repeats its cancel, in case the thread
// had not yet sent the statement it waits for.
constexpr int CANCEL_REPEAT_MS = 100;

const char* tableName(Table table)
{
    switch (table) {
    case Table::Measurements:
        return "measurements";
    case Table::Images:
        return "images";
    case Table::Alarms:
        return "alarms";
    case Table::Limits:
        return "alarm_limits";
    }
    // Reached only for a value outside the four listed.
    return "";
}

} // namespace

Replicator::Replicator(std::string journalPath, std::string conninfo)
    : m_journalPath(std::move(journalPath)), m_conninfo(std::move(conninfo)),
      m_masked(maskPassword(m_conninfo)), m_server(serverIdentity(m_conninfo)), m_store(m_conninfo)
{
}

Replicator::~Replicator()
{
    stop();
}

void Replicator::start()
{
    // Starting again while the thread runs does nothing. After stop() has joined the thread, it is
    // no longer joinable.
    if (m_thread.joinable())
        return;
    {
        std::lock_guard hold(m_mutex);
        m_stopping = false;
        m_finished = false;
    }
    // Undoes the abandon a previous stop may have made; otherwise every statement would fail at
    // once.
    m_store.allowAgain();
    // Rows set aside by the journal's earlier runs are offered again at every start.
    m_earlierLoaded = false;
    m_earlierSetAside.clear();
    m_thread = std::thread([this] { run(); });
}

void Replicator::stop()
{
    {
        std::lock_guard hold(m_mutex);
        // The flag is set under the mutex before the notify, so waitForTurn cannot miss it between
        // its check and its wait.
        m_stopping = true;
    }
    m_wakeSignal.notify_one();
    // Without a running thread only the flag is set, and start() clears it again.
    if (!m_thread.joinable())
        return;
    std::unique_lock hold(m_mutex);
    // Waits up to LAST_TURN_MS for run to finish. After that, the cancel is repeated every
    // CANCEL_REPEAT_MS until run sets m_finished.
    if (!m_finishedSignal.wait_for(hold, std::chrono::milliseconds(LAST_TURN_MS),
                                   [this] { return m_finished; })) {
        LOGF(LOG_WRN,
             "history replication to %s: the last turn is cancelled, the rows not sent "
             "go at the next start\n",
             m_masked.c_str());
        while (!m_finished) {
            // The mutex is released while abandon sends its cancel over the network, so the thread
            // can still update its status and finish.
            hold.unlock();
            m_store.abandon();
            hold.lock();
            m_finishedSignal.wait_for(hold, std::chrono::milliseconds(CANCEL_REPEAT_MS),
                                      [this] { return m_finished; });
        }
    }
    hold.unlock();
    m_thread.join();
}

void Replicator::wake()
{
    {
        std::lock_guard hold(m_mutex);
        // The flag outlives the notify, so a wake that arrives before waitForTurn waits is still
        // seen.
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
    // Only the replicator thread changes m_setAsideRows; the status takes a copy.
    m_status.setAsideRows = m_setAsideRows;
    m_status.error = error;
}

int64_t Replicator::waitingRows(SqliteJournal& journal)
{
    int64_t waiting = 0;
    for (Table table : TABLES)
        waiting += journal.countAfter(table, journal.sentMark(m_server, table));
    return waiting;
}

bool Replicator::setAside(SqliteJournal& journal, Table table, int64_t id)
{
    if (!journal.setAside(m_server, table, id))
        return false;
    ++m_setAsideRows;
    LOGF(LOG_ERR, "history server %s: %s row %lld set aside, the server refuses it (%s)\n",
         m_masked.c_str(), tableName(table), static_cast<long long>(id),
         m_store.lastError().c_str());
    return true;
}

std::string Replicator::offerSetAside(SqliteJournal& journal)
{
    HistoryBatch row;
    while (!m_earlierSetAside.empty()) {
        // Looked at without popping. An error return below leaves the row at the back, to be
        // offered again on the next turn.
        const auto [table, id] = m_earlierSetAside.back();
        int64_t readId = 0;
        // Reads the first row numbered above id - 1. If row id no longer exists, that is a later
        // row, or none.
        if (!journal.readAfter(table, id - 1, 1, row, readId))
            return "journal: " + journal.lastError();
        // An alarm or limit row rewritten since has a new number and went with the others.
        const bool gone = row.empty() || readId != id;
        if (!gone && !m_store.store(row)) {
            // A connection failure, not a refusal, stops the offering here.
            if (!m_store.lastRefusedData())
                return m_store.lastError();
            LOGF(LOG_ERR, "history server %s: %s row %lld still refused, kept aside (%s)\n",
                 m_masked.c_str(), tableName(table), static_cast<long long>(id),
                 m_store.lastError().c_str());
        } else {
            if (!journal.clearSetAside(m_server, table, id))
                return "journal: " + journal.lastError();
            --m_setAsideRows;
            if (!gone)
                LOGF(LOG_MSG, "history server %s: %s row %lld, set aside before, is stored\n",
                     m_masked.c_str(), tableName(table), static_cast<long long>(id));
        }
        // A row that is still refused stays set aside in the journal but is not offered again
        // until the next start.
        m_earlierSetAside.pop_back();
    }
    return {};
}

std::string Replicator::sendOneByOne(SqliteJournal& journal, Table table, int64_t mark,
                                     int64_t lastId)
{
    HistoryBatch row;
    std::string error;
    int64_t done = mark;
    // Walks the range of the refused batch, mark exclusive to lastId inclusive, one row at a time.
    while (done < lastId) {
        int64_t id = done;
        if (!journal.readAfter(table, done, 1, row, id)) {
            error = "journal: " + journal.lastError();
            break;
        }
        // Rows past the batch are left for sendTable's next read.
        if (row.empty() || id > lastId)
            break;
        if (!m_store.store(row)) {
            if (!m_store.lastRefusedData()) {
                error = m_store.lastError();
                break;
            }
            // Set aside before the mark passes it, so that a crash in between sends it again.
            if (!setAside(journal, table, id)) {
                error = "journal: " + journal.lastError();
                break;
            }
        }
        // The position advances past both stored rows and set-aside rows.
        done = id;
    }
    // The mark is written once, even after an error, so rows already handled are not resent. For
    // mark 100 and lastId 150, if row 120 is set aside and the connection drops at 130, the mark
    // becomes 129 and the error is returned.
    if (done > mark && !journal.setSentMark(m_server, table, done) && error.empty())
        error = "journal: " + journal.lastError();
    return error;
}

std::string Replicator::sendTable(SqliteJournal& journal, Table table, bool last, int& batches,
                                  int64_t& waiting)
{
    HistoryBatch batch;
    // batches is shared by reference across every table of a turn, so on the last turn
    // LAST_TURN_BATCHES caps the whole turn. Other turns loop until a read comes back empty.
    while (!(last && batches >= LAST_TURN_BATCHES)) {
        ++batches;
        // Read again on each pass, since the previous batch or sendOneByOne moved it.
        const int64_t mark = journal.sentMark(m_server, table);
        int64_t lastId = mark;
        if (!journal.readAfter(table, mark, BATCH_ROWS, batch, lastId))
            return "journal: " + journal.lastError();
        if (batch.empty())
            return {};
        if (!m_store.store(batch)) {
            if (!m_store.lastRefusedData())
                return m_store.lastError();
            const std::string error = sendOneByOne(journal, table, mark, lastId);
            if (!error.empty())
                return error;
            // Recounted, because set-aside rows leave the backlog differently from a plain
            // count-down.
            waiting = waitingRows(journal);
        } else if (!journal.setSentMark(m_server, table, lastId)) {
            return "journal: " + journal.lastError();
        } else {
            // Counted down: a count of a large backlog after every batch would cost more.
            waiting -= static_cast<int64_t>(batch.rowCount());
        }
        setStatus(State::Sending, waiting, {});
    }
    return {};
}

std::string Replicator::turn(SqliteJournal& journal, bool last)
{
    if (!m_earlierLoaded) {
        std::vector<int64_t> ids;
        for (Table table : TABLES) {
            if (!journal.setAsideRows(m_server, table, ids))
                return "journal: " + journal.lastError();
            for (int64_t id : ids)
                m_earlierSetAside.emplace_back(table, id);
        }
        // Offered from the back: the oldest first.
        std::reverse(m_earlierSetAside.begin(), m_earlierSetAside.end());
        // From here on setAside and offerSetAside keep this count up to date.
        m_setAsideRows = static_cast<int64_t>(m_earlierSetAside.size());
        m_earlierLoaded = true;
    }
    int64_t waiting = waitingRows(journal);
    // Nothing to send, so no connection is opened.
    if (waiting == 0 && m_earlierSetAside.empty())
        return {};
    // The end makes no connection of its own: it would wait on a server that is away.
    if (!m_store.isOpen() && (last || !m_store.open()))
        return last ? "not connected" : m_store.lastError();
    setStatus(State::Sending, waiting, {});
    // An error while offering set-aside rows skips every table, because the loop below needs an
    // empty error.
    std::string error = offerSetAside(journal);
    int batches = 0;
    for (size_t k = 0; error.empty() && k < std::size(TABLES); ++k)
        error = sendTable(journal, TABLES[k], last, batches, waiting);
    return error;
}

bool Replicator::waitForTurn(Clock::time_point turnStart, Clock::time_point nextAttempt,
                             bool failing)
{
    // A wake is honoured no sooner than MIN_TURN_MS after the turn began. Without one, the next
    // turn comes after IDLE_TURN_MS, or at the retry time while failing.
    const Clock::time_point wakeable = turnStart + std::chrono::milliseconds(MIN_TURN_MS);
    const Clock::time_point due =
        failing ? nextAttempt : turnStart + std::chrono::milliseconds(IDLE_TURN_MS);
    std::unique_lock hold(m_mutex);
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (m_stopping || now >= due)
            break;
        // While failing, a wake yields a turn that only recounts the waiting rows, which run does
        // when fullTurn is false.
        if (m_woken && now >= wakeable) {
            m_woken = false;
            // A server that is away is not asked sooner for new rows; they are only counted.
            return !failing;
        }
        // After an early wake, the wait ends at the earliest moment the wake may be acted on.
        m_wakeSignal.wait_until(hold, m_woken ? std::min(wakeable, due) : due);
    }
    // A stop or the due time gives a full turn and drops any wake already pending.
    m_woken = false;
    return true;
}

void Replicator::run()
{
    platform::setCurrentThreadName("replicator");
    // The journal connection belongs to this thread. A failed open is retried on every turn except
    // the last.
    SqliteJournal journal(m_journalPath);
    bool journalOpen = journal.open();
    LOGF(LOG_MSG, "history replication to %s started\n", m_masked.c_str());
    std::string error; // of the last turn that reached for the server
    int retryMs = 0;
    Clock::time_point nextAttempt = Clock::now();
    for (bool fullTurn = true;;) {
        bool last = false;
        {
            std::lock_guard hold(m_mutex);
            // One more turn after the stop: the writer's final commit goes out too, provided
            // the server is connected already (no connection wait at the end).
            last = m_stopping;
        }
        const Clock::time_point turnStart = Clock::now();
        if (!journalOpen && !last)
            journalOpen = journal.open();
        if (last || fullTurn) {
            // Remembered so that the first success after a failure is logged once.
            const bool wasFailing = !error.empty();
            error = journalOpen ? turn(journal, last) : "journal: " + journal.lastError();
            const int64_t waiting = journalOpen ? waitingRows(journal) : 0;
            if (!error.empty()) {
                // Retry delays run RETRY_FIRST_MS, twice that, four times that and so on, capped
                // at RETRY_MAX_MS and counted from the turn's start. A success resets them.
                retryMs = retryMs == 0 ? RETRY_FIRST_MS : std::min(2 * retryMs, RETRY_MAX_MS);
                nextAttempt = turnStart + std::chrono::milliseconds(retryMs);
                setStatus(State::Failing, waiting, error);
            } else {
                if (wasFailing)
                    LOGF(LOG_MSG, "history replication to %s resumed\n", m_masked.c_str());
                retryMs = 0;
                setStatus(waiting > 0 ? State::Sending : State::UpToDate, waiting, {});
            }
        } else if (journalOpen) {
            // Between retries, the state and error of the last full turn stay, and only the count
            // is refreshed.
            setStatus(State::Failing, waitingRows(journal), error);
        }
        if (last)
            break;
        fullTurn = waitForTurn(turnStart, nextAttempt, !error.empty());
    }
    // The connection is closed on this thread, before stop() is told the thread is finished.
    m_store.close();
    {
        std::lock_guard hold(m_mutex);
        m_finished = true;
    }
    // m_finished is set under the lock before the notify, so the predicate in stop() cannot miss
    // it.
    m_finishedSignal.notify_all();
}
