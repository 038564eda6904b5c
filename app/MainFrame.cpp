#include "app/MainFrame.h"

#include <algorithm>
#include <cinttypes>
#include <condition_variable>
#include <mutex>

#include <QAction>
#include <QCoreApplication>
#include <QIcon>
#include <QThread>
#include <QTimer>

#include "app/FrameRecordViews.h"
#include "app/MainWindow.h"
#include "app/WindowPlacement.h"
#include "chart/ChartChildView.h"
#include "liveview/CameraView.h"
#include "platform/NativeThread.h"
#include "platform/ui/GuiThread.h"
#include "platform/ui/ViewWindow.h"
#include "runtime/CameraContext.h"
#include "runtime/HLog.h"

// Outside any namespace, as the resource compiler's initialiser requires; the resources live in
// a static library, so nothing would pull them in otherwise.
static void loadResources()
{
    static const bool loaded = [] {
        Q_INIT_RESOURCE(resources);
        return true;
    }();
    (void)loaded;
}

namespace {

// The cycle's UI run as the run loop sees it: MainFrameClose waits for its end.
struct UiRun {
    std::mutex mutex;
    std::condition_variable endedSignal;
    bool active = false;
    uintptr_t handle = 0; // the GUI thread, as the start and exit lines name it
    uint32_t id = 0;
};

UiRun& uiRun()
{
    static UiRun run;
    return run;
}

// The command line's close options, set by the run loop before its first window opens.
int g_quitAfterSeconds = 0;
QString g_screenshotPath;

// A client area at least 3:2 wide puts the chart beside the video instead of under it.
constexpr int WIDE_WIDTH = 3;
constexpr int WIDE_HEIGHT = 2;
// The shape of the camera's picture (2048 x 1536), which the video keeps beside the chart.
constexpr int PICTURE_WIDTH = 4;
constexpr int PICTURE_HEIGHT = 3;

QRect rectFromEdges(int left, int top, int right, int bottom)
{
    return QRect(left, top, right - left, bottom - top);
}

void waitForUiRunEnd()
{
    UiRun& run = uiRun();
    if (!isGuiThread()) {
        std::unique_lock lock(run.mutex);
        run.endedSignal.wait(lock, [&run] { return !run.active; });
        return;
    }
    // On the GUI thread the window can only die while events are handled here.
    for (;;) {
        {
            std::lock_guard lock(run.mutex);
            if (!run.active)
                return;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(2);
    }
}

} // namespace

void MainFrameSetCloseOptions(int quitAfterSeconds, const std::string& screenshotPath)
{
    g_quitAfterSeconds = quitAfterSeconds;
    g_screenshotPath = QString::fromStdString(screenshotPath);
}

void MainFrameStart(MainFrameState* frame)
{
    {
        std::lock_guard lock(uiRun().mutex);
        uiRun().active = true;
    }
    postToGuiThread([frame] { MainFrameThreadProc(frame); });
}

uint32_t MainFrameThreadProc(MainFrameState* frame)
{
    UiRun& run = uiRun();
    uintptr_t handle;
    uint32_t id;
    {
        std::lock_guard lock(run.mutex);
        run.handle = reinterpret_cast<uintptr_t>(QThread::currentThreadId());
        run.id = platform::currentThreadId();
        handle = run.handle;
        id = run.id;
    }
    LOGF(LOG_MSG, "UI线程已启动, handle: 0x%016" PRIXPTR ", id: 0x%X\r\n", handle, id);
    MainFrameRun(frame);
    return 0;
}

void MainFrameRunEnded()
{
    UiRun& run = uiRun();
    bool wasActive;
    uintptr_t handle;
    uint32_t id;
    {
        std::lock_guard lock(run.mutex);
        wasActive = run.active;
        handle = run.handle;
        id = run.id;
    }
    if (wasActive)
        LOGF(LOG_MSG, "UI线程已退出, handle: 0x%016" PRIXPTR ", id: 0x%X\r\n", handle, id);
    {
        std::lock_guard lock(run.mutex);
        run.active = false;
    }
    run.endedSignal.notify_all();
}

QIcon MainFrameIcon()
{
    loadResources();
    return QIcon(QStringLiteral(":/icon101.png"));
}

void MainFrameRun(MainFrameState* frame)
{
    GUI_THREAD_ONLY();
    auto* window = new MainWindow(frame); // builds the menus
    window->setWindowTitle(QString::asprintf("TORVEX v1.02 - %s", cameraIp().c_str()));
    window->setWindowIcon(MainFrameIcon());
    placeWindow(window, windowPlacementFile());
    window->show();
    frame->window = window;

    QRect video;
    QRect chart;
    MainFrameSplit(window->clientArea()->rect(), frame->viewFlags, video, chart);
    installFrameRecordViews();
    frame->cameraView = new CameraView;
    ViewWindow* videoWindow = frame->cameraView->CreateViewWindow(window->clientArea(), video);
    if (videoWindow)
        videoWindow->show();
    frame->chartView = new CChartChildView;
    ViewWindow* chartWindow = frame->chartView->CreateViewWindow(window->clientArea(), chart);
    if (chartWindow)
        chartWindow->show();
    window->setViewWindows(videoWindow, chartWindow);

    if (!g_screenshotPath.isEmpty())
        window->setScreenshotPath(g_screenshotPath);
    if (g_quitAfterSeconds > 0)
        QTimer::singleShot(g_quitAfterSeconds * 1000, window, &MainWindow::requestClose);

    frame->windowCreated = 1;
}

void MainFrameClose()
{
    LOGF(LOG_DBG, "main frame closing...\n");
    MainFrameState* frame = currentCamera().mainFrame;
    if (frame) {
        runOnGuiThread([frame] {
            if (frame->window)
                frame->window->requestClose();
        });
    }
    waitForUiRunEnd();
    if (frame) {
        runOnGuiThread([frame] {
            MainFrameDestroyViews(frame);
            // Normally gone already; a window that never ran its UI run goes here.
            delete frame->window;
        });
    }
    LOGF(LOG_DBG, "main frame closed.\n");
}

void MainFrameDestroyViews(MainFrameState* frame)
{
    if (frame->cameraView) {
        frame->cameraView->DestroyViewWindow();
        delete frame->cameraView;
        frame->cameraView = nullptr;
    }
    if (frame->chartView) {
        frame->chartView->DestroyViewWindow();
        delete frame->chartView;
        frame->chartView = nullptr;
    }
}

void MainFrameSplit(const QRect& client, int32_t viewFlags, QRect& video, QRect& chart)
{
    const int left = client.left();
    const int top = client.top();
    const int right = client.left() + client.width();
    const int bottom = client.top() + client.height();
    if (viewFlags == (VIEW_VIDEO | VIEW_CHART) &&
        client.width() * WIDE_HEIGHT >= client.height() * WIDE_WIDTH) {
        // Side by side: the video as wide as its picture needs at the full height, the chart
        // the rest, never less than a third.
        const int width =
            std::min(client.height() * PICTURE_WIDTH / PICTURE_HEIGHT, client.width() * 2 / 3);
        video = QRect(left, top, width, client.height());
        chart = rectFromEdges(left + width, top, right, bottom);
        return;
    }
    if (viewFlags == (VIEW_VIDEO | VIEW_CHART)) {
        // Whole pairs of rows for the chart; an odd remainder overlaps instead of leaving a gap.
        const int h = ((bottom - top) / 4) * 2;
        video = rectFromEdges(left, top, right, bottom - h);
        chart = rectFromEdges(left, top + h, right, bottom);
        return;
    }
    video = (viewFlags & VIEW_VIDEO) ? client : QRect(0, 0, 0, 0);
    chart = (viewFlags & VIEW_CHART) ? client : QRect(0, 0, 0, 0);
}

void MainFrameLayout(MainFrameState* frame)
{
    GUI_THREAD_ONLY();
    MainWindow* window = frame->window;
    if (!window)
        return;
    QRect video;
    QRect chart;
    MainFrameSplit(window->clientArea()->rect(), frame->viewFlags, video, chart);
    if (frame->cameraView && window->videoWindow())
        window->videoWindow()->setGeometry(video);
    if (frame->chartView && window->chartWindow())
        window->chartWindow()->setGeometry(chart);
    if (frame->viewFlags == 0)
        MainFramePaint(frame);
}

void MainFramePaint(MainFrameState* frame)
{
    GUI_THREAD_ONLY();
    if (frame->window)
        frame->window->clientArea()->update();
}

QAction* MainFrameAction(MainFrameState* frame, int id)
{
    if (!frame || !frame->window)
        return nullptr;
    return frame->window->findChild<QAction*>(QStringLiteral("cmd%1").arg(id));
}
