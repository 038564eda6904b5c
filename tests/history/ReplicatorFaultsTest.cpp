// The replicator under faults of the server: a row it refuses, a server that stays away, a
// table another client holds locked while the program leaves.

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include "HistoryTestSupport.h"
#include "PgServer.h"
#include "history/History.h"
#include "history/SqliteJournal.h"
#include "runtime/HLog.h"
#include "support/WaitUntil.h"

namespace {

using historytest::betweenQueries;
using historytest::logText;

constexpr const char* CAMERA = "192.168.1.100";
constexpr int TARGETS = 4;

size_t occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

bool execSql(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    const bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
                    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// Records from..to-1 of the station as the journal keeps them.
HistoryBatch records(const std::string& station, int from, int to)
{
    HistoryBatch batch;
    for (int second = from; second < to; ++second) {
        MeasurementRecord record;
        measurementFromRecord(
            historytest::measurementRecord(historytest::cameraTime(second), TARGETS), station,
            CAMERA, record);
        batch.measurements.push_back(std::move(record));
    }
    return batch;
}

class ReplicatorFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string missing = PgServer::missingBinaries();
        if (!missing.empty())
            GTEST_SKIP() << missing;
        ASSERT_TRUE(server.create()) << server.error();
        options.journalPath = dir.file("measurements.sqlite");
        options.station = "north";
        options.database = server.uri();
    }

    long long onServer() const { return server.queryInt("SELECT count(*) FROM measurements"); }

    PgServer server;
    testsupport::ScratchDir dir;
    HistoryOptions options;
};

// A row whose time text is not UTF-8 (written by another tool, or by an older client) sits
// among good rows of the journal.
TEST_F(ReplicatorFaults, ARowTheServerRefusesIsSetAsideAndTheRowsAfterItGoOn)
{
    const std::string logFolder = dir.file("log");
    auto log = std::make_unique<HLog>(logFolder);
    const std::string poisoned = "CAST(x'323032362d30312d3031ff' AS TEXT)";
    {
        SqliteJournal journal(options.journalPath);
        ASSERT_TRUE(journal.open());
        ASSERT_TRUE(journal.store(records("north", 0, 5)));
        ASSERT_TRUE(execSql(options.journalPath,
                            "INSERT INTO measurements (station, camera, time_text, received_at, "
                            "target, retcode) VALUES ('north', '192.168.1.100', " +
                                poisoned + ", '2026-01-01T00:00:05.000Z', 0, 0)"));
        ASSERT_TRUE(journal.store(records("north", 5, 10)));
    }
    {
        History history(options);
        ASSERT_TRUE(history.start());
        ASSERT_TRUE(testsupport::waitUntil([&] { return onServer() == 40; }, 60000, betweenQueries))
            << onServer();
        ASSERT_TRUE(testsupport::waitUntil(
            [&] {
                const HistoryStatus status = history.status();
                return status.replicationUpToDate && status.rowsSetAside == 1;
            },
            60000, betweenQueries))
            << historyStatusText(history.status());
        EXPECT_EQ(historyStatusText(history.status()), "历史: 已保存 · 服务器: 已同步, 拒收 1 行");
        // Later rows go on in batches.
        history.addRecord(historytest::measurementRecord(historytest::cameraTime(10), TARGETS),
                          CAMERA);
        ASSERT_TRUE(
            testsupport::waitUntil([&] { return onServer() == 44; }, 60000, betweenQueries));
    }
    // The next start offers it again; still refused, it stays aside.
    {
        History history(options);
        ASSERT_TRUE(history.start());
        ASSERT_TRUE(testsupport::waitUntil([&] { return history.status().replicationUpToDate; },
                                           60000, betweenQueries));
        EXPECT_EQ(history.status().rowsSetAside, 1);
    }
    EXPECT_EQ(onServer(), 44);
    // Mended in the journal, it reaches the server at the start after.
    ASSERT_TRUE(execSql(options.journalPath, "UPDATE measurements SET time_text = 'mended' WHERE "
                                             "time_text = " +
                                                 poisoned));
    {
        History history(options);
        ASSERT_TRUE(history.start());
        ASSERT_TRUE(
            testsupport::waitUntil([&] { return onServer() == 45; }, 60000, betweenQueries));
        ASSERT_TRUE(testsupport::waitUntil(
            [&] {
                const HistoryStatus status = history.status();
                return status.replicationUpToDate && status.rowsSetAside == 0;
            },
            60000, betweenQueries))
            << historyStatusText(history.status());
    }
    EXPECT_EQ(
        historytest::queryInt(options.journalPath, "SELECT count(*) FROM replication_set_aside"),
        0);

    log.reset();
    const std::string text = logText(logFolder);
    EXPECT_EQ(occurrences(text, "measurements row 21 set aside"), 1u) << text;
    EXPECT_EQ(occurrences(text, "measurements row 21 still refused"), 1u) << text;
    EXPECT_EQ(occurrences(text, "measurements row 21, set aside before, is stored"), 1u) << text;
}

// Leaving while another client holds the table: the last turn is cut short and the rows wait
// in the journal.
TEST_F(ReplicatorFaults, LeavingWhileAnotherClientLocksTheTableEndsAndKeepsTheRows)
{
    const auto add = [](History& history, int from, int to) {
        for (int second = from; second < to; ++second)
            history.addRecord(
                historytest::measurementRecord(historytest::cameraTime(second), TARGETS), CAMERA);
    };
    auto history = std::make_unique<History>(options);
    ASSERT_TRUE(history->start());
    add(*history, 0, 5);
    ASSERT_TRUE(testsupport::waitUntil([&] { return onServer() == 20; }, 60000, betweenQueries));

    PGconn* holder = PQconnectdb(server.uri().c_str());
    ASSERT_EQ(PQstatus(holder), CONNECTION_OK);
    PQclear(PQexec(holder, "BEGIN"));
    PGresult* locked = PQexec(holder, "LOCK TABLE measurements IN ACCESS EXCLUSIVE MODE");
    ASSERT_EQ(PQresultStatus(locked), PGRES_COMMAND_OK);
    PQclear(locked);
    add(*history, 5, 10);
    // The replicator's insert waits for the lock.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return server.queryInt("SELECT count(*) FROM pg_locks WHERE NOT granted") > 0; },
        60000, betweenQueries));

    // The lock goes only when the stop has returned, or after 20 s (so that a stop that waits
    // for it fails below instead of hanging).
    std::promise<void> stopped;
    std::thread release([&holder, done = stopped.get_future()] {
        done.wait_for(std::chrono::seconds(20));
        PQclear(PQexec(holder, "ROLLBACK"));
    });
    const auto begin = std::chrono::steady_clock::now();
    history->stop();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    stopped.set_value();
    release.join();
    PQfinish(holder);
    std::printf("stop with the table locked took %.2f s\n", seconds);
    EXPECT_LT(seconds, 15.0);
    history.reset();

    EXPECT_EQ(onServer(), 20);
    history = std::make_unique<History>(options);
    ASSERT_TRUE(history->start());
    EXPECT_TRUE(testsupport::waitUntil([&] { return onServer() == 40; }, 60000, betweenQueries));
}

// Takes every connection and closes it at once, as a server that is away for this client:
// libpq's every attempt fails, and each is counted.
class CountingListener final {
public:
    explicit CountingListener(const std::string& folder)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = folder + "/.s.PGSQL.5432";
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        m_socket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        m_listening = m_socket >= 0 &&
                      bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                      listen(m_socket, 64) == 0;
        m_thread = std::thread([this] { run(); });
    }
    ~CountingListener()
    {
        m_stop = true;
        m_thread.join();
        if (m_socket >= 0)
            close(m_socket);
    }
    CountingListener(const CountingListener&) = delete;
    CountingListener& operator=(const CountingListener&) = delete;

    bool listening() const { return m_listening; }
    int accepted() const { return m_accepted; }

private:
    void run()
    {
        while (m_listening && !m_stop) {
            pollfd ready{m_socket, POLLIN, 0};
            if (poll(&ready, 1, 50) <= 0)
                continue;
            const int connection = accept(m_socket, nullptr, nullptr);
            if (connection >= 0) {
                ++m_accepted;
                close(connection);
            }
        }
    }

    int m_socket = -1;
    bool m_listening = false;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::thread m_thread;
};

// Commits keep coming while the server is away: it is asked at most once a second, then less
// and less often (after 1, 2, 4 s: three or four times in six seconds, not once per commit).
TEST(ReplicatorBackOff, AServerThatStaysAwayIsAskedLessAndLessOften)
{
    testsupport::ScratchDir dir;
    CountingListener listener(dir.path());
    ASSERT_TRUE(listener.listening());
    HistoryOptions options;
    options.journalPath = dir.file("measurements.sqlite");
    options.station = "north";
    options.database = "postgresql://torvex@/postgres?host=" + dir.path();
    History history(options);
    ASSERT_TRUE(history.start());
    for (int second = 0; second < 120; ++second) {
        history.addRecord(historytest::measurementRecord(historytest::cameraTime(second), TARGETS),
                          CAMERA);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const int attempts = listener.accepted();
    const HistoryStatus status = history.status();
    history.stop();
    std::printf("%d connection attempts in six seconds of commits\n", attempts);
    EXPECT_GE(attempts, 2);
    EXPECT_LE(attempts, 5);
    // The rows are counted meanwhile all the same.
    EXPECT_FALSE(status.replicationError.empty());
    EXPECT_GE(status.rowsToSend, 100 * TARGETS);
}

} // namespace
