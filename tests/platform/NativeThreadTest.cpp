/*
 * Checks the native thread wrapper: a thread is created suspended with a requested stack size,
 * runs its entry once after resume, and can be closed without ever running. It also checks how
 * thread names are cut to the kernel's limit. The Probe records from inside the thread what the
 * test then compares.
 */
#include "platform/NativeThread.h"

#include <atomic>
#include <string>
#include <thread>

#include <pthread.h>

#include <gtest/gtest.h>

#include "platform/Clock.h"

namespace {

// The fields are atomic because the new thread writes them while the test thread reads them.
struct Probe {
    std::atomic<int> runs{0};
    std::atomic<uint32_t> id{0};
    std::atomic<size_t> stackBytes{0};
};

void probeEntry(void* argument)
{
    auto* probe = static_cast<Probe*>(argument);
    probe->id = platform::currentThreadId();
    pthread_attr_t attributes;
    // pthread_getattr_np reports the running thread's actual stack size, so the requested size can
    // be checked from inside the thread.
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        size_t size = 0;
        pthread_attr_getstacksize(&attributes, &size);
        probe->stackBytes = size;
        pthread_attr_destroy(&attributes);
    }
    ++probe->runs;
}

TEST(NativeThread, RunsOnlyAfterResumeWithTheChosenStack)
{
    Probe probe;
    platform::NativeThread* thread = platform::NativeThread::create(0x400000, &probeEntry, &probe);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(thread->id(), 0u);
    // Gives a thread that started at once the time to raise runs before the check.
    platform::sleepMs(30);
    EXPECT_EQ(probe.runs.load(), 0);

    thread->resume();
    // A second resume must not start the entry again, so runs stays 1.
    thread->resume();
    thread->join();
    EXPECT_EQ(probe.runs.load(), 1);
    EXPECT_EQ(probe.id.load(), thread->id());
    EXPECT_GE(probe.stackBytes.load(), size_t(0x400000));
    platform::NativeThread::close(thread);
}

TEST(NativeThread, ClosedWithoutResumeNeverRuns)
{
    Probe probe;
    platform::NativeThread* thread = platform::NativeThread::create(0, &probeEntry, &probe);
    ASSERT_NE(thread, nullptr);
    platform::NativeThread::close(thread);
    EXPECT_EQ(probe.runs.load(), 0);
}

TEST(NativeThread, NameIsCutToWhatTheKernelKeepsAtACharacterBoundary)
{
    struct Case {
        const char* name;
        const char* cut;
    };
    const Case cases[] = {
        {"record server", "record server"},
        {"exactly 15 byte", "exactly 15 byte"},
        {"tcp video client thread", "tcp video clien"},
        {"线程名称很长的线程", "线程名称很"}, // 3-byte characters end exactly at 15
        {"ab线程名称很长", "ab线程名称"},     // the fifth character would need bytes 15 to 17
        {"", ""},
        {nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cut);
        EXPECT_EQ(platform::shortThreadName(c.name), c.cut);
        std::string seen;
        // Each name is set on a new thread, because setCurrentThreadName names the calling thread
        // and the test's own thread must keep its name.
        std::thread([&] {
            EXPECT_TRUE(platform::setCurrentThreadName(c.name));
            char name[32] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            seen = name;
        }).join();
        EXPECT_EQ(seen, c.cut);
    }
}

} // namespace
