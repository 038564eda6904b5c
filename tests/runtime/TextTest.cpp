/*
 * Tests the UTF-8 helpers by their results. copyUtf8 fills a fixed buffer, turns each invalid byte
 * into '?' and cuts only between characters. sanitizeUtf8 does the same replacement on a whole
 * string. formatInto formats with the same cut rule, and utf8CutLength gives the longest
 * whole-character prefix within a byte limit.
 */
#include "runtime/Text.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(Text, CopyReplacesInvalidBytesAndCutsAtCharacterBoundaries)
{
    struct Case {
        std::string text;
        size_t size;
        std::string stored;
    };
    // Size counts the NUL, and each character of the 中文 text takes three bytes: size 6 leaves five
    // bytes (one character), size 4 leaves three (one), size 3 leaves two (none).
    const Case cases[] = {
        {"hello", 6, "hello"},
        {"hello", 3, "he"},
        {"hello", 1, ""},
        {"\xe4\xb8\xad\xe6\x96\x87", 7, "\xe4\xb8\xad\xe6\x96\x87"}, // 中文
        {"\xe4\xb8\xad\xe6\x96\x87", 6, "\xe4\xb8\xad"},
        {"\xe4\xb8\xad\xe6\x96\x87", 4, "\xe4\xb8\xad"},
        {"\xe4\xb8\xad\xe6\x96\x87", 3, ""},
        {"\xf0\x9f\x98\x80!", 6, "\xf0\x9f\x98\x80!"}, // four-byte character
        {"\xf0\x9f\x98\x80!", 4, ""},
        {"a\xff"
         "b",
         8, "a?b"},
        {"\xe4\xb8", 8, "??"},           // cut short
        {"\xc0\xaf", 8, "??"},           // overlong '/'
        {"\xed\xa0\x80", 8, "???"},      // surrogate
        {"\xf4\x90\x80\x80", 8, "????"}, // beyond U+10FFFF
        {"\x80x", 8, "?x"},              // stray continuation byte
        {"\xe4\xb8"
         "a\xe4\xb8\xad",
         8, "??a\xe4\xb8\xad"},
    };
    for (const Case& c : cases) {
        char buffer[16];
        // Every case stays below 16 bytes, so buffer[c.size] lies inside the array and must still
        // be 'Z' after the copy.
        std::memset(buffer, 'Z', sizeof(buffer));
        size_t stored = copyUtf8(buffer, c.size, c.text);
        EXPECT_EQ(std::string(buffer), c.stored) << c.text << " into " << c.size;
        EXPECT_EQ(stored, c.stored.size());
        EXPECT_EQ(buffer[c.size], 'Z') << "wrote past the buffer";
    }
    char untouched = 'Z';
    // With size 0 not even the terminating NUL is written.
    EXPECT_EQ(copyUtf8(&untouched, 0, "x"), 0u);
    EXPECT_EQ(untouched, 'Z');
    EXPECT_EQ(sanitizeUtf8("a\xff\xe4\xb8\xad\xe4"), "a?\xe4\xb8\xad?");
}

TEST(Text, FormatIntoNeverEndsInsideACharacter)
{
    char buffer[8];
    EXPECT_EQ(formatInto(buffer, sizeof(buffer), "%d-%s", 7, "x"), 3u);
    EXPECT_STREQ(buffer, "7-x");
    // "ab" and 中 and 文 need 8 bytes plus the NUL; 文 would be cut in half.
    EXPECT_EQ(formatInto(buffer, sizeof(buffer), "ab%s", "\xe4\xb8\xad\xe6\x96\x87"), 5u);
    EXPECT_STREQ(buffer, "ab\xe4\xb8\xad");

    // A limit of 5 falls inside the second character, so the cut goes back to 3. A four-byte
    // character under a limit of 3 leaves 0.
    EXPECT_EQ(utf8CutLength("\xe4\xb8\xad\xe6\x96\x87", 5), 3u);
    EXPECT_EQ(utf8CutLength("\xe4\xb8\xad\xe6\x96\x87", 6), 6u);
    EXPECT_EQ(utf8CutLength("\xf0\x9f\x98\x80", 3), 0u);
    EXPECT_EQ(utf8CutLength("abc", 3), 3u);
}

} // namespace
