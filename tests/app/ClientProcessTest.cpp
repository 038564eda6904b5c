// The two executables as a user runs them: torvex-client against a running torvex-camsim, an
// unreachable camera, the command line and a framework that cannot start.

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include "app/ozmDemo.h"
#include "history/HistoryRange.h"
#include "history/SqliteJournal.h"

namespace {

// Runs the built client and simulator executables as child processes and checks what a user would
// see: exit codes, standard output and error, screenshots, log files and the history journal. The
// helpers start a simulator and poll until both its ports accept connections, launch the client
// with an offscreen platform by default and gather its result into a ClientRun, and count
// non-black sampled pixels or occurrences of a text. Each test calls ensureCoreApplication first
// and works in its own temporary folder. A simulator is started before any client run that needs a
// camera, and it is terminated or killed after that client has ended.
const QString CLIENT = QStringLiteral(TORVEX_CLIENT_PATH);
// Both paths come from compile-time macros and serve as the default programs of runClient and
// startCamsim.
const QString CAMSIM = QStringLiteral(TORVEX_CAMSIM_PATH);

// Creates one process-wide QCoreApplication on the first call and never deletes it; later calls do
// nothing. The argument count and vector are static because QCoreApplication keeps references to
// them for its whole lifetime.
void ensureCoreApplication()
{
    static int argc = 1;
    static char name[] = "ClientProcessTest";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
}

// Makes one blocking IPv4 TCP connect to address and port and closes the socket whatever the
// outcome. It returns true only when the connect succeeds, so a port that refuses or has no
// listener gives false.
bool portAccepts(const char* address, uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    inet_pton(AF_INET, address, &peer.sin_addr);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof(peer)) == 0;
    close(fd);
    return ok;
}

// Copies the test's own environment and forces the offscreen Qt platform, so client windows render
// and can be captured without a display.
QProcessEnvironment headless()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

// exitCode stays -1 unless the child ended normally, and finished is false if it never started or
// outlived its timeout; tests check finished before trusting the other fields.
struct ClientRun {
    int exitCode = -1;
    bool finished = false;
    std::string out;
    std::string err;
};

// Starts program with the given arguments, folder and environment and blocks until it ends or
// timeoutMs (60 s by default) passes. A child still running at the timeout is killed and reaped
// before its buffered output is read.
ClientRun runClient(const QStringList& arguments, const QString& workingDirectory,
                    const QProcessEnvironment& environment = headless(), int timeoutMs = 60000,
                    const QString& program = CLIENT)
{
    QProcess client;
    client.setProgram(program);
    client.setArguments(arguments);
    client.setWorkingDirectory(workingDirectory);
    client.setProcessEnvironment(environment);
    client.start();
    ClientRun run;
    // waitForFinished is reached only if the start succeeded, so a program that cannot be launched
    // yields finished false without waiting out the timeout.
    run.finished = client.waitForStarted() && client.waitForFinished(timeoutMs);
    if (!run.finished) {
        client.kill();
        client.waitForFinished();
    }
    // A crash or the kill above maps to -1, which no expectation of 0, 1 or 2 can match.
    run.exitCode = client.exitStatus() == QProcess::NormalExit ? client.exitCode() : -1;
    run.out = client.readAllStandardOutput().toStdString();
    run.err = client.readAllStandardError().toStdString();
    return run;
}

// Pixels (every second one of every second row) of a band of rows that are not black.
int busyPixels(const QImage& picture, int top, int bottom)
{
    // Samples a quarter of the band's pixels. For an 800-wide band of rows 20 to 60 that is 400 ×
    // 20 = 8000 samples. The 0xffffff mask drops alpha, so only the colour decides whether a pixel
    // counts as black.
    int busy = 0;
    for (int y = top; y < bottom; y += 2)
        for (int x = 0; x < picture.width(); x += 2)
            busy += (picture.pixel(x, y) & 0xffffff) != 0;
    return busy;
}

// Starts the simulator on its fixed ports of address; true once both accept.
bool startCamsim(QProcess& camsim, const QString& folder, QStringList arguments = {},
                 const char* address = "127.0.0.1")
{
    // The caller's arguments come first, followed by a 60 s duration and the bind address. The
    // list is taken by value, so appending to it leaves the caller's list untouched.
    camsim.setProgram(CAMSIM);
    camsim.setArguments(arguments << QStringLiteral("--duration") << QStringLiteral("60")
                                  << QStringLiteral("--bind") << QLatin1String(address));
    camsim.setWorkingDirectory(folder);
    // The simulator's standard error appears in the test output. Its standard output is captured
    // and never read.
    camsim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    camsim.start();
    if (!camsim.waitForStarted())
        return false;
    bool listening = false;
    // Polls up to 100 times, and each miss waits at most 100 ms for the simulator to exit, about
    // 10 s in all. The loop also stops as soon as the simulator is no longer running.
    for (int i = 0; i < 100 && !listening && camsim.state() == QProcess::Running; ++i) {
        listening = portAccepts(address, 18001) && portAccepts(address, 18002);
        if (!listening)
            camsim.waitForFinished(100);
    }
    // A simulator that could not bind its ports has ended (another one must be running).
    return listening && camsim.state() == QProcess::Running;
}

// The search restarts one character past each match, so overlapping matches count: "aa" occurs
// twice in "aaa".
int countOf(const std::string& text, const std::string& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST(ClientProcess, UnattendedRunAgainstTheSimulatorSavesItsWindowAndEndsWith0)
{
    ensureCoreApplication();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess camsim;
    ASSERT_TRUE(startCamsim(camsim, dir.path()));

    const QString shot = dir.filePath(QStringLiteral("shot.png"));
    // Runs the client unattended for 5 s against the simulator on the loopback address and has it
    // write its window to shot.png.
    const ClientRun run =
        runClient({QStringLiteral("--yes"), QStringLiteral("--quit-after"), QStringLiteral("5"),
                   QStringLiteral("--screenshot"), shot, QStringLiteral("127.0.0.1")},
                  dir.path());
    // The simulator is ended before any assertion that could leave the test early.
    camsim.terminate();
    camsim.waitForFinished();
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.err;

    const QImage picture(shot);
    ASSERT_FALSE(picture.isNull());
    // The default size, or less where the screen (800 x 600 off screen) has no room for it.
    EXPECT_LE(picture.width(), 800);
    EXPECT_GT(picture.width(), 700);
    EXPECT_GT(picture.height(), 500);
    // The menu bar: light rows with dark text at the top.
    int menuRow = 0;
    // Walks down a column 4 pixels from the right edge while it stays light. menuRow ends at the
    // first dark row, or at 60 if none is found.
    while (menuRow < 60 && qGray(picture.pixel(picture.width() - 4, menuRow)) > 128)
        ++menuRow;
    EXPECT_GE(menuRow, 15);
    EXPECT_LT(menuRow, 60);
    int text = 0;
    // Counts dark pixels in the left 300 columns of the bar, skipping 2 rows at its top and bottom
    // edges.
    for (int x = 0; x < 300; ++x)
        for (int y = 2; y < menuRow - 2; ++y)
            text += qGray(picture.pixel(x, y)) < 100;
    EXPECT_GT(text, 20);
    // Both views: the live picture in the upper half and the chart in the lower one.
    const int clientTop = menuRow;
    const int statusBar = 30;
    // The rows between the menu bar and an assumed 30-row status bar are halved. With height 600
    // and menuRow 20: split = 20 + (600 − 30 − 20) / 2 = 295. Then area = 800 × 275 / 4 = 55000,
    // about the sample count of the whole upper view, so its inset band needs more than 5500
    // non-black samples.
    const int split = clientTop + (picture.height() - statusBar - clientTop) / 2;
    const int area = picture.width() * (split - clientTop) / 4;
    EXPECT_GT(busyPixels(picture, clientTop + 20, split - 20), area / 10);
    // The chart has only thin lines, so a small fixed count of 200 samples suffices.
    EXPECT_GT(busyPixels(picture, split + 20, picture.height() - statusBar - 10), 200);
}

// After a power cut the station PC may come up before its camera: the client waits for it,
// with one log line for the unchanged failure, and records once it answers.
TEST(ClientProcess, UnattendedRunWaitsForACameraThatComesUpLater)
{
    ensureCoreApplication();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString data = dir.filePath(QStringLiteral("station"));
    QProcess client;
    client.setProgram(CLIENT);
    client.setArguments({QStringLiteral("--yes"), QStringLiteral("--quit-after"),
                         QStringLiteral("26"), QStringLiteral("--data-dir"), data,
                         QStringLiteral("127.0.0.1")});
    client.setWorkingDirectory(dir.path());
    client.setProcessEnvironment(headless());
    // The client starts before any simulator exists, so its first connection attempts must fail.
    client.start();
    ASSERT_TRUE(client.waitForStarted());
    // Attempts at 0 s and 5 s find no camera; the one at 15 s finds it (on a slow start the
    // second may already find it).
    EXPECT_FALSE(client.waitForFinished(8000)) << client.readAllStandardError().toStdString();
    QProcess camsim;
    // The simulator starts on the same loopback address with a 500 ms record interval, so rows
    // reach the journal well within the client's 26 s.
    ASSERT_TRUE(startCamsim(camsim, dir.path(),
                            {QStringLiteral("--record-interval-ms"), QStringLiteral("500")}));
    // The client ends on its own thanks to --quit-after; 40 s leaves room for the wait and the
    // recording.
    const bool finished = client.waitForFinished(40000);
    if (!finished)
        client.kill();
    camsim.terminate();
    camsim.waitForFinished();
    ASSERT_TRUE(finished);
    const std::string out = client.readAllStandardOutput().toStdString();
    EXPECT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
    // The repeated failure before the camera came up is logged exactly once.
    EXPECT_EQ(countOf(out, "未就绪"), 1) << out;
    // Exactly one success line, naming either the second or the third attempt, matching the timing
    // noted above.
    EXPECT_EQ(countOf(out, "已应答 (第 2 次尝试)") + countOf(out, "已应答 (第 3 次尝试)"), 1)
        << out;
    // The journal lies in the --data-dir folder under HISTORY_FILE. A positive count shows
    // measurements were stored after the camera answered.
    SqliteJournal journal(
        (data + QStringLiteral("/") + QString::fromUtf8(HISTORY_FILE)).toStdString());
    ASSERT_TRUE(journal.open());
    EXPECT_GT(journal.countAfter(SqliteJournal::Table::Measurements, 0), 0);
}

// One client per data folder and record port: a second one names the running one and ends.
TEST(ClientProcess, ASecondClientOnTheSameFolderOrPortSaysWhichOneRunsAndEndsWith1)
{
    ensureCoreApplication();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess camsim;
    ASSERT_TRUE(startCamsim(camsim, dir.path()));
    // An absolute path, because the second client's message is compared against this exact text.
    const QString first = QDir(dir.path()).absoluteFilePath(QStringLiteral("first"));
    QProcess running;
    running.setProgram(CLIENT);
    running.setArguments({QStringLiteral("--yes"), QStringLiteral("--quit-after"),
                          QStringLiteral("15"), QStringLiteral("--data-dir"), first,
                          QStringLiteral("127.0.0.1")});
    running.setWorkingDirectory(dir.path());
    running.setProcessEnvironment(headless());
    running.start();
    ASSERT_TRUE(running.waitForStarted());
    bool recording = false;
    // Port 17001 accepting a connection is taken as the sign that the first client is up. The poll
    // allows about 10 s and stops early if that client ends.
    for (int i = 0; i < 100 && !recording && running.state() == QProcess::Running; ++i) {
        recording = portAccepts("127.0.0.1", 17001);
        if (!recording)
            running.waitForFinished(100);
    }
    ASSERT_TRUE(recording);
    // The identification the refused clients must print: the running client's process id and its
    // data folder.
    const std::string runningOne =
        "进程 " + std::to_string(running.processId()) + ", 数据文件夹 " + first.toStdString();

    const QStringList second = {QStringLiteral("--yes"), QStringLiteral("--quit-after"),
                                QStringLiteral("1"), QStringLiteral("--data-dir")};
    // Both refused runs happen while the first client (15 s) is still running. The first shares
    // its folder, the second only the port, since its folder differs.
    const ClientRun sameFolder =
        runClient(QStringList(second) << first << QStringLiteral("127.0.0.1"), dir.path());
    const ClientRun samePort =
        runClient(QStringList(second)
                      << dir.filePath(QStringLiteral("second")) << QStringLiteral("127.0.0.1"),
                  dir.path());
    // The first client must be unaffected by the refused ones and still end with 0.
    EXPECT_TRUE(running.waitForFinished(30000));
    EXPECT_EQ(running.exitCode(), 0);
    camsim.terminate();
    camsim.waitForFinished();

    EXPECT_EQ(sameFolder.exitCode, 1);
    EXPECT_NE(sameFolder.err.find("数据文件夹 (" + runningOne + ")"), std::string::npos)
        << sameFolder.err;
    EXPECT_EQ(samePort.exitCode, 1);
    EXPECT_NE(samePort.err.find("记录端口 17001 已被占用 (" + runningOne + ")"), std::string::npos)
        << samePort.err;
}

TEST(ClientProcess, UnattendedOnceRunWithNoCameraLogsTheFailureAndEndsWith1)
{
    ensureCoreApplication();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A loopback address of its own, so the log line found is this run's.
    std::mt19937 random(std::random_device{}());
    const std::string address = "127." + std::to_string(random() % 200 + 20) + "." +
                                std::to_string(random() % 250 + 1) + "." +
                                std::to_string(random() % 250 + 1);
    const QString shot = dir.filePath(QStringLiteral("never.png"));
    // A copy of its own, so that its log folder is its own: the hour's log file takes one writer,
    // and another test's client may hold the one beside the built program.
    const QString copy = dir.filePath(QStringLiteral("bin/torvex-client"));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("bin"))));
    // The copy is made beside a new bin folder, so its logs go to bin/log, the folder read at the
    // end.
    ASSERT_TRUE(QFile::copy(CLIENT, copy));
    const ClientRun run =
        runClient({QStringLiteral("--yes"), QStringLiteral("--once"),
                   QStringLiteral("--quit-after"), QStringLiteral("1"),
                   QStringLiteral("--screenshot"), shot, QString::fromStdString(address)},
                  dir.path(), headless(), 60000, copy);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 1);
    // One attempt only: the wait between attempts was never entered.
    EXPECT_EQ(run.out.find("未就绪"), std::string::npos) << run.out;
    // The expected failure text comes from the same connectFailureText function used for every
    // unreachable address in these tests.
    const std::string text = connectFailureText(address);
    EXPECT_NE(run.err.find(text), std::string::npos) << run.err;
    // No window ever opened, so none was pictured.
    EXPECT_FALSE(QFile::exists(shot));

    // The log beside the executable holds the line at ERR.
    QDir logs(dir.filePath(QStringLiteral("bin/log")));
    bool logged = false;
    // Scans every matching log file and skips any it cannot open. Reading stops at the first line
    // that holds both the ERR marker and the failure text.
    for (const QFileInfo& file : logs.entryInfoList({QStringLiteral("ozm_log_*.txt")})) {
        QFile log(file.absoluteFilePath());
        if (!log.open(QIODevice::ReadOnly))
            continue;
        while (!log.atEnd() && !logged) {
            const std::string line = log.readLine().toStdString();
            logged = line.find("ERR") != std::string::npos && line.find(text) != std::string::npos;
        }
    }
    EXPECT_TRUE(logged);
}

// --once applies to every camera of a station: each is tried once, at the same time; any that
// cannot be reached is named on the standard error and the program ends with 1 before its window
// opens. With every camera up the station runs as without it.
TEST(ClientProcess, UnattendedOnceStationTriesEveryCameraOnce)
{
    ensureCoreApplication();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess near;
    QProcess other;
    ASSERT_TRUE(startCamsim(near, dir.path()));
    // A second simulator on the next loopback address, so the station below has two reachable
    // cameras.
    ASSERT_TRUE(startCamsim(other, dir.path(), {}, "127.0.0.2"));
    std::mt19937 random(std::random_device{}());
    // The third octet is fixed by the caller, so the two lone addresses always differ. Their other
    // octets are random, as in the single-camera test.
    const auto loneAddress = [&random](int third) {
        return "127." + std::to_string(random() % 200 + 20) + "." + std::to_string(third) + "." +
               std::to_string(random() % 250 + 1);
    };
    const std::string gone = loneAddress(1);
    const std::string away = loneAddress(2);
    const QString shot = dir.filePath(QStringLiteral("never.png"));
    // Three cameras are given: one named with a name= prefix and reachable, one bare and
    // unreachable, and one named and unreachable.
    const ClientRun failed = runClient(
        {QStringLiteral("--yes"), QStringLiteral("--once"), QStringLiteral("--quit-after"),
         QStringLiteral("5"), QStringLiteral("--screenshot"), shot, QStringLiteral("--data-dir"),
         dir.path(), QStringLiteral("near=127.0.0.1"), QString::fromStdString(gone),
         QString::fromStdString("far=" + away)},
        dir.path());
    ASSERT_TRUE(failed.finished);
    EXPECT_EQ(failed.exitCode, 1) << failed.err;
    // One attempt each: the wait between attempts was never entered.
    EXPECT_EQ(failed.out.find("未就绪"), std::string::npos) << failed.out;
    EXPECT_NE(failed.err.find(connectFailureText(gone)), std::string::npos) << failed.err;
    EXPECT_NE(failed.err.find(connectFailureText(away)), std::string::npos) << failed.err;
    // The reachable camera must not appear among the failures.
    EXPECT_EQ(failed.err.find(connectFailureText("127.0.0.1")), std::string::npos) << failed.err;
    EXPECT_FALSE(QFile::exists(shot));

    const QString shown = dir.filePath(QStringLiteral("station.png"));
    // Only reachable cameras this time, one named and one bare; with --once the run must still
    // reach its window and picture it.
    const ClientRun ran = runClient(
        {QStringLiteral("--yes"), QStringLiteral("--once"), QStringLiteral("--quit-after"),
         QStringLiteral("2"), QStringLiteral("--screenshot"), shown, QStringLiteral("--data-dir"),
         dir.path(), QStringLiteral("near=127.0.0.1"), QStringLiteral("127.0.0.2")},
        dir.path());
    ASSERT_TRUE(ran.finished);
    EXPECT_EQ(ran.exitCode, 0) << ran.err;
    EXPECT_TRUE(QFile::exists(shown));
    // kill rather than terminate; both simulators end here, after the last client run.
    near.kill();
    other.kill();
    near.waitForFinished();
    other.waitForFinished();
}

TEST(ClientProcess, CommandLineWorksWithoutADisplay)
{
    ensureCoreApplication();
    QTemporaryDir dir;
    // A platform that cannot start: only the command line may run.
    QProcessEnvironment noDisplay = QProcessEnvironment::systemEnvironment();
    // Forces the X11 platform and removes both display variables, so the window framework cannot
    // start.
    noDisplay.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    noDisplay.remove(QStringLiteral("DISPLAY"));
    noDisplay.remove(QStringLiteral("WAYLAND_DISPLAY"));

    // --help, --version and an unknown option are all answered before the framework is needed, so
    // they work here.
    const ClientRun help = runClient({QStringLiteral("--help")}, dir.path(), noDisplay);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--quit-after"), std::string::npos);

    const ClientRun version = runClient({QStringLiteral("--version")}, dir.path(), noDisplay);
    EXPECT_EQ(version.exitCode, 0);
    // The whole standard output must be exactly this one line.
    EXPECT_EQ(version.out, "torvex-client 1.02\n");

    // An unknown option ends with 2 and is named on the standard error.
    const ClientRun bad = runClient({QStringLiteral("--frobnicate")}, dir.path(), noDisplay);
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("frobnicate"), std::string::npos) << bad.err;

    // With a valid command line the framework is started, cannot be, and the entry says so.
    const ClientRun noFramework =
        runClient({QStringLiteral("--yes"), QStringLiteral("127.0.0.1")}, dir.path(), noDisplay);
    EXPECT_EQ(noFramework.exitCode, 1);
    EXPECT_NE(noFramework.out.find("错误: 窗口框架初始化失败"), std::string::npos)
        << noFramework.out << noFramework.err;
}

TEST(ClientProcess, ExportRunsWithoutADisplayOrACamera)
{
    ensureCoreApplication();
    QTemporaryDir dir;
    const std::string data = dir.filePath(QStringLiteral("station")).toStdString();
    std::filesystem::create_directories(data);
    {
        SqliteJournal journal(data + "/" + HISTORY_FILE);
        ASSERT_TRUE(journal.open());
        HistoryBatch batch;
        for (const char* time :
             {"2026-12-01 07:59:59.999", "2026-12-01 08:00:00.000", "2026-12-01 08:00:01.000"}) {
            MeasurementRecord record;
            record.station = "st";
            record.camera = "192.168.1.20";
            record.timeText = time;
            record.measuredAt = isoFromCameraTime(time);
            record.receivedAt = "2026-12-01T07:00:00.000Z";
            record.targets = {TargetMeasurement{0, 0, 1.25, -0.5, 1, -0.5, 80, 0.9},
                              TargetMeasurement{1, 2, NO_VALUE, NO_VALUE, 0, 0, 81, 0.8}};
            batch.measurements.push_back(record);
        }
        ASSERT_TRUE(journal.store(batch));
    }
    QProcessEnvironment noDisplay = QProcessEnvironment::systemEnvironment();
    noDisplay.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    noDisplay.remove(QStringLiteral("DISPLAY"));

    const QString dataDir = QString::fromStdString(data);
    // From the hour up to half a second past it, only the middle record falls inside. Its two
    // targets give two rows after the header, each line ending in CRLF.
    const ClientRun range =
        runClient({QStringLiteral("--export"), QStringLiteral("-"), QStringLiteral("--data-dir"),
                   dataDir, QStringLiteral("--from"), QStringLiteral("2026-12-01T08:00"),
                   QStringLiteral("--to"), QStringLiteral("2026-12-01T08:00:00.5")},
                  dir.path(), noDisplay);
    EXPECT_EQ(range.exitCode, 0) << range.err;
    EXPECT_EQ(range.out, "station,camera,measured_at,target,retcode,offset_x_mm,offset_y_mm,"
                         "best_x_mm,best_y_mm,circle_d,circle_s\r\n"
                         "st,192.168.1.20,2026-12-01T08:00:00.000,0,0,1.25,-0.5,1,-0.5,80,0.9\r\n"
                         "st,192.168.1.20,2026-12-01T08:00:00.000,1,2,,,0,0,81,0.8\r\n");

    // A day as both ends is the whole day; another camera's rows are none of these.
    for (const auto& [camera, lines] : {std::pair{"192.168.1.20", 7}, std::pair{"10.0.0.9", 1}}) {
        const ClientRun day = runClient(
            {QStringLiteral("--export"), QStringLiteral("-"), QStringLiteral("--data-dir"), dataDir,
             QStringLiteral("--from"), QStringLiteral("2026-12-01"), QStringLiteral("--to"),
             QStringLiteral("2026-12-01"), QStringLiteral("--camera"), QString::fromLatin1(camera)},
            dir.path(), noDisplay);
        EXPECT_EQ(day.exitCode, 0) << day.err;
        EXPECT_EQ(std::count(day.out.begin(), day.out.end(), '\n'), lines) << camera;
    }

    // Without --from or --to every record is taken. --targets 1 keeps target 1 only, so 3 rows
    // plus the header make 4 lines, written to a file in the working folder.
    const ClientRun toFile = runClient({QStringLiteral("--export"), QStringLiteral("out.csv"),
                                        QStringLiteral("--data-dir"), dataDir,
                                        QStringLiteral("--targets"), QStringLiteral("1")},
                                       dir.path(), noDisplay);
    EXPECT_EQ(toFile.exitCode, 0) << toFile.err;
    QFile csv(dir.filePath(QStringLiteral("out.csv")));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_EQ(csv.readAll().count('\n'), 4);

    // A start after the end is refused with exit code 2, "bad range" on the standard error, and
    // nothing written to the standard output.
    const ClientRun badRange =
        runClient({QStringLiteral("--export"), QStringLiteral("-"), QStringLiteral("--data-dir"),
                   dataDir, QStringLiteral("--from"), QStringLiteral("2026-12-02"),
                   QStringLiteral("--to"), QStringLiteral("2026-12-01")},
                  dir.path(), noDisplay);
    EXPECT_EQ(badRange.exitCode, 2);
    EXPECT_NE(badRange.err.find("bad range"), std::string::npos) << badRange.err;
    EXPECT_TRUE(badRange.out.empty());
}

TEST(ClientProcess, RebuildRollupsAndReportRunWithoutADisplayOrACamera)
{
    ensureCoreApplication();
    QTemporaryDir dir;
    const std::string data = dir.filePath(QStringLiteral("station")).toStdString();
    const std::string journalPath = data + "/" + HISTORY_FILE;
    std::filesystem::create_directories(data);
    {
        SqliteJournal journal(journalPath);
        ASSERT_TRUE(journal.open());
        // Kept without rollups, as a client before them kept its rows.
        journal.setRollups(false);
        HistoryBatch batch;
        for (const char* time : {"2026-12-01 08:00:00.000", "2026-12-01 08:00:10.000"}) {
            MeasurementRecord record;
            record.station = "st";
            record.camera = "192.168.1.20";
            record.timeText = time;
            record.measuredAt = isoFromCameraTime(time);
            record.receivedAt = "2026-12-01T07:00:00.000Z";
            record.targets = {TargetMeasurement{0, 0, 1.25, -0.5, 1, -0.5, 80, 0.9},
                              TargetMeasurement{1, 2, NO_VALUE, NO_VALUE, 0, 0, 81, 0.8}};
            batch.measurements.push_back(record);
        }
        ASSERT_TRUE(journal.store(batch));
    }
    QProcessEnvironment noDisplay = QProcessEnvironment::systemEnvironment();
    noDisplay.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    noDisplay.remove(QStringLiteral("DISPLAY"));
    const QString dataDir = QString::fromStdString(data);

    // No targets are listed before the rebuild, which confirms the stored rows alone do not supply
    // them.
    ASSERT_TRUE(HistoryRange(journalPath).targets("192.168.1.20").empty());
    const ClientRun rebuild =
        runClient({QStringLiteral("--rebuild-rollups"), QStringLiteral("--data-dir"), dataDir},
                  dir.path(), noDisplay);
    EXPECT_EQ(rebuild.exitCode, 0) << rebuild.err;
    // After the rebuild both stored targets, 0 and 1, are listed.
    EXPECT_EQ(HistoryRange(journalPath).targets("192.168.1.20"), (std::vector<int>{0, 1}));

    // The report covers the stored camera for the whole day and reports success on the standard
    // error.
    const ClientRun report = runClient(
        {QStringLiteral("--report"), QStringLiteral("out.pdf"), QStringLiteral("--data-dir"),
         dataDir, QStringLiteral("--from"), QStringLiteral("2026-12-01"), QStringLiteral("--to"),
         QStringLiteral("2026-12-01"), QStringLiteral("--camera"), QStringLiteral("192.168.1.20")},
        dir.path(), noDisplay);
    EXPECT_EQ(report.exitCode, 0) << report.err;
    EXPECT_NE(report.err.find("report written to out.pdf"), std::string::npos) << report.err;
    QFile pdf(dir.filePath(QStringLiteral("out.pdf")));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    // A written file must begin with the PDF signature.
    EXPECT_TRUE(pdf.read(5) == "%PDF-");

    // The report path lies in folders that do not exist, so writing must fail with exit code 1 and
    // "report failed".
    const ClientRun refused =
        runClient({QStringLiteral("--report"), QStringLiteral("no/such/folder/out.pdf"),
                   QStringLiteral("--data-dir"), dataDir},
                  dir.path(), noDisplay);
    EXPECT_EQ(refused.exitCode, 1) << refused.err;
    EXPECT_NE(refused.err.find("report failed"), std::string::npos) << refused.err;
}

} // namespace
