#include "platform/Paths.h"

#include <cstdlib>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

TEST(Paths, ExecutableDirHoldsThisTest) {
    std::string dir = platform::executableDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_NE(dir.back(), '/');
    EXPECT_EQ(access((dir + "/torvex_platform_tests").c_str(), X_OK), 0) << dir;
}

TEST(Paths, CreateDirectoryIsIdempotentAndNeedsItsParent) {
    char scratch[] = "/tmp/torvex_paths_XXXXXX";
    ASSERT_NE(mkdtemp(scratch), nullptr);
    std::string dir = std::string(scratch) + "/log";
    EXPECT_FALSE(platform::directoryExists(dir));
    EXPECT_TRUE(platform::createDirectory(dir));
    EXPECT_TRUE(platform::createDirectory(dir));
    EXPECT_TRUE(platform::directoryExists(dir));
    EXPECT_FALSE(platform::createDirectory(std::string(scratch) + "/missing/log"));
    rmdir(dir.c_str());
    rmdir(scratch);
}

} // namespace
