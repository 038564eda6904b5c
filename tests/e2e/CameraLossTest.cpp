// The camera lost and found again, as an operator at the station sees it: the simulator is
// killed while the client runs on an X server, the screen is read back 5 s later (status bar
// offline, video dimmed with "no signal"), the simulator restarts, and 10 s later the video is
// live again and the chart marks the hole.

#include <algorithm>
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
#include "app/MainFrame.h"
#include "support/WaitUntil.h"

namespace {

// The main window's place on a screen without a window manager, as the client asks for it.
const QRect WINDOW(100, 100, 1024, 1024);
const QRgb FAILURE_RED = qRgb(0xc0, 0, 0);
const QRgb GAP_MARK = qRgb(220, 200, 0);

// An X server of its own for the test, on the first display number nobody holds.
class XServer final {
public:
    explicit XServer(const QString& screen = QStringLiteral("1280x1200x24"))
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (program.isEmpty())
            return;
        for (int number = 240; number < 300; ++number) {
            if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
                continue;
            m_display = QStringLiteral(":%1").arg(number);
            m_server.start(program, {m_display, QStringLiteral("-screen"), QStringLiteral("0"),
                                     screen, QStringLiteral("-nolisten"), QStringLiteral("tcp")});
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

    // The whole screen as xwd dumps it, or one window of it.
    QImage screenshot(const QString& file, const QString& window = QString()) const
    {
        QProcess dump;
        QStringList arguments = {QStringLiteral("-silent"), QStringLiteral("-display"), m_display,
                                 QStringLiteral("-out"), file};
        arguments << (window.isEmpty() ? QStringList{QStringLiteral("-root")}
                                       : QStringList{QStringLiteral("-id"), window});
        dump.start(QStringLiteral("xwd"), arguments);
        if (!dump.waitForFinished(10000) || dump.exitCode() != 0)
            return {};
        return readXwd(file);
    }

    // xdotool on this display: its output, empty on a failure.
    QString xdotool(const QStringList& arguments) const
    {
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_display);
        tool.setProcessEnvironment(environment);
        tool.start(QStringLiteral("xdotool"), arguments);
        if (!tool.waitForFinished(10000) || tool.exitCode() != 0)
            return {};
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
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
};

// The client on the X server, unattended, against the simulator on this host; closed however
// the test ends, before the camera and the X server (made before it) go.
class ClientOnDisplay final {
public:
    ~ClientOnDisplay()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(15000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

    bool start(const XServer& x, const QTemporaryDir& work, int quitAfterSeconds)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), x.display());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_process.setProcessEnvironment(environment);
        return startLogged(m_process, work.path(), work.filePath(QStringLiteral("client.log")),
                           QStringLiteral(CLIENT_EXE),
                           {QStringLiteral("--yes"), QStringLiteral("--quit-after"),
                            QString::number(quitAfterSeconds), QStringLiteral("--data-dir"),
                            work.filePath(QStringLiteral("data")), QStringLiteral("127.0.0.1")});
    }

private:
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
    const KeepOnFailure keep{work};

    Camera camera(work.path());
    ASSERT_TRUE(camera.start(work.filePath(QStringLiteral("camsim1.log"))));

    ClientOnDisplay client;
    ASSERT_TRUE(client.start(x, work, 120));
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

namespace {

// A window manager on the test's X server, with keys of its own for the window states an
// operator uses: Ctrl+Alt+M maximises and restores, Ctrl+Alt+F toggles full screen.
class WindowManager final {
public:
    WindowManager(const XServer& x, const QString& folder)
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (program.isEmpty())
            return;
        const QString config = folder + QStringLiteral("/openbox.xml");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <keyboard>
    <keybind key="C-A-m"><action name="ToggleMaximize"/></keybind>
    <keybind key="C-A-f"><action name="ToggleFullscreen"/></keybind>
  </keyboard>
</openbox_config>
)");
        file.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), x.display());
        m_process.setProcessEnvironment(environment);
        m_running = startLogged(m_process, folder, folder + QStringLiteral("/openbox.log"), program,
                                {QStringLiteral("--config-file"), config});
        QThread::msleep(1000);
        m_running = m_running && m_process.state() == QProcess::Running;
    }
    ~WindowManager()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }
    bool running() const { return m_running; }

private:
    QProcess m_process;
    bool m_running = false;
};

// The video view's middle in a grab of the main window: below the menu bar, where the window's
// split puts the video (above the chart, or beside it in a wide window), clear of the centred
// mark's text.
struct VideoAreas {
    QRect picture; // a band of the picture above the mark's text
    QRect text;    // where the mark's text stands
};

VideoAreas videoAreas(const QImage& window)
{
    const int menu = 30;
    const int status = 26;
    QRect video;
    QRect chart;
    MainFrameSplit(QRect(0, menu, window.width(), window.height() - menu - status),
                   VIEW_VIDEO | VIEW_CHART, video, chart);
    const QPoint centre = video.center();
    // The camera's 4:3 picture, fitted into the view.
    const int pictureWidth = std::min(video.width(), video.height() * 4 / 3);
    const int pictureHeight = pictureWidth * 3 / 4;
    const int pictureTop = video.top() + (video.height() - pictureHeight) / 2;
    return {QRect(centre.x() - pictureWidth / 3, pictureTop + pictureHeight / 10,
                  pictureWidth * 2 / 3, pictureHeight / 4),
            QRect(centre - QPoint(80, 30), QSize(160, 60))};
}

bool whitePixel(QRgb p)
{
    return qRed(p) > 240 && qGreen(p) > 240 && qBlue(p) > 240;
}

} // namespace

// The window maximised, restored, resized and made full screen by a window manager, the camera
// dying and returning in each state: the window shows the mark over a dimmed picture while the
// camera is away and the live picture once it is back, whatever its size.
TEST(CameraLoss, MarkAndLiveVideoInEveryWindowState)
{
    XServer x(QStringLiteral("1366x768x24"));
    if (!x.running())
        GTEST_SKIP() << "no X virtual frame buffer (Xvfb) to run the client on";
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const KeepOnFailure keep{work};
    WindowManager manager(x, work.path());
    if (!manager.running())
        GTEST_SKIP() << "no window manager (openbox) to maximise the window with";

    Camera camera(work.path());
    ASSERT_TRUE(camera.start(work.filePath(QStringLiteral("camsim1.log"))));
    ClientOnDisplay client;
    ASSERT_TRUE(client.start(x, work, 400));
    QString window;
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            window = x.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                QStringLiteral("--name"), QStringLiteral("TORVEX v")})
                         .section(QLatin1Char('\n'), 0, 0);
            return !window.isEmpty();
        },
        20000, pause100Ms))
        << "no client window";
    const QString dump = work.filePath(QStringLiteral("window.xwd"));
    auto grab = [&] { return x.screenshot(dump, window); };
    auto key = [&](const char* keys) {
        x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        x.xdotool({QStringLiteral("key"), QString::fromLatin1(keys)});
    };

    struct State {
        const char* name;
        std::function<void()> enter;
        QSize size; // the window's size in that state
    };
    const State states[] = {
        {"as opened", [] {}, QSize()},
        {"maximised", [&] { key("ctrl+alt+m"); }, QSize(1366, 0)},
        {"restored", [&] { key("ctrl+alt+m"); }, QSize()},
        {"resized",
         [&] {
             x.xdotool({QStringLiteral("windowsize"), QStringLiteral("--sync"), window,
                        QStringLiteral("901"), QStringLiteral("613")});
         },
         QSize(901, 613)},
        {"full screen", [&] { key("ctrl+alt+f"); }, QSize(1366, 768)},
    };
    int turn = 0;
    for (const State& state : states) {
        SCOPED_TRACE(state.name);
        state.enter();
        QThread::msleep(1500);
        const QString name = QStringLiteral("%1-%2").arg(++turn).arg(QLatin1String(state.name));
        QImage live;
        double liveBrightness = 0;
        const bool wentLive = testsupport::waitUntil(
            [&] {
                live = grab();
                liveBrightness = live.isNull() ? 0 : meanBrightness(live, videoAreas(live).picture);
                return liveBrightness > 60;
            },
            20000, pause100Ms);
        live.save(work.filePath(name + QStringLiteral("-live.png")));
        ASSERT_TRUE(wentLive) << "no live video";
        // The window really is in the state: maximised fills the screen's width, full screen
        // all of it.
        if (state.size.width() > 0) {
            EXPECT_EQ(live.width(), state.size.width());
        }
        if (state.size.height() > 0) {
            EXPECT_EQ(live.height(), state.size.height());
        }
        // What the screen must keep showing (the window's size after the camera's return).
        const QSize size = live.size();

        camera.kill();
        QThread::msleep(4500);
        const QImage dead = grab();
        ASSERT_FALSE(dead.isNull());
        dead.save(work.filePath(name + QStringLiteral("-dead.png")));
        const VideoAreas areas = videoAreas(dead);
        EXPECT_EQ(dead.size(), size);
        EXPECT_LT(meanBrightness(dead, areas.picture), liveBrightness * 0.5)
            << "the last picture is not dimmed at " << size.width() << "x" << size.height();
        EXPECT_GT(countPixels(dead, areas.text, whitePixel), 100)
            << "no 'no signal' text at " << size.width() << "x" << size.height();

        ASSERT_TRUE(camera.start(work.filePath(name + QStringLiteral("-camsim.log"))));
        QImage back;
        const bool cameBack = testsupport::waitUntil(
            [&] {
                back = grab();
                return !back.isNull() &&
                       meanBrightness(back, videoAreas(back).picture) > liveBrightness * 0.8;
            },
            20000, pause100Ms);
        back.save(work.filePath(name + QStringLiteral("-back.png")));
        EXPECT_TRUE(cameBack) << "the video did not come back at " << size.width() << "x"
                              << size.height();
    }
}
