/*
 * Helpers for checking files the tested code wrote: readFile returns the raw bytes, and countOf
 * counts matches that do not overlap.
 */
#include "support/TextFiles.h"

#include <fstream>
#include <sstream>

namespace testsupport {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

size_t countOf(const std::string& haystack, const std::string& needle)
{
    size_t count = 0;
    // Resuming after the whole match keeps counts from overlapping: "aa" in "aaaa" counts 2, not
    // 3.
    for (size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + needle.size()))
        ++count;
    return count;
}

} // namespace testsupport
