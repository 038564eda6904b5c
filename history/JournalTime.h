#pragma once

// The journal's measured times ("YYYY-MM-DDTHH:MM:SS.mmm", local) to and from the WallMs scale
// (local time read as UTC), without a time zone lookup: one of these per row read.

#include <cstddef>
#include <optional>
#include <string>

#include "runtime/WallTime.h"

std::string journalTime(WallMs instant);
// Nothing for a text of another form (at least "YYYY-MM-DDTHH:MM" with digits in place).
std::optional<WallMs> journalTimeMs(const char* text, size_t length);
