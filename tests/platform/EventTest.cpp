/*
 * Checks the auto-reset event: a wait consumes the one pending signal, whether it was set by this
 * thread or by another.
 */
#include "platform/Event.h"

#include <thread>

#include <gtest/gtest.h>

namespace {

TEST(AutoResetEvent, OneSignalReleasesOneWait)
{
    platform::AutoResetEvent event;
    EXPECT_FALSE(event.wait(0));
    event.set();
    event.set(); // signals do not accumulate
    EXPECT_TRUE(event.wait(0));
    EXPECT_FALSE(event.wait(10));
}

TEST(AutoResetEvent, SignalFromAnotherThreadEndsAnUnboundedWait)
{
    platform::AutoResetEvent event;
    std::thread signaller([&event] { event.set(); });
    event.wait();
    signaller.join();
    // The wait that returned consumed the signal.
    EXPECT_FALSE(event.wait(0));
}

} // namespace
