/*
 * Checks the platform clock: the tick count against a real sleep, and the replaceable local-time
 * source that localTimeNow reads until it is reset.
 */
#include "platform/Clock.h"

#include <gtest/gtest.h>

namespace {

TEST(Clock, TickCountNeverGoesBackAndFollowsASleep)
{
    uint64_t before = platform::tickCountMs();
    platform::sleepMs(20);
    uint64_t after = platform::tickCountMs();
    EXPECT_GE(after, before + 20);
}

TEST(Clock, ReplacedSourceIsUsedUntilReset)
{
    platform::LocalTime fixed{1999, 3, 5, 10, 59, 59, 999};
    platform::setLocalTimeSource([fixed] { return fixed; });
    platform::LocalTime now = platform::localTimeNow();
    EXPECT_EQ(now.year, 1999);
    EXPECT_EQ(now.hour, 10);
    EXPECT_EQ(now.millisecond, 999);

    // The source is process-wide, so it must be reset before the test ends, or later tests would
    // see the fixed 1999 time.
    platform::resetLocalTimeSource();
    platform::LocalTime real = platform::localTimeNow();
    platform::LocalTime system = platform::systemLocalTime();
    EXPECT_NE(real.year, 1999);
    EXPECT_EQ(real.year, system.year);
    EXPECT_GE(real.month, 1);
    EXPECT_LE(real.month, 12);
    EXPECT_LE(real.millisecond, 999);
}

} // namespace
