/*
 * Checks where the program finds its own directory and how it creates directories.
 */
#include "platform/Paths.h"

#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "support/ScratchDir.h"

namespace {

TEST(Paths, ExecutableDirHoldsThisTest)
{
    std::string dir = platform::executableDir();
    ASSERT_FALSE(dir.empty());
    // The directory comes without a trailing slash, so joining it with "/platform_Paths" names
    // this test's executable.
    EXPECT_NE(dir.back(), '/');
    EXPECT_EQ(access((dir + "/platform_Paths").c_str(), X_OK), 0) << dir;
}

TEST(Paths, CreateDirectoryIsIdempotentAndNeedsItsParent)
{
    const testsupport::ScratchDir scratch("torvex-paths");
    const std::string dir = scratch.file("log");
    EXPECT_FALSE(platform::directoryExists(dir));
    EXPECT_TRUE(platform::createDirectory(dir));
    EXPECT_TRUE(platform::createDirectory(dir));
    EXPECT_TRUE(platform::directoryExists(dir));
    // The parent directory missing does not exist, so creation fails rather than making both
    // levels.
    EXPECT_FALSE(platform::createDirectory(scratch.file("missing/log")));
}

} // namespace
