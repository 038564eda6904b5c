#pragma once

// Reading what the code under test wrote into files.

#include <cstddef>
#include <string>

namespace testsupport {

// The whole file; empty when it cannot be read.
std::string readFile(const std::string& path);

// How often needle occurs in haystack, not overlapping.
size_t countOf(const std::string& haystack, const std::string& needle);

} // namespace testsupport
