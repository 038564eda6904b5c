#pragma once

// The replicator thread: copies the journal's rows that the PostgreSQL server does not have
// yet, in batches, and marks them sent. A server that is down only makes rows wait: the next
// turn connects again. A batch sent twice (a crash between the server's commit and the mark)
// is harmless, the server skips rows whose unique key it has.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

class Replicator final {
public:
    static constexpr int BATCH_ROWS = 1000;
    static constexpr int RETRY_MS = 1000;
    // The end waits for at most this many batches; a larger backlog goes at the next start.
    static constexpr int LAST_TURN_BATCHES = 10;

    enum class State { Starting, UpToDate, Sending, Failing };
    struct Status {
        State state = State::Starting;
        int64_t waitingRows = 0;
        std::string error; // the last failure, while Failing
    };

    Replicator(std::string journalPath, std::string conninfo);
    ~Replicator();
    Replicator(const Replicator&) = delete;
    Replicator& operator=(const Replicator&) = delete;

    void start();
    // Ends the thread after one last turn (when the server is connected), so rows committed
    // just before the end are not left for the next start.
    void stop();
    // Any thread: new rows are in the journal.
    void wake();

    Status status() const;
    const std::string& maskedServer() const { return m_masked; }

private:
    void run();
    void setStatus(State state, int64_t waiting, const std::string& error);

    const std::string m_journalPath;
    const std::string m_conninfo;
    const std::string m_masked;
    const std::string m_server;

    mutable std::mutex m_mutex; // guards everything below
    std::condition_variable m_wakeSignal;
    bool m_stopping = false;
    bool m_woken = false;
    Status m_status;
    std::thread m_thread;
};
