// A camera's command worker: its tasks run in order, one at a time, bound to the camera, and the
// camera counts as busy until they are done; stopping drops what waits and cuts short what runs.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "runtime/CameraContext.h"
#include "runtime/CommandQueue.h"

namespace {

// A gate a task waits at until the test opens it.
class Gate final {
public:
    void open()
    {
        {
            std::lock_guard hold(m_lock);
            m_open = true;
        }
        m_wake.notify_all();
    }
    void wait()
    {
        std::unique_lock hold(m_lock);
        m_wake.wait(hold, [this] { return m_open; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_open = false;
};

} // namespace

TEST(CommandQueue, RunsItsTasksInOrderOneAtATimeOnItsCamera)
{
    CameraContext camera("10.0.0.7");
    CommandQueue& queue = camera.commands();
    Gate first;
    std::mutex lock;
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
    std::atomic<int> idleCalls{0};
    std::atomic<bool> allOnTheCamera{true};
    queue.setIdleHandler([&] { ++idleCalls; });
    for (int i = 0; i < 3; ++i) {
        queue.post([&, i] {
            const int now = ++running;
            mostAtOnce = std::max(mostAtOnce.load(), now);
            if (&currentCamera() != &camera)
                allOnTheCamera = false;
            if (i == 0)
                first.wait();
            {
                std::lock_guard hold(lock);
                order.push_back(i);
            }
            --running;
        });
    }
    EXPECT_TRUE(queue.busy());
    EXPECT_EQ(camera.commandsRunning.load(), 3);
    first.open();
    EXPECT_TRUE(testsupport::waitUntil([&] { return !queue.busy(); }, 5000));
    EXPECT_TRUE(testsupport::waitUntil([&] { return idleCalls.load() == 1; }, 5000));
    EXPECT_EQ(camera.commandsRunning.load(), 0);
    std::lock_guard hold(lock);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(mostAtOnce.load(), 1);
    EXPECT_TRUE(allOnTheCamera.load());
    // The calling thread is not the camera's.
    EXPECT_NE(&currentCamera(), &camera);
}

TEST(CommandQueue, StopCutsTheRunningTaskShortAndDropsTheQueuedOnes)
{
    CameraContext camera("10.0.0.8");
    CommandQueue& queue = camera.commands();
    Gate interrupted;
    std::atomic<bool> registered{false};
    std::atomic<bool> secondRan{false};
    queue.post([&] {
        // As an exchange does: while it waits on the camera, stopping may wake it.
        registered = queue.setInterrupt([&] { interrupted.open(); });
        interrupted.wait();
        queue.setInterrupt(nullptr);
    });
    queue.post([&] { secondRan = true; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return registered.load(); }, 5000));
    EXPECT_FALSE(queue.setInterrupt([] {})) << "only the worker registers an interrupt";
    queue.stop();
    EXPECT_FALSE(queue.busy());
    EXPECT_FALSE(secondRan.load());
    EXPECT_EQ(camera.commandsRunning.load(), 0);

    // A later command starts the worker again.
    std::atomic<bool> later{false};
    queue.post([&] { later = true; });
    EXPECT_TRUE(testsupport::waitUntil([&] { return later.load() && !queue.busy(); }, 5000));
    EXPECT_EQ(camera.commandsRunning.load(), 0);
}
