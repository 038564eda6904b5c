/*
 * Checks that scratch folders get distinct fresh names and vanish with nested content, and that
 * the working-directory variant enters its folder and returns to the previous one before the
 * folder goes.
 */
#include "support/ScratchDir.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

TEST(ScratchDir, IsFreshAndGoesWithEverythingInIt)
{
    std::string kept;
    {
        const testsupport::ScratchDir first("torvex-support");
        const testsupport::ScratchDir second("torvex-support");
        // Two folders with the same prefix must still differ, which only the random suffix
        // provides.
        ASSERT_NE(first.path(), second.path());
        ASSERT_TRUE(fs::is_directory(first.path()));
        EXPECT_TRUE(fs::is_empty(first.path()));
        // A nested file proves the removal is recursive, not just of an empty folder.
        fs::create_directories(first.file("deep/er"));
        std::ofstream(first.file("deep/er/file")) << "x";
        kept = first.path();
    }
    EXPECT_FALSE(fs::exists(kept));
}

TEST(ScratchDir, WorkingDirIsEnteredAndLeftBeforeItGoes)
{
    const fs::path before = fs::current_path();
    std::string kept;
    {
        const testsupport::ScratchWorkingDir scratch("torvex-support");
        kept = scratch.path();
        EXPECT_EQ(fs::current_path(), fs::path(kept));
        // This relative file lands in the scratch folder only if the working directory really
        // changed.
        std::ofstream("relative") << "x";
        EXPECT_TRUE(fs::exists(scratch.file("relative")));
    }
    EXPECT_EQ(fs::current_path(), before);
    EXPECT_FALSE(fs::exists(kept));
}

} // namespace
