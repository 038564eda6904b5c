#pragma once

// Counts read from the station's journal by a connection of their own, opened read-only, so
// that a count never waits on or disturbs the journal's writer. For a worker thread: a count
// may take as long as the disk the journal is on.

#include <cstdint>
#include <optional>
#include <string>

#include "runtime/WallTime.h"

// The measurement records of camera stored for the day `day` ("YYYY-MM-DD" of the camera's
// "time") and received before `receivedBefore` (UTC, as the journal's received_at: "...Z"): one
// per distinct record time, however many targets it measured. A journal that does not exist
// yet holds none; nullopt, with error set and one log line, when the journal cannot be read.
std::optional<int64_t> countDayRecords(const std::string& journalPath, const std::string& camera,
                                       const std::string& day, const std::string& receivedBefore,
                                       std::string* error = nullptr);

// "YYYY-MM-DD" of a local wall-clock instant.
std::string dayText(WallMs instant);
// A local wall-clock instant as the journal writes its received_at (UTC, ISO 8601 with "Z").
std::string utcIsoFromWall(WallMs instant);
