// A station of three cameras from end to end with the real executables: three simulators on
// 127.0.0.2, .3 and .4 feed one client. Each camera's rows are in the journal under its address
// and its images in its own folder; the simulator of .3 is killed midway and the client marks it
// offline while the other two go on without a hole; a record connection from an address that is
// no camera of the station is closed; the displacement step of .4 raises alarms for .4 alone.

#include <csignal>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "E2eSupport.h"

#include "history/SqliteJournal.h"
#include "support/WaitUntil.h"

namespace {

constexpr int kClientSeconds = 14;

// The first column of the first row, as text ("" when none).
std::string queryText(const QString& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    std::string text;
    if (sqlite3_open_v2(path.toLocal8Bit().constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0))
            text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return text;
}

int jpegCount(const QString& folder)
{
    return static_cast<int>(QDir(folder).entryList({QStringLiteral("*.jpg")}, QDir::Files).size());
}

// Connects to the client's record port from source; true when the client closes the
// connection within two seconds without a word.
bool closedAtOnce(const char* source)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(17001);
    ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    bool closed = false;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
        ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0) {
        timeval wait{2, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char byte;
        closed = ::recv(fd, &byte, 1, 0) == 0;
    }
    ::close(fd);
    return closed;
}

// The longest pause in seconds between two measurement records of camera.
double longestHole(const QString& journal, const std::string& camera)
{
    const std::string text = queryText(
        journal, "SELECT max(gap) FROM (SELECT (julianday(lead(measured_at) OVER (ORDER BY "
                 "measured_at)) - julianday(measured_at)) * 86400 AS gap FROM (SELECT DISTINCT "
                 "measured_at FROM measurements WHERE camera = '" +
                     camera + "'))");
    return text.empty() ? -1 : std::stod(text);
}

} // namespace

TEST(StationEndToEnd, ThreeCamerasRecordedApartOneLostAlarmsKeptToTheirCamera)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString journal = work.filePath(QStringLiteral("measurements.sqlite"));
    {
        // A limit on target 0 of the camera at .4 only, as the operator's dialog leaves it.
        SqliteJournal store(journal.toStdString());
        ASSERT_TRUE(store.open());
        HistoryBatch batch;
        LimitRow limit;
        limit.station = "e2e";
        limit.camera = "127.0.0.4";
        limit.target = 0;
        limit.xMm = 10.0;
        limit.count = 2;
        limit.changedAt = "2026-01-01T00:00:00.000";
        batch.limits.push_back(limit);
        ASSERT_TRUE(store.store(batch));
    }

    QProcess cameras[3];
    for (int i = 0; i < 3; ++i) {
        const QString address = QStringLiteral("127.0.0.%1").arg(i + 2);
        QStringList arguments = {QStringLiteral("--bind"),
                                 address,
                                 QStringLiteral("--fps"),
                                 QStringLiteral("5"),
                                 QStringLiteral("--targets"),
                                 QStringLiteral("2"),
                                 QStringLiteral("--record-interval-ms"),
                                 QStringLiteral("300"),
                                 QStringLiteral("--duration"),
                                 QStringLiteral("60")};
        // Every camera's target 0 moves; only .4 has a limit for it.
        arguments << QStringLiteral("--step") << QStringLiteral("0:25:3");
        ASSERT_TRUE(startLogged(cameras[i], work.path(),
                                work.filePath(QStringLiteral("camsim%1.log").arg(i + 2)),
                                QStringLiteral(CAMSIM_EXE), arguments));
    }

    QProcess client;
    ASSERT_TRUE(
        startLogged(client, work.path(), work.filePath(QStringLiteral("client.log")),
                    QStringLiteral(CLIENT_EXE),
                    {QStringLiteral("--yes"), QStringLiteral("--station"), QStringLiteral("e2e"),
                     QStringLiteral("--data-dir"), work.path(), QStringLiteral("--quit-after"),
                     QString::number(kClientSeconds), QStringLiteral("north=127.0.0.2"),
                     QStringLiteral("127.0.0.3"), QStringLiteral("south=127.0.0.4")}));

    const QString lost = work.filePath(QStringLiteral("record/127.0.0.3"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return jpegCount(lost) >= 3; }, 10000, pause100Ms))
        << "the camera at .3 stored no images";
    EXPECT_TRUE(closedAtOnce("127.0.0.9")) << "a record connection from a stranger was kept";
    ::kill(static_cast<pid_t>(cameras[1].processId()), SIGKILL);
    cameras[1].waitForFinished(5000);
    const int lostImages = jpegCount(lost);

    const bool ended = client.waitForFinished((kClientSeconds + 30) * 1000);
    if (!ended)
        client.kill();
    for (QProcess& camera : cameras) {
        camera.terminate();
        camera.waitForFinished(5000);
    }
    ASSERT_TRUE(ended) << "the client did not end after its window was closed";
    EXPECT_EQ(client.exitCode(), 0);

    // Each camera's rows under its address, its images in its own folder.
    const auto rowsOf = [&](const std::string& address) {
        const std::string rows = queryText(
            journal, "SELECT count(*) FROM measurements WHERE camera = '" + address + "'");
        return rows.empty() ? 0 : std::stoi(rows);
    };
    EXPECT_GT(rowsOf("127.0.0.2"), 10);
    EXPECT_GT(rowsOf("127.0.0.4"), 10);
    EXPECT_GT(rowsOf("127.0.0.3"), 0);
    EXPECT_EQ(rowsOf("127.0.0.1"), 0);
    EXPECT_GT(jpegCount(work.filePath(QStringLiteral("record/north"))), 10);
    EXPECT_GT(jpegCount(work.filePath(QStringLiteral("record/south"))), 10);
    EXPECT_LE(jpegCount(lost), lostImages + 1) << "images of .3 after it was killed";
    EXPECT_EQ(jpegCount(work.filePath(QStringLiteral("record"))), 0)
        << "images of a station's camera in the shared folder";

    // The two cameras left have no hole beyond their record interval and a little more.
    EXPECT_LT(longestHole(journal, "127.0.0.2"), 1.5);
    EXPECT_LT(longestHole(journal, "127.0.0.4"), 1.5);

    const QByteArray log = [&] {
        QFile file(work.filePath(QStringLiteral("client.log")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    EXPECT_TRUE(log.contains("station: camera 127.0.0.3 (127.0.0.3) offline"))
        << "the killed camera was never shown offline";
    EXPECT_FALSE(log.contains("station: camera north (127.0.0.2) offline"));
    EXPECT_FALSE(log.contains("station: camera south (127.0.0.4) offline"));
    EXPECT_TRUE(log.contains("close client 127.0.0.9"));

    // The limit alarms are the camera's at .4 alone.
    EXPECT_EQ(queryText(journal, "SELECT group_concat(DISTINCT camera || ' ' || kind) FROM alarms "
                                 "WHERE kind = 'limit'"),
              "127.0.0.4 limit");
}
