#include "HistoryTestSupport.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace historytest {

Json::Value measurementRecord(const std::string& time, int targets, double base)
{
    Json::Value record;
    record["method"] = "record";
    record["trgsrc"] = 14;
    record["time"] = time;
    Json::Value& list = record["targets"];
    list = Json::Value(Json::arrayValue);
    for (int i = 0; i < targets; ++i) {
        const double mm = (i + base) / 100.0;
        Json::Value entry;
        entry["Retcode"] = 0;
        entry["offset"]["x"] = mm;
        entry["offset"]["y"] = -mm;
        entry["offset_best"]["x"] = mm / 10;
        entry["offset_best"]["y"] = -mm / 10;
        entry["circ"]["x"] = 100 + i;
        entry["circ"]["y"] = 200 + i;
        entry["circ"]["d"] = 30.5;
        entry["circ"]["s"] = 0.25;
        list.append(entry);
    }
    return record;
}

std::string cameraTime(int index)
{
    char text[64];
    std::snprintf(text, sizeof text, "2026-01-01 %02d:%02d:%02d.%03d", (index / 3600) % 24,
                  (index / 60) % 60, index % 60, index % 1000);
    // Days beyond the first: enough for the tests' record counts.
    if (index >= 86400)
        text[9] = static_cast<char>('1' + index / 86400);
    return text;
}

long long queryInt(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    long long value = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            value = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return value;
}

std::vector<std::string> queryRows(const std::string& path, const std::string& sql)
{
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                std::string row;
                for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                    if (c)
                        row += '|';
                    const auto* text = sqlite3_column_text(stmt, c);
                    row += text ? reinterpret_cast<const char*>(text) : "NULL";
                }
                rows.push_back(row);
            }
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return rows;
}

std::string logText(const std::string& folder)
{
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        text += readFile(entry.path());
    return text;
}

void betweenQueries()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

} // namespace historytest
