#pragma once

// Measurement records as the camera sends them, and reading a SQLite file back with the raw
// API.

#include <string>
#include <vector>

#include <json/json.h>

#include "support/ScratchDir.h"
#include "support/TextFiles.h"

namespace historytest {

// A "record" with "trgsrc" 14 of `targets` targets taken at time; target i has offset
// (i + base) / 100 mm in x, minus that in y, best values a tenth of them, a circle.
Json::Value measurementRecord(const std::string& time, int targets, double base = 0);

// The camera's clock text of second `index` after 2026-01-01 00:00:00, with milliseconds.
std::string cameraTime(int index);

// The first column of the first row of sql run on the file (-1 on any failure).
long long queryInt(const std::string& path, const std::string& sql);
// Every row of sql as text columns joined by "|" (NULL as "NULL").
std::vector<std::string> queryRows(const std::string& path, const std::string& sql);

using testsupport::readFile;

// Every log file of folder, one after the other.
std::string logText(const std::string& folder);

// A poll of the server opens a connection of its own each time: every 20 ms is often enough.
void betweenQueries();

} // namespace historytest
