// An alarm from end to end with the real executables: the simulator moves one target past its
// limit, the client raises the alarm at the configured count, runs the operator's alarm
// program, keeps the alarm in its database and shows it in red.

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <sqlite3.h>

#include <cmath>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "E2eSupport.h"

#include "history/SqliteJournal.h"

namespace {

// Runs the simulator and the client as separate processes in a temporary directory, then checks
// the outcome from outside. The checks read the client's SQLite database, the file the alarm
// script appends its environment to, and the screenshot the client saves. Each test starts the
// simulator, waits for port 18001, runs the client with --quit-after, stops both processes, and
// only then inspects what they left. kClientSeconds is the first client's run time, and kLimitMm
// and kCount are the limit and count seeded into the database and checked back.
constexpr int kClientSeconds = 16;
constexpr double kLimitMm = 10.0;
constexpr int kCount = 3;

// Returns an empty string when the file cannot be opened, so the later finds fail and print the
// empty text.
std::string readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// The first column of the first row, as text ("" when none).
std::string queryText(const QString& path, const std::string& sql)
{
    // sqlite3_close is reached even when the open fails, which releases any handle the open
    // returned; closing a null handle does nothing.
    sqlite3* db = nullptr;
    std::string text;
    if (sqlite3_open_v2(path.toLocal8Bit().constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        // A missing row or an SQL NULL, such as group_concat over no rows, leaves the text empty.
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0))
            text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        // Finalizing a null statement after a failed prepare is harmless.
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return text;
}

} // namespace

TEST(AlarmEndToEnd, AStepPastTheLimitIsRaisedPassedOnKeptAndShown)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString journal = work.filePath(QStringLiteral("measurements.sqlite"));
    {
        // The limit as the operator's dialog leaves it in the station's database.
        SqliteJournal store(journal.toStdString());
        // The limit is written before the client starts, so the client finds it on its first read
        // of the database.
        ASSERT_TRUE(store.open());
        HistoryBatch batch;
        LimitRow limit;
        limit.station = "e2e";
        limit.camera = "127.0.0.1";
        limit.target = 0;
        limit.xMm = kLimitMm;
        limit.count = kCount;
        limit.changedAt = "2026-01-01T00:00:00.000";
        batch.limits.push_back(limit);
        ASSERT_TRUE(store.store(batch));
    }
    const QString envFile = work.filePath(QStringLiteral("alarm.env"));
    const QString script = work.filePath(QStringLiteral("alarm.sh"));
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Each run of the script appends the sorted alarm variables to the file given as $1,
        // followed by a "---" line.
        file.write("#!/bin/sh\nenv | grep '^TORVEX_ALARM_' | sort >> \"$1\"\necho --- >> \"$1\"\n");
        file.close();
        // The script must be executable so the client can run it.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QProcess camera;
    // The simulator runs at 5 fps with two targets, a record every 500 ms, and the --step option
    // moving target 0 past the limit.
    ASSERT_TRUE(
        startLogged(camera, work.path(), work.filePath(QStringLiteral("camsim.log")),
                    QStringLiteral(CAMSIM_EXE),
                    {QStringLiteral("--fps"), QStringLiteral("5"), QStringLiteral("--targets"),
                     QStringLiteral("2"), QStringLiteral("--record-interval-ms"),
                     QStringLiteral("500"), QStringLiteral("--step"), QStringLiteral("0:25:5"),
                     QStringLiteral("--duration"), QStringLiteral("120")}));
    ASSERT_TRUE(waitForPort(18001, 10000)) << "the simulator never listened";

    const QString shot = work.filePath(QStringLiteral("shot.png"));
    QProcess client;
    // The command is one string, so the script receives envFile as $1.
    ASSERT_TRUE(
        startLogged(client, work.path(), work.filePath(QStringLiteral("client.log")),
                    QStringLiteral(CLIENT_EXE),
                    {QStringLiteral("--yes"), QStringLiteral("--station"), QStringLiteral("e2e"),
                     QStringLiteral("--alarm-command"), script + QStringLiteral(" ") + envFile,
                     QStringLiteral("--quit-after"), QString::number(kClientSeconds),
                     QStringLiteral("--screenshot"), shot, QStringLiteral("127.0.0.1")}));
    // The wait allows the run time plus 60 s, and the client is killed after that. The simulator
    // is stopped before any assert, so no process outlives a failure.
    const bool ended = client.waitForFinished((kClientSeconds + 60) * 1000);
    if (!ended)
        client.kill();
    camera.terminate();
    camera.waitForFinished(10000);
    ASSERT_TRUE(ended) << "the client did not end after its window was closed";
    EXPECT_EQ(client.exitCode(), 0);

    // Kept: one limit alarm of target 0, raised by the kCount-th record past the limit.
    const std::string alarms = queryText(
        journal, "SELECT group_concat(kind || ' ' || target || ' ' || axis || ' ' || limit_mm, "
                 "'; ') FROM alarms");
    // group_concat joins rows with "; ", so a second alarm row would show up here.
    EXPECT_EQ(alarms, "limit 0 x 10.0");
    // OFFSET kCount - 1 = 2 picks the third record past the limit in time order, the one that
    // should have raised the alarm.
    const std::string raisedBy = queryText(
        journal, "SELECT offset_x_mm FROM measurements WHERE target = 0 AND abs(offset_x_mm) > "
                 "10 ORDER BY measured_at LIMIT 1 OFFSET " +
                     std::to_string(kCount - 1));
    const std::string value = queryText(journal, "SELECT value_mm FROM alarms");
    ASSERT_FALSE(raisedBy.empty()) << "fewer than " << kCount << " records past the limit";
    EXPECT_NEAR(std::stod(value), std::stod(raisedBy), 1e-9);

    // Passed on: the program saw the details in its environment.
    const std::string env = readText(envFile);
    for (const char* expected :
         {"TORVEX_ALARM_KIND=limit\n", "TORVEX_ALARM_TARGET=0\n", "TORVEX_ALARM_STATE=raised\n",
          "TORVEX_ALARM_LIMIT_MM=10.000\n", "TORVEX_ALARM_CAMERA=127.0.0.1\n",
          "TORVEX_ALARM_STATION=e2e\n", "TORVEX_ALARM_AXIS=x\n", "TORVEX_ALARM_UNIT=mm\n",
          "TORVEX_ALARM_LIMIT=10.000\n"})
        EXPECT_NE(env.find(expected), std::string::npos) << expected << " in\n" << env;
    // Only the first four characters are compared, since the environment gives three decimals
    // while the database text may differ.
    EXPECT_NE(env.find("TORVEX_ALARM_VALUE_MM=" + value.substr(0, 4)), std::string::npos) << env;
    EXPECT_NE(env.find("TORVEX_ALARM_VALUE=" + value.substr(0, 4)), std::string::npos) << env;
    // The record's time in the one form of every alarm time: "YYYY-MM-DDThh:mm:ss.mmm".
    const size_t time = env.find("TORVEX_ALARM_TIME=");
    ASSERT_NE(time, std::string::npos) << env;
    // 18 is the length of the TIME key with its '='. The value runs to the end of that line.
    const std::string stamp = env.substr(time + 18, env.find('\n', time) - time - 18);
    // 23 characters in "YYYY-MM-DDThh:mm:ss.mmm", with the 'T' at index 10 and the '.' at index
    // 19.
    ASSERT_EQ(stamp.size(), 23u) << stamp;
    EXPECT_EQ(stamp[10], 'T') << stamp;
    EXPECT_EQ(stamp[19], '.') << stamp;

    // Shown: the result label and circle in red in the video view, the alarm in the status bar.
    QImage picture(shot);
    ASSERT_FALSE(picture.isNull()) << "no screenshot written";
    picture = picture.convertToFormat(QImage::Format_RGB32);
    // The video view is looked for in the upper half, matching the exact alarm red.
    const QRect upper(0, 0, picture.width(), picture.height() / 2);
    const int alarmRed = countPixels(picture, upper, [](QRgb p) {
        return qRed(p) == 0xff && qGreen(p) == 0x20 && qBlue(p) == 0x20;
    });
    EXPECT_GT(alarmRed, 100) << "no red result in the video view";
    // The status bar is taken as the bottom 30 pixel rows, with its own exact red.
    const QRect bar(0, picture.height() - 30, picture.width(), 30);
    const int barRed = countPixels(
        picture, bar, [](QRgb p) { return qRed(p) == 0xc0 && qGreen(p) == 0 && qBlue(p) == 0; });
    EXPECT_GT(barRed, 200) << "no red alarm field in the status bar";
}

// A camera that heartbeats but measures nothing (the simulator pushes measurement records only
// when told to): "no measurement" is raised, "no sign of life" is not, and the field is red.
TEST(AlarmEndToEnd, HeartbeatsWithoutMeasurementsRaiseNoMeasurementOnly)
{
    // With no targets or step given, the simulator only heartbeats. The client raises "no
    // measurement" after 4 s, would raise "no sign of life" after 8 s, and quits after 12 s.
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString journal = work.filePath(QStringLiteral("measurements.sqlite"));
    QProcess camera;
    ASSERT_TRUE(startLogged(camera, work.path(), work.filePath(QStringLiteral("camsim.log")),
                            QStringLiteral(CAMSIM_EXE),
                            {QStringLiteral("--fps"), QStringLiteral("5"),
                             QStringLiteral("--duration"), QStringLiteral("120")}));
    ASSERT_TRUE(waitForPort(18001, 10000)) << "the simulator never listened";

    const QString shot = work.filePath(QStringLiteral("shot.png"));
    QProcess client;
    ASSERT_TRUE(startLogged(
        client, work.path(), work.filePath(QStringLiteral("client.log")),
        QStringLiteral(CLIENT_EXE),
        {QStringLiteral("--yes"), QStringLiteral("--station"), QStringLiteral("e2e"),
         QStringLiteral("--alarm-no-measurement"), QStringLiteral("4"),
         QStringLiteral("--alarm-silence"), QStringLiteral("8"), QStringLiteral("--quit-after"),
         QStringLiteral("12"), QStringLiteral("--screenshot"), shot, QStringLiteral("127.0.0.1")}));
    // 72 s is the client's 12 s run plus 60 s.
    const bool ended = client.waitForFinished(72 * 1000);
    if (!ended)
        client.kill();
    camera.terminate();
    camera.waitForFinished(10000);
    ASSERT_TRUE(ended) << "the client did not end after its window was closed";
    EXPECT_EQ(client.exitCode(), 0);

    // One row only: a camera-wide alarm with target -1, and no silence alarm.
    EXPECT_EQ(queryText(journal, "SELECT group_concat(kind || ' ' || target, '; ') FROM alarms"),
              "no_measurement -1");
    QImage picture(shot);
    ASSERT_FALSE(picture.isNull()) << "no screenshot written";
    picture = picture.convertToFormat(QImage::Format_RGB32);
    const QRect bar(0, picture.height() - 30, picture.width(), 30);
    const int barRed = countPixels(
        picture, bar, [](QRgb p) { return qRed(p) == 0xc0 && qGreen(p) == 0 && qBlue(p) == 0; });
    EXPECT_GT(barRed, 200) << "no red alarm field in the status bar";
}
