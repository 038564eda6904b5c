/*
 * Checks that waitUntil returns the condition's result and calls idle exactly as often as needed.
 */
#include "support/WaitUntil.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace {

TEST(WaitUntil, ReturnsTheConditionRunningIdleBetweenPolls)
{
    struct Case {
        int trueAfterIdles; // -1: never
        int timeoutMs;
        bool expected;
    };
    // The cases: true at once with no time allowed, true after three idles, and never true within
    // 20 ms.
    for (const Case c : {Case{0, 0, true}, Case{3, 10000, true}, Case{-1, 20, false}}) {
        int idles = 0;
        const bool result = testsupport::waitUntil(
            [&] { return c.trueAfterIdles >= 0 && idles >= c.trueAfterIdles; }, c.timeoutMs,
            [&] {
                ++idles;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
        EXPECT_EQ(result, c.expected) << c.trueAfterIdles;
        // On success idle ran exactly as often as the condition needed; on timeout it must have
        // run at least once.
        if (c.expected)
            EXPECT_EQ(idles, c.trueAfterIdles);
        else
            EXPECT_GT(idles, 0);
    }
}

} // namespace
