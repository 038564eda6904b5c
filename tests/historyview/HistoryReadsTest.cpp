#include "historyview/HistoryReads.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/WaitUntil.h"

namespace {

using testsupport::waitUntil;

// A read that waits for its cancel flag as a long journal read would (for at most 10 s), and
// says whether it saw it.
struct SlowSource {
    std::mutex mutex;
    std::vector<WallMs> started;   // the from of every read begun
    std::vector<WallMs> cancelled; // ... and of those that saw their flag
    std::vector<WallMs> delivered;

    HistorySource source()
    {
        HistorySource s;
        s.read = [this](const RangeQuery& query, const std::atomic<bool>& cancel) {
            {
                std::lock_guard lock(mutex);
                started.push_back(query.from);
            }
            RangeResult result;
            // Only the read of from = 0 is slow; the others answer at once.
            if (query.from == 0) {
                waitUntil([&] { return cancel.load(); }, 10'000);
                std::lock_guard lock(mutex);
                if (cancel)
                    cancelled.push_back(query.from);
                result.cancelled = cancel;
            }
            result.series.push_back(RangeSeries{});
            result.series.back().points.push_back({query.from, 0, 0, 0, 0, 1});
            return result;
        };
        return s;
    }
    size_t count(const std::vector<WallMs>& list)
    {
        std::lock_guard lock(mutex);
        return list.size();
    }
};

TEST(HistoryReads, ANewerReadCancelsTheRunningOneWhichIsNeverDelivered)
{
    SlowSource slow;
    std::vector<uint64_t> ids;
    HistoryReads reads(
        slow.source(),
        [&](uint64_t id, RangeResult result) {
            std::lock_guard lock(slow.mutex);
            ids.push_back(id);
            slow.delivered.push_back(result.series.at(0).points.at(0).at);
        },
        [](HistoryCatalogue) {});
    const uint64_t first = reads.request(RangeQuery{"c", {0}, Quantity::X, 0, 1000, 10});
    ASSERT_TRUE(waitUntil([&] { return slow.count(slow.started) == 1; }, 5000));
    // Two more while the first runs: the middle one is replaced before it starts.
    reads.request(RangeQuery{"c", {0}, Quantity::X, 5, 1000, 10});
    const uint64_t last = reads.request(RangeQuery{"c", {0}, Quantity::X, 7, 1000, 10});
    EXPECT_GT(last, first);
    ASSERT_TRUE(waitUntil([&] { return slow.count(slow.delivered) == 1; }, 5000));
    std::lock_guard lock(slow.mutex);
    EXPECT_EQ(slow.cancelled, std::vector<WallMs>{0});
    EXPECT_EQ(slow.started, (std::vector<WallMs>{0, 7}));
    EXPECT_EQ(slow.delivered, std::vector<WallMs>{7});
    EXPECT_EQ(ids, std::vector<uint64_t>{last});
}

TEST(HistoryReads, EndingCancelsTheRunningRead)
{
    SlowSource slow;
    {
        HistoryReads reads(
            slow.source(), [](uint64_t, RangeResult) { ADD_FAILURE() << "delivered"; },
            [](HistoryCatalogue) {});
        reads.request(RangeQuery{"c", {0}, Quantity::X, 0, 1000, 10});
        ASSERT_TRUE(waitUntil([&] { return slow.count(slow.started) == 1; }, 5000));
    }
    EXPECT_EQ(slow.count(slow.cancelled), 1u);
}

} // namespace
