#pragma once

// The replicator thread: copies the journal's rows that the PostgreSQL server does not have
// yet, in batches, and marks them sent. A server that is down only makes rows wait: it is tried
// again after a second, then after twice as long each time up to a minute, however many rows
// arrive meanwhile. A row the server refuses for its data is set aside (counted, logged, offered
// again at the next start) and the rows after it go on. A batch sent twice (a crash between the
// server's commit and the mark) is harmless, the server skips rows whose unique key it has.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "history/PgStore.h"
#include "history/SqliteJournal.h"

class Replicator final {
public:
    static constexpr int BATCH_ROWS = 1000;
    // Commits wake the thread at most once in MIN_TURN_MS; without them it looks every
    // IDLE_TURN_MS (the journal may be changed by another program).
    static constexpr int MIN_TURN_MS = 1000;
    static constexpr int IDLE_TURN_MS = 5000;
    // The waits before the next attempt while the server stays away, doubled each time.
    static constexpr int RETRY_FIRST_MS = 1000;
    static constexpr int RETRY_MAX_MS = 60000;
    // The end waits for at most this many batches; a larger backlog goes at the next start.
    static constexpr int LAST_TURN_BATCHES = 10;
    // After this long at the end, what the thread waits for on the server is cancelled (a lock
    // another client holds, a server that does not answer); the rows stay in the journal.
    static constexpr int LAST_TURN_MS = 3000;

    enum class State { Starting, UpToDate, Sending, Failing };
    struct Status {
        State state = State::Starting;
        int64_t waitingRows = 0;
        int64_t setAsideRows = 0; // refused by the server, kept in the journal
        std::string error;        // the last failure, while Failing
    };

    Replicator(std::string journalPath, std::string conninfo);
    ~Replicator();
    Replicator(const Replicator&) = delete;
    Replicator& operator=(const Replicator&) = delete;

    void start();
    // Ends the thread after one last turn (when the server is connected), so rows committed
    // just before the end are not left for the next start. Returns within LAST_TURN_MS and
    // the time a cancel takes.
    void stop();
    // Any thread: new rows are in the journal.
    void wake();

    Status status() const;
    const std::string& maskedServer() const { return m_masked; }

private:
    using Clock = std::chrono::steady_clock;
    using Row = std::pair<SqliteJournal::Table, int64_t>;

    void run();
    // Sends what waits (nothing new to the server at the end); the failure, or empty.
    std::string turn(SqliteJournal& journal, bool last);
    std::string sendTable(SqliteJournal& journal, SqliteJournal::Table table, bool last,
                          int& batches, int64_t& waiting);
    // After a batch the server refused for its data: its rows one at a time, the refused ones
    // set aside.
    std::string sendOneByOne(SqliteJournal& journal, SqliteJournal::Table table, int64_t mark,
                             int64_t lastId);
    // The rows an earlier run set aside, offered once more.
    std::string offerSetAside(SqliteJournal& journal);
    bool setAside(SqliteJournal& journal, SqliteJournal::Table table, int64_t id);
    int64_t waitingRows(SqliteJournal& journal);
    void setStatus(State state, int64_t waiting, const std::string& error);
    // Until the next turn is due, a wake counts or the end comes; true for a turn that may
    // reach the server, false for one that only counts the waiting rows.
    bool waitForTurn(Clock::time_point turnStart, Clock::time_point nextAttempt, bool failing);

    const std::string m_journalPath;
    const std::string m_conninfo;
    const std::string m_masked;
    const std::string m_server;

    // The thread's; stop() abandons its connection from the stopping thread.
    PgStore m_store;
    std::vector<Row> m_earlierSetAside; // loaded at the first turn with the journal open
    bool m_earlierLoaded = false;
    int64_t m_setAsideRows = 0;

    mutable std::mutex m_mutex; // guards everything below
    std::condition_variable m_wakeSignal;
    std::condition_variable m_finishedSignal;
    bool m_stopping = false;
    bool m_woken = false;
    bool m_finished = true;
    Status m_status;
    std::thread m_thread;
};
