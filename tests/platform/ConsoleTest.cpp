#include "platform/Console.h"

#include <cstring>

#include <gtest/gtest.h>

namespace {

TEST(Console, LevelAttributesMapToTheirAnsiColours)
{
    struct Case {
        int attribute;
        const char* sequence;
    };
    const Case cases[] = {
        {3, "\033[36m"},  // cyan
        {2, "\033[32m"},  // green
        {6, "\033[33m"},  // yellow
        {12, "\033[91m"}, // bright red
        {7, "\033[0m"},   // back to the default
        {1, "\033[34m"},  // blue alone: the bit orders differ between the two schemes
        {4, "\033[31m"},  // red alone
        {-1, ""},         {16, ""},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(platform::ansiColorSequence(c.attribute), c.sequence) << c.attribute;
}

} // namespace
