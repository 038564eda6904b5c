/*
 * Tests the process-wide run state. The quit, reconnect and main-frame globals start empty, and
 * the camera address has a default and is kept to 31 bytes without splitting a character. The data
 * folder drops trailing slashes, and readers of the address running alongside a writer see only
 * whole values.
 */
#include "runtime/RunState.h"
#include "runtime/DataDir.h"

#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

TEST(RunState, CameraIpHasADefaultAndIsCutTo31Characters)
{
    EXPECT_EQ(g_quit.load(), 0);
    EXPECT_EQ(g_reconnect.load(), 0);
    EXPECT_EQ(g_mainFrame.load(), nullptr);
    EXPECT_EQ(cameraIp(), "192.168.1.100");

    setCameraIp("10.0.0.2");
    EXPECT_EQ(cameraIp(), "10.0.0.2");
    setCameraIp(std::string(40, '1'));
    EXPECT_EQ(cameraIp(), std::string(31, '1'));
    // 30 bytes plus a 3-byte character would be cut at 31 inside the character, so the whole
    // character is dropped.
    setCameraIp(std::string(30, 'a') + "\xe4\xb8\xad");
    EXPECT_EQ(cameraIp(), std::string(30, 'a'));
    setCameraIp("192.168.1.100");
}

TEST(RunState, DataPathsLieInTheDataFolder)
{
    EXPECT_EQ(dataDir(), ".");
    EXPECT_EQ(dataPath("record"), "record");
    // Trailing slashes are dropped, so the joined path has a single separator.
    setDataDir("/srv/station//");
    EXPECT_EQ(dataDir(), "/srv/station");
    EXPECT_EQ(dataPath("record"), "/srv/station/record");
    setDataDir("/");
    EXPECT_EQ(dataPath("record"), "/record");
    setDataDir("");
    EXPECT_EQ(dataPath("record"), "record");
}

TEST(RunState, ReadersNeverSeeAHalfWrittenAddress)
{
    const std::string first = "10.0.0.1";
    const std::string second = "172.16.254.254";
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i)
            setCameraIp(i % 2 ? first : second);
        done = true;
    });
    int torn = 0;
    // Every value read while the writer runs must be one of the two addresses or the default,
    // never a mix of them.
    while (!done) {
        std::string seen = cameraIp();
        if (seen != first && seen != second && seen != "192.168.1.100")
            ++torn;
    }
    writer.join();
    EXPECT_EQ(torn, 0);
    // Restores the default so that later tests find it.
    setCameraIp("192.168.1.100");
}

} // namespace
