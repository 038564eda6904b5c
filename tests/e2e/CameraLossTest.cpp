// The camera lost and found again, as an operator at the station sees it: the simulator is
// killed while the client runs on an X server, the screen is read back 5 s later (status bar
// offline, video dimmed with "no signal"), the simulator restarts, and 10 s later the video is
// live again and the chart marks the hole.

#include <csignal>
#include <functional>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include "E2eSupport.h"

#include "XwdImage.h"
#include "support/WaitUntil.h"

namespace {

// The main window's place on a screen without a window manager, as the client asks for it.
const QRect WINDOW(100, 100, 1024, 1024);
const QRgb FAILURE_RED = qRgb(0xc0, 0, 0);
const QRgb GAP_MARK = qRgb(220, 200, 0);

// An X server of its own for the test, on the first display number nobody holds.
class XServer final {
public:
    XServer()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (program.isEmpty())
            return;
        for (int number = 240; number < 300; ++number) {
            if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
                continue;
            m_display = QStringLiteral(":%1").arg(number);
            m_server.start(program, {m_display, QStringLiteral("-screen"), QStringLiteral("0"),
                                     QStringLiteral("1280x1200x24"), QStringLiteral("-nolisten"),
                                     QStringLiteral("tcp")});
            const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
            if (m_server.waitForStarted() &&
                testsupport::waitUntil(
                    [&] { return QFile::exists(socket) || m_server.state() != QProcess::Running; },
                    10000, pause100Ms) &&
                m_server.state() == QProcess::Running)
                return;
            m_server.kill();
            m_server.waitForFinished();
        }
        m_display.clear();
    }
    ~XServer()
    {
        m_server.terminate();
        if (!m_server.waitForFinished(5000))
            m_server.kill();
    }
    bool running() const { return !m_display.isEmpty(); }
    const QString& display() const { return m_display; }

    // The whole screen as xwd dumps it.
    QImage screenshot(const QString& file) const
    {
        QProcess dump;
        dump.start(QStringLiteral("xwd"),
                   {QStringLiteral("-root"), QStringLiteral("-silent"), QStringLiteral("-display"),
                    m_display, QStringLiteral("-out"), file});
        if (!dump.waitForFinished(10000) || dump.exitCode() != 0)
            return {};
        return readXwd(file);
    }

private:
    QString m_display;
    QProcess m_server;
};

class Camera final {
public:
    Camera(const QString& folder) : m_folder(folder) {}
    ~Camera() { kill(); }
    bool start(const QString& log)
    {
        return startLogged(m_process, m_folder, log, QStringLiteral(CAMSIM_EXE),
                           {QStringLiteral("--state"), m_folder + QStringLiteral("/camera.json"),
                            QStringLiteral("--fps"), QStringLiteral("10"),
                            QStringLiteral("--record-interval-ms"), QStringLiteral("1000")}) &&
               waitForPort(18001, 10000);
    }
    // As a power cut: no goodbye on any connection the process holds.
    void kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
    QString m_folder;
    QProcess m_process;
};

double meanBrightness(const QImage& image, const QRect& area)
{
    double sum = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); y += 2)
        for (int x = r.left(); x <= r.right(); x += 2)
            sum += qGray(image.pixel(x, y));
    return sum / ((r.width() / 2.0) * (r.height() / 2.0));
}

auto exactly(QRgb colour)
{
    return [colour](QRgb p) { return (p & 0xffffff) == (colour & 0xffffff); };
}

// Regions of the window: the upper part of the video view (clear of the centred mark), the
// chart, and the left half of the status bar (camera and video fields).
const QRect VIDEO(WINDOW.left() + 150, WINDOW.top() + 40, 724, 180);
const QRect CHART(WINDOW.left(), WINDOW.top() + 560, WINDOW.width(), 400);
const QRect STATUS_LEFT(WINDOW.left(), WINDOW.bottom() - 30, 500, 31);

} // namespace

TEST(CameraLoss, OfflineAndNoSignalWhenTheCameraDiesThenLiveWithAGapMark)
{
    XServer x;
    if (!x.running())
        GTEST_SKIP() << "no X virtual frame buffer (Xvfb) to run the client on";
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    // On a failure the pictures and logs stay for a look.
    struct KeepOnFailure {
        QTemporaryDir& dir;
        ~KeepOnFailure()
        {
            if (!::testing::Test::HasFailure())
                return;
            dir.setAutoRemove(false);
            std::fprintf(stderr, "pictures and logs kept in %s\n", qPrintable(dir.path()));
        }
    } keep{work};

    Camera camera(work.path());
    ASSERT_TRUE(camera.start(work.filePath(QStringLiteral("camsim1.log"))));

    QProcess client;
    // Closed however the test ends, before the camera and the X server go.
    struct CloseClient {
        QProcess& process;
        ~CloseClient()
        {
            process.terminate();
            if (!process.waitForFinished(15000))
                process.kill();
            process.waitForFinished(5000);
        }
    } closeClient{client};
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), x.display());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    client.setProcessEnvironment(environment);
    ASSERT_TRUE(startLogged(client, work.path(), work.filePath(QStringLiteral("client.log")),
                            QStringLiteral(CLIENT_EXE),
                            {QStringLiteral("--yes"), QStringLiteral("--quit-after"),
                             QStringLiteral("120"), QStringLiteral("--data-dir"),
                             work.filePath(QStringLiteral("data")), QStringLiteral("127.0.0.1")}));
    const QString dump = work.filePath(QStringLiteral("screen.xwd"));

    // Live: a bright picture, nothing red on the left of the status bar, a few records.
    QImage live;
    const bool wentLive = testsupport::waitUntil(
        [&] {
            live = x.screenshot(dump);
            return !live.isNull() && meanBrightness(live, VIDEO) > 60 &&
                   countPixels(live, STATUS_LEFT, exactly(FAILURE_RED)) == 0;
        },
        20000, pause100Ms);
    live.save(work.filePath(QStringLiteral("live.png")));
    ASSERT_TRUE(wentLive) << "the client never showed live video";
    QThread::msleep(4000); // a few records a second apart
    live = x.screenshot(dump);
    const double liveBrightness = meanBrightness(live, VIDEO);
    live.save(work.filePath(QStringLiteral("live.png")));

    camera.kill();
    QThread::msleep(5000);
    const QImage dead = x.screenshot(dump);
    ASSERT_FALSE(dead.isNull());
    dead.save(work.filePath(QStringLiteral("dead.png")));
    EXPECT_GT(countPixels(dead, STATUS_LEFT, exactly(FAILURE_RED)), 500)
        << "the status bar does not show the camera offline";
    EXPECT_LT(meanBrightness(dead, VIDEO), liveBrightness * 0.5)
        << "the last picture is not dimmed";
    // The centred 无视频信号: white text where the live picture has none.
    const QRect middle(VIDEO.left(), WINDOW.top() + 220, VIDEO.width(), 120);
    auto white = [](QRgb p) { return qRed(p) > 240 && qGreen(p) > 240 && qBlue(p) > 240; };
    EXPECT_GT(countPixels(dead, middle, white), 100) << "no 'no signal' text";

    ASSERT_TRUE(camera.start(work.filePath(QStringLiteral("camsim2.log"))));
    QThread::msleep(10000);
    const QImage back = x.screenshot(dump);
    ASSERT_FALSE(back.isNull());
    back.save(work.filePath(QStringLiteral("back.png")));
    EXPECT_GT(meanBrightness(back, VIDEO), liveBrightness * 0.8) << "the video did not come back";
    EXPECT_EQ(countPixels(back, STATUS_LEFT, exactly(FAILURE_RED)), 0) << "still offline";
    EXPECT_EQ(countPixels(live, CHART, exactly(GAP_MARK)), 0);
    EXPECT_GT(countPixels(back, CHART, exactly(GAP_MARK)), 50) << "no gap mark in the chart";
}
