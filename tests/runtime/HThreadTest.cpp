/*
 * Tests HThread against a scratch log and a fixed clock. A thread is created suspended, Start runs
 * its procedure in repeated turns, each with a zeroed ThreadMessage, and Stop waits for the
 * current turn and logs the wait and the exit. Further cases cover the name the kernel keeps, Stop
 * before Start or twice, a missing procedure, an overriding Proc and a turn that throws. The
 * shared counters are static atomics because the turn procedures are plain functions with no test
 * object.
 */
#include "runtime/HThread.h"

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>

#include <pthread.h>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "runtime/HLog.h"

namespace {

using testsupport::countOf;
using testsupport::readFile;
using testsupport::waitUntil;

// The fixed local time the test clock reports, so that fileNameFor can name the log file the
// thread writes to.
constexpr platform::LocalTime AT_1030{2024, 5, 6, 10, 30, 0, 0};

// Every thread's log lines land in a scratch file; the display thread is not started.
class ThreadTest : public ::testing::Test {
protected:
    // The counters are static and outlive each test, so they are reset before every case.
    void SetUp() override
    {
        turns = 0;
        badMessages = 0;
    }

    std::string logText() const { return readFile(log.fileNameFor(AT_1030)); }

    testsupport::ScratchDir dir;
    testsupport::FixedClock clock{AT_1030};
    HLog log{dir.path() + "/log"};

    static std::atomic<int> turns;
    static std::atomic<int> badMessages;

    // Counts turns and flags any turn whose message is not all zero or whose user pointer is set;
    // the 1 ms sleep paces the turns.
    static void countTurn(ThreadMessage* message, void* user)
    {
        if (!message || message->message != 0 || message->wParam != 0 || message->lParam != 0 ||
            user != nullptr)
            ++badMessages;
        // Dirty the record: the next turn must receive a cleared one again.
        if (message)
            message->message = 0x1234;
        ++turns;
        platform::sleepMs(1);
    }
};

std::atomic<int> ThreadTest::turns{0};
std::atomic<int> ThreadTest::badMessages{0};

TEST_F(ThreadTest, RunsTurnsWithAZeroedMessageAndLogsStartAndExit)
{
    HThread thread("counted", &countTurn);
    EXPECT_STREQ(thread.name(), "counted");
    EXPECT_FALSE(thread.isRunning());
    // Twenty milliseconds with no turn shows the constructor did not start the procedure.
    platform::sleepMs(20);
    EXPECT_EQ(turns.load(), 0) << "created suspended";

    thread.Start();
    EXPECT_TRUE(thread.isRunning());
    ASSERT_TRUE(waitUntil([] { return turns.load() >= 3; }, 5000));
    thread.Stop();
    EXPECT_FALSE(thread.isRunning());
    EXPECT_EQ(badMessages.load(), 0);

    std::string text = logText();
    // Three debug lines, one each for the start, the wait and the exit counted below.
    EXPECT_EQ(countOf(text, "DBG: HThread at "), 3u);
    EXPECT_EQ(countOf(text, "线程'counted'已启动, handle: 0x"), 1u);
    EXPECT_EQ(countOf(text, "等待线程'counted'退出, handle: 0x"), 1u);
    EXPECT_EQ(countOf(text, "线程'counted'已退出, handle: 0x"), 1u);
}

// top -H and a debugger tell the threads apart by the name the kernel keeps.
TEST_F(ThreadTest, ThreadCarriesItsNameForTheOperatingSystem)
{
    // Static because the procedure is a captureless lambda with no way to reach test state; it is
    // reset so that a repeated run of this test gets a fresh promise.
    static std::promise<std::string> seen;
    seen = {};
    HThread thread("tcp record server thread", [](ThreadMessage*, void*) {
        // The procedure runs on every turn, but the promise can be set only once.
        static std::once_flag once;
        std::call_once(once, [] {
            char name[32] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            seen.set_value(name);
        });
    });
    thread.Start();
    std::future<std::string> name = seen.get_future();
    ASSERT_EQ(name.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // The kernel keeps at most 15 characters of a thread name plus the NUL, so the name is cut
    // there.
    EXPECT_EQ(name.get(), "tcp record serv");
    EXPECT_STREQ(thread.name(), "tcp record server thread") << "the log keeps the whole name";
    thread.Stop();
}

TEST_F(ThreadTest, StopOnANeverStartedThreadReturnsAtOnce)
{
    {
        HThread thread("idle", &countTurn);
        thread.Stop();
        EXPECT_FALSE(thread.isRunning());
    }
    platform::sleepMs(20);
    EXPECT_EQ(turns.load(), 0);
    // No start, wait or exit line mentions the thread, so Stop did not block on it.
    EXPECT_EQ(logText().find("idle"), std::string::npos) << "the thread never ran or waited";
}

TEST_F(ThreadTest, SecondStopDoesNothing)
{
    HThread thread("twice", &countTurn);
    thread.Start();
    ASSERT_TRUE(waitUntil([] { return turns.load() >= 1; }, 5000));
    thread.Stop();
    int turnsAfterStop = turns.load();
    thread.Stop();
    platform::sleepMs(10);
    // No turn ran after the first Stop returned, and the second Stop logged no further wait or
    // exit.
    EXPECT_EQ(turns.load(), turnsAfterStop);
    EXPECT_EQ(countOf(logText(), "等待线程'twice'退出"), 1u);
    EXPECT_EQ(countOf(logText(), "线程'twice'已退出"), 1u);
}

// A turn that blocks until the test releases it.
struct HeldTurn {
    std::mutex lock;
    std::condition_variable changed;
    bool inTurn = false;
    bool released = false;
    int started = 0;
    int finished = 0;
};
// The turn procedure gets no test object, so it reaches the shared HeldTurn through this pointer,
// which the test sets and clears.
HeldTurn* g_held = nullptr;

void holdTurn(ThreadMessage*, void*)
{
    std::unique_lock<std::mutex> hold(g_held->lock);
    ++g_held->started;
    g_held->inTurn = true;
    g_held->changed.notify_all();
    // The turn blocks here with the mutex released until the test sets released.
    g_held->changed.wait(hold, [] { return g_held->released; });
    ++g_held->finished;
}

TEST_F(ThreadTest, StopDuringATurnWaitsForItAndRunsNoFurtherTurn)
{
    HeldTurn held;
    g_held = &held;
    HThread thread("held", &holdTurn);
    thread.Start();
    {
        std::unique_lock<std::mutex> hold(held.lock);
        ASSERT_TRUE(
            held.changed.wait_for(hold, std::chrono::seconds(5), [&] { return held.inTurn; }));
    }

    // Stop is called from another thread because it is expected to block while the turn is held.
    std::future<void> stopping = std::async(std::launch::async, [&thread] { thread.Stop(); });
    // Fifty milliseconds without a return shows that Stop waits for the running turn.
    EXPECT_EQ(stopping.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
        << "Stop returned while the turn was still running";
    {
        std::lock_guard<std::mutex> hold(held.lock);
        held.released = true;
    }
    held.changed.notify_all();
    // Releasing the turn lets Stop finish; get also rethrows anything Stop threw.
    stopping.get();

    std::lock_guard<std::mutex> hold(held.lock);
    // Exactly one turn started and finished, so Stop kept the thread from beginning another.
    EXPECT_EQ(held.started, 1);
    EXPECT_EQ(held.finished, 1);
    g_held = nullptr;
}

TEST_F(ThreadTest, MissingProcedureLogsEveryTurnUntilStopped)
{
    HThread thread("bare", nullptr);
    // Set low so that three warnings arrive well inside the 5 s limit.
    thread.waitMs = 5;
    thread.Start();
    ASSERT_TRUE(
        waitUntil([this] { return countOf(logText(), "'bare' proc not set!") >= 3; }, 5000));
    thread.Stop();
    std::string text = logText();
    EXPECT_NE(text.find("WRN: HThread at "), std::string::npos);
    EXPECT_NE(text.find(": 'bare' proc not set!\r\n"), std::string::npos);
}

class OverridingThread final : public HThread {
public:
    // No procedure is given, so turns go to the overridden Proc instead.
    OverridingThread() : HThread("override", nullptr) {}
    // Stopped here, while Proc still belongs to this class.
    ~OverridingThread() override { Stop(); }
    std::atomic<int> procTurns{0};

protected:
    void Proc(ThreadMessage*) override { ++procTurns; }
};

TEST_F(ThreadTest, OverriddenProcRunsWhenNoProcedureIsGiven)
{
    OverridingThread thread;
    thread.Start();
    ASSERT_TRUE(waitUntil([&thread] { return thread.procTurns.load() >= 2; }, 5000));
    thread.Stop();
    EXPECT_EQ(logText().find("proc not set"), std::string::npos);
}

std::atomic<int> g_throwingTurns{0};

void throwOnFirstTurn(ThreadMessage*, void*)
{
    // Post-increment: only the call that finds 0 throws, and every later turn is still counted.
    if (g_throwingTurns++ == 0)
        throw std::runtime_error("first turn failed");
}

TEST_F(ThreadTest, ExceptionInATurnIsLoggedAndTheThreadGoesOn)
{
    g_throwingTurns = 0;
    HThread thread("thrower", &throwOnFirstTurn);
    thread.Start();
    ASSERT_TRUE(waitUntil([] { return g_throwingTurns.load() >= 3; }, 5000));
    thread.Stop();
    EXPECT_NE(logText().find("ERR: HThread at "), std::string::npos);
    EXPECT_NE(logText().find("first turn failed"), std::string::npos);
}

} // namespace
