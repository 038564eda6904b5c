/*
 * Walks a three-slot HQueue through its cycle: acquireWrite hands out distinct slots, commitWrite
 * makes one visible to acquireRead, and releaseRead frees it for writing again, with -1 meaning
 * none is available.
 */
#include "runtime/HQueue.h"

#include <gtest/gtest.h>

namespace {

TEST(HQueue, SlotsPassFromWriterToReaderAndBack)
{
    HQueue ring(3, 16);
    EXPECT_EQ(ring.acquireRead(), -1);

    int32_t a = ring.acquireWrite();
    int32_t b = ring.acquireWrite();
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_NE(a, b);
    EXPECT_NE(ring.slotBuffer(a), ring.slotBuffer(b));
    // A slot still being written is not handed to the reader.
    EXPECT_EQ(ring.acquireRead(), -1);
    ring.commitWrite(a);
    EXPECT_EQ(ring.readyCount(), 1);
    EXPECT_EQ(ring.acquireRead(), a);
    EXPECT_EQ(ring.acquireRead(), -1);

    int32_t c = ring.acquireWrite();
    ASSERT_GE(c, 0);
    // a has been read but not released, and b and c are still held for writing.
    EXPECT_EQ(ring.acquireWrite(), -1) << "all three slots are held";
    ring.releaseRead(a);
    EXPECT_EQ(ring.acquireWrite(), a) << "a freed slot is found again";
}

} // namespace
