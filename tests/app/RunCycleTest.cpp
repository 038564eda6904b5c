// Whole run cycles of AppRun against two simulated cameras in this process (127.0.0.1 and
// 127.0.0.2, fixed ports): start, reconnect to a new address, close, and the ways it ends.
// This executable sits in a folder of its own, so the log folder beside it is its own too.

#include <dirent.h>

#include <atomic>
#include <fstream>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>

#include "AppTestSupport.h"
#include "app/MainFrame.h"
#include "app/MainFrameIds.h"
#include "app/MainWindow.h"
#include "app/StationStatusBar.h"
#include "app/ozmDemo.h"
#include "config/dialogs/CDialogConnection.h"
#include "liveview/CameraView.h"
#include "platform/Clock.h"
#include "platform/NativeThread.h"
#include "platform/Paths.h"
#include "platform/ui/MessageBox.h"
#include "runtime/HLog.h"
#include "runtime/RunState.h"
#include "runtime/StationState.h"
#include "sim/CameraSim.h"

namespace {

struct Box {
    std::string text;
    std::string caption;
};

// AppRun on a thread of its own while this (the GUI) thread handles events.
class AppRunner {
public:
    void start(const AppOptions& options)
    {
        m_thread = std::thread([this, options] {
            m_status = AppRun(options);
            m_done = true;
        });
    }
    bool waitDone(int timeoutMs = 30000)
    {
        const bool done = apptest::waitHandlingEvents([this] { return m_done.load(); }, timeoutMs);
        if (done && m_thread.joinable())
            m_thread.join();
        return done;
    }
    int status() const { return m_status; }
    ~AppRunner()
    {
        if (m_thread.joinable()) {
            if (MainFrameState* frame = g_mainFrame; frame && frame->window)
                frame->window->close();
            waitDone(60000);
            if (m_thread.joinable())
                m_thread.join();
        }
    }

private:
    std::thread m_thread;
    std::atomic<bool> m_done{false};
    int m_status = -1;
};

std::string title(const std::string& address)
{
    return "TORVEX v1.02 - " + address;
}

// Waits until the current frame's window carries this title; returns that frame.
MainFrameState* waitForWindow(const std::string& address)
{
    MainFrameState* found = nullptr;
    apptest::waitHandlingEvents(
        [&] {
            MainFrameState* frame = g_mainFrame;
            if (frame && frame->windowCreated && frame->window &&
                frame->window->windowTitle().toStdString() == title(address))
                found = frame;
            return found != nullptr;
        },
        20000);
    return found;
}

void answerConnectionDialog(const char* address)
{
    apptest::onNextModal([address](QWidget* modal) {
        auto* dialog = qobject_cast<CDialogConnection*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QLineEdit*>()->setText(QString::fromUtf8(address));
        dialog->accept();
    });
}

// How many lines of each log file beside this executable contain text.
std::map<std::string, int> logLinesWith(const std::string& text)
{
    std::map<std::string, int> counts;
    const std::string folder = platform::executableDir() + "/log";
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            std::ifstream file(folder + "/" + entry->d_name);
            std::string line;
            int n = 0;
            while (std::getline(file, line))
                n += line.find(text) != std::string::npos;
            counts[entry->d_name] = n;
        }
        closedir(dir);
    }
    return counts;
}

class RunCycle : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        apptest::application();
        for (const char* address : {"127.0.0.1", "127.0.0.2"}) {
            SimOptions options;
            options.bindAddress = address;
            options.width = 640;
            options.height = 480;
            options.fps = 10;
            options.logSink = [](const std::string&) {};
            auto* sim = new CameraSim(options);
            ASSERT_TRUE(sim->start()) << address;
            sims.push_back(sim);
        }
    }

    static void TearDownTestSuite()
    {
        for (CameraSim* sim : sims)
            delete sim;
        sims.clear();
    }

    void SetUp() override
    {
        boxes.clear();
        setMessageBoxHook([](QWidget*, const QString& text, const QString& caption) {
            boxes.push_back({text.toStdString(), caption.toStdString()});
        });
        // Stopping while the camera is connected asks first; 是 here.
        questions.clear();
        setQuestionBoxHook([](QWidget*, const QString& text, const QString&) {
            questions.push_back(text.toStdString());
            return true;
        });
        setCameraIp("127.0.0.1");
        baselineThreads = apptest::ownThreadCount();
    }

    void TearDown() override
    {
        setMessageBoxHook({});
        setQuestionBoxHook({});
    }

    static std::vector<CameraSim*> sims;
    static std::vector<Box> boxes;
    static std::vector<std::string> questions;
    int baselineThreads = 0;
};

std::vector<CameraSim*> RunCycle::sims;
std::vector<Box> RunCycle::boxes;
std::vector<std::string> RunCycle::questions;

TEST_F(RunCycle, StartsReconnectsToANewAddressAndEndsWhenTheWindowCloses)
{
    CameraSim& first = *sims[0];
    CameraSim& second = *sims[1];
    const int hourAtStart = platform::localTimeNow().hour;
    const std::map<std::string, int> startsBefore = logLinesWith("UI线程已启动");
    const std::map<std::string, int> exitsBefore = logLinesWith("UI线程已退出");
    const int secondUploadsBefore = second.requestCount("set_configure_upload");

    AppRunner runner;
    AppOptions options;
    options.unattended = true;
    runner.start(options);

    MainFrameState* frame = waitForWindow("127.0.0.1");
    ASSERT_NE(frame, nullptr);
    HLog* logger = g_log;
    ASSERT_NE(logger, nullptr);
    // The start of the cycle configured the camera, each command once.
    for (const char* method : {"set_configure_upload", "set_configure_siteinfo",
                               "get_configure_trigger", "set_configure_video", "get_configure_tpd"})
        EXPECT_GE(first.requestCount(method), 1) << method;
    // The run loop polls for the window, then loads the camera's targets into the view and
    // starts the cycle's two workers (beside itself and the log display thread).
    const int cameraTargets = static_cast<int>(first.configObject("tpd_cfg")["targets"].size());
    EXPECT_GT(cameraTargets, 0);
    EXPECT_TRUE(apptest::waitHandlingEvents([&] {
        HLockGuard guard(*frame->cameraView);
        return frame->cameraView->m_targetCount == cameraTargets;
    }));
    EXPECT_TRUE(apptest::waitHandlingEvents(
        [&] { return apptest::ownThreadCount() >= baselineThreads + 4; }));

    answerConnectionDialog("127.0.0.2");
    MainFrameOnCommand(CMD_CONNECT);
    MainFrameState* next = waitForWindow("127.0.0.2");
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(g_log.load(), logger);
    EXPECT_EQ(second.requestCount("set_configure_upload"), secondUploadsBefore + 1);
    EXPECT_EQ(next->viewFlags.load(), VIEW_VIDEO | VIEW_CHART);
    EXPECT_TRUE(MainFrameAction(next, CMD_VIEW_VIDEO)->isChecked());
    EXPECT_TRUE(boxes.empty());

    // The operator's close box ends the program.
    next->window->close();
    ASSERT_TRUE(runner.waitDone());
    EXPECT_EQ(runner.status(), 0);
    EXPECT_EQ(g_mainFrame.load(), nullptr);
    EXPECT_EQ(g_log.load(), nullptr);
    EXPECT_EQ(g_quit.load(), 1);
    EXPECT_EQ(g_reconnect.load(), 0);
    EXPECT_EQ(apptest::ownThreadCount(), baselineThreads);

    // Both cycles' UI runs logged into the same file (that of the hour; two files only when
    // the hour turned during the test).
    std::map<std::string, int> startsAfter = logLinesWith("UI线程已启动");
    std::map<std::string, int> exitsAfter = logLinesWith("UI线程已退出");
    int files = 0;
    int starts = 0;
    for (const auto& [name, count] : startsAfter) {
        const int added = count - (startsBefore.count(name) ? startsBefore.at(name) : 0);
        files += added > 0;
        starts += added;
    }
    EXPECT_EQ(starts, 2);
    if (platform::localTimeNow().hour == hourAtStart) {
        EXPECT_EQ(files, 1);
    }
    int exits = 0;
    for (const auto& [name, count] : exitsAfter)
        exits += count - (exitsBefore.count(name) ? exitsBefore.at(name) : 0);
    EXPECT_EQ(exits, 2);
}

// Answers the next connection dialogs in turn: notes what each showed in shown, then types the
// answer and confirms, or cancels for a null answer. Each answer waits for the dialog after the
// last, so one opening inside another's modal loop is still met.
void answerDialogs(std::vector<const char*> answers, std::vector<QString>* shown)
{
    if (answers.empty())
        return;
    apptest::onNextModal([answers, shown](QWidget* modal) {
        auto* dialog = qobject_cast<CDialogConnection*>(modal);
        ASSERT_NE(dialog, nullptr);
        auto* edit = dialog->findChild<QLineEdit*>();
        shown->push_back(edit->text());
        const char* answer = answers.front();
        answerDialogs({answers.begin() + 1, answers.end()}, shown);
        if (!answer) {
            dialog->reject();
            return;
        }
        edit->setText(QString::fromUtf8(answer));
        dialog->accept();
    });
}

// A mistyped address must not end the program: the failure is shown, then the connection
// dialog again with the address that failed, at the start and after a reconnect alike.
TEST_F(RunCycle, AnUnreachableAddressBringsTheConnectionDialogBack)
{
    setCameraIp("127.0.0.3"); // nothing listens there
    std::vector<QString> shown;
    answerDialogs({"127.0.0.3", "127.0.0.1"}, &shown);
    AppRunner runner;
    runner.start(AppOptions{});
    MainFrameState* frame = waitForWindow("127.0.0.1");
    ASSERT_NE(frame, nullptr);
    // The second dialog is pre-filled with the address that failed.
    EXPECT_EQ(shown,
              (std::vector<QString>{QStringLiteral("127.0.0.3"), QStringLiteral("127.0.0.3")}));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "连接相机127.0.0.3失败，请确认IP地址是否正确，网线连接是否正常!");
    EXPECT_EQ(boxes[0].caption, applicationTitle().toStdString());

    // A reconnect to an unreachable address: the box, the dialog again, and cancel there ends
    // the program with status 0.
    shown.clear();
    answerDialogs({"127.0.0.3", nullptr}, &shown);
    MainFrameOnCommand(CMD_CONNECT);
    ASSERT_TRUE(runner.waitDone());
    EXPECT_EQ(runner.status(), 0);
    EXPECT_EQ(shown,
              (std::vector<QString>{QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.3")}));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, "连接相机127.0.0.3失败，请确认IP地址是否正确，网线连接是否正常!");
    EXPECT_EQ(g_mainFrame.load(), nullptr);
    EXPECT_EQ(apptest::ownThreadCount(), baselineThreads);
}

// 断开 ends the cycle and asks for an address; cancel there ends the program.
TEST_F(RunCycle, DisconnectShowsTheConnectionDialogAndCancelEnds)
{
    std::vector<QString> shown;
    answerDialogs({"127.0.0.1"}, &shown);
    AppRunner runner;
    runner.start(AppOptions{});
    MainFrameState* frame = waitForWindow("127.0.0.1");
    ASSERT_NE(frame, nullptr);
    // An interactive run asks before it stops monitoring a connected camera.
    ASSERT_TRUE(
        apptest::waitHandlingEvents([] { return stationState().snapshot().cameraOnline; }, 10000));
    answerDialogs({nullptr}, &shown);
    MainFrameOnCommand(CMD_DISCONNECT);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions[0].find("确定要断开吗"), std::string::npos) << questions[0];
    ASSERT_TRUE(runner.waitDone());
    EXPECT_EQ(runner.status(), 0);
    EXPECT_EQ(shown,
              (std::vector<QString>{QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1")}));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(g_mainFrame.load(), nullptr);
}

TEST_F(RunCycle, CancellingTheConnectionDialogEndsWithoutTouchingTheCamera)
{
    const int reads = sims[0]->requestCount("get_configure_upload");
    apptest::onNextModal(apptest::rejectModal);
    AppRunner runner;
    runner.start(AppOptions{});
    ASSERT_TRUE(runner.waitDone());
    EXPECT_EQ(runner.status(), 0);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(sims[0]->requestCount("get_configure_upload"), reads);
    EXPECT_EQ(g_mainFrame.load(), nullptr);
}

// An unattended station whose camera is not up yet opens its window, shows the wait in the
// status bar and goes on once the camera answers.
int badAnswerLines()
{
    int count = 0;
    for (const auto& [file, lines] : logLinesWith("未就绪 (相机未完成"))
        count += lines;
    return count;
}

TEST_F(RunCycle, AnUnattendedRunWaitsForTheCameraAndShowsTheWait)
{
    const int linesBefore = badAnswerLines();
    setCameraIp("127.0.0.3"); // nothing listens there yet
    AppRunner runner;
    AppOptions options;
    options.unattended = true;
    runner.start(options);
    MainFrameState* frame = waitForWindow("127.0.0.3");
    ASSERT_NE(frame, nullptr);
    QLabel* wait = nullptr;
    ASSERT_TRUE(apptest::waitHandlingEvents(
        [&] {
            wait =
                frame->window
                    ? frame->window->stationStatusBar()->field(QStringLiteral("statusCameraWait"))
                    : nullptr;
            return wait && wait->isVisible();
        },
        5000));
    EXPECT_TRUE(wait->text().startsWith(QStringLiteral("等待相机: 无法连接相机: ")))
        << wait->text().toStdString();
    EXPECT_TRUE(wait->text().endsWith(QStringLiteral(" s 后重试"))) << wait->text().toStdString();

    SimOptions late;
    late.bindAddress = "127.0.0.3";
    late.width = 640;
    late.height = 480;
    late.fps = 10;
    late.logSink = [](const std::string&) {};
    // Up, but answering every request with an error code at first.
    late.faults = {"nonzero-code"};
    CameraSim camera(late);
    ASSERT_TRUE(camera.start());
    // The next attempt, at most 5 s after the first, gets the bad answer: the wait says so,
    // and the log gets one line for the new reason.
    EXPECT_TRUE(apptest::waitHandlingEvents(
        [&] { return wait->text().startsWith(QStringLiteral("等待相机: 相机未完成 ")); }, 10000))
        << wait->text().toStdString();
    EXPECT_EQ(badAnswerLines() - linesBefore, 1);
    camera.setFault("nonzero-code", false);
    // The one after it, 10 s later, points the camera's records here.
    EXPECT_TRUE(apptest::waitHandlingEvents(
        [&] { return camera.requestCount("set_configure_upload") == 1; }, 15000));
    EXPECT_TRUE(apptest::waitHandlingEvents([&] { return !wait->isVisible(); }, 3000));
    frame->window->close();
    ASSERT_TRUE(runner.waitDone());
    EXPECT_EQ(runner.status(), 0);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(g_mainFrame.load(), nullptr);
}

TEST_F(RunCycle, AnUnattendedRunClosedWhileWaitingEndsWith0)
{
    setCameraIp("127.0.0.3");
    AppRunner runner;
    AppOptions options;
    options.unattended = true;
    runner.start(options);
    MainFrameState* frame = waitForWindow("127.0.0.3");
    ASSERT_NE(frame, nullptr);
    frame->window->close();
    ASSERT_TRUE(runner.waitDone(10000));
    EXPECT_EQ(runner.status(), 0);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(g_mainFrame.load(), nullptr);
    EXPECT_EQ(apptest::ownThreadCount(), baselineThreads);
}

TEST_F(RunCycle, AnUnattendedOnceRunThatCannotReachTheCameraEndsWithStatus1AndNoBox)
{
    setCameraIp("127.0.0.3");
    AppRunner runner;
    AppOptions options;
    options.unattended = true;
    options.once = true;
    runner.start(options);
    ASSERT_TRUE(runner.waitDone(10000));
    EXPECT_EQ(runner.status(), 1);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(g_mainFrame.load(), nullptr);
}

} // namespace
