/*
 * Streams the measurements table of a SQLite journal into CSV, with helpers for the operator's
 * inputs and for each field. exportCsv builds one WHERE clause and uses it both for an optional
 * count query and for the select, binding the same parameters to each. Rows gather in a buffer
 * that goes to a CsvExportFile, which either commits the whole file or discards it on cancel or
 * error. The other functions format fields and numbers, parse a target list, stretch a date-only
 * range end, list the cameras and propose a file name.
 */
#include "history/CsvExport.h"

#include <sqlite3.h>

#include <charconv>
#include <ctime>
#include <filesystem>

#include "history/CsvExportFile.h"
#include "history/HistoryRows.h"
#include "runtime/HLog.h"

namespace {

// Both the cancel flag and the progress callback are checked once per this many rows, so a cancel
// takes effect at most 1024 rows late.
constexpr uint64_t CHECK_EVERY_ROWS = 1024;

// Owns one read-only connection for the scope; when opening fails, get() returns null and error()
// holds the message, and the destructor then closes a null handle, which sqlite3_close_v2 ignores.
class ReadOnlyDb final {
public:
    explicit ReadOnlyDb(const std::string& path)
    {
        if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK) {
            m_error = m_db ? sqlite3_errmsg(m_db) : "out of memory";
            sqlite3_close_v2(m_db);
            m_db = nullptr;
        } else {
            // A writer holding the journal is waited on for up to 5 seconds before a step reports
            // busy.
            sqlite3_busy_timeout(m_db, 5000);
        }
    }
    ~ReadOnlyDb() { sqlite3_close_v2(m_db); }
    ReadOnlyDb(const ReadOnlyDb&) = delete;
    ReadOnlyDb& operator=(const ReadOnlyDb&) = delete;
    sqlite3* get() const { return m_db; }
    const std::string& error() const { return m_error; }

private:
    sqlite3* m_db = nullptr;
    std::string m_error;
};

// Each filter has a fixed parameter number, so an absent filter leaves a gap that is never bound.
// Targets are ints turned into text by to_string, so only digits and minus signs enter the SQL:
// {0,2,5} gives " AND target IN (0,2,5)".
std::string whereClause(const ExportQuery& query)
{
    // Rows whose time did not parse have no place in a time series; they stay in the journal.
    std::string where = " WHERE measured_at IS NOT NULL";
    if (!query.from.empty())
        where += " AND measured_at >= ?1";
    if (!query.to.empty())
        where += " AND measured_at <= ?2";
    if (!query.camera.empty())
        where += " AND camera = ?3";
    if (!query.targets.empty()) {
        where += " AND target IN (";
        for (size_t i = 0; i < query.targets.size(); ++i)
            where += (i ? "," : "") + std::to_string(query.targets[i]);
        where += ")";
    }
    return where;
}

// Binds exactly the parameters whereClause put in the text, under the same numbers. SQLITE_STATIC
// does not copy, so the query strings must outlive each use of the statement, which they do inside
// exportCsv.
void bindRange(sqlite3_stmt* stmt, const ExportQuery& query)
{
    if (!query.from.empty())
        sqlite3_bind_text(stmt, 1, query.from.c_str(), -1, SQLITE_STATIC);
    if (!query.to.empty())
        sqlite3_bind_text(stmt, 2, query.to.c_str(), -1, SQLITE_STATIC);
    if (!query.camera.empty())
        sqlite3_bind_text(stmt, 3, query.camera.c_str(), -1, SQLITE_STATIC);
}

// A NULL column becomes an empty field.
void appendText(std::string& line, sqlite3_stmt* stmt, int column)
{
    const auto* text = sqlite3_column_text(stmt, column);
    appendCsvField(line, text ? reinterpret_cast<const char*>(text) : "");
}

// The outcome keeps its default Failed result; only the message is set.
ExportOutcome failed(const std::string& error)
{
    LOGF(LOG_ERR, "export failed: %s\n", error.c_str());
    ExportOutcome outcome;
    outcome.error = error;
    return outcome;
}

} // namespace

// Only fields holding a comma, quote, CR or LF are quoted: a,b becomes "a,b" and ab"c becomes
// "ab""c".
void appendCsvField(std::string& line, std::string_view field)
{
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        line.append(field);
        return;
    }
    line += '"';
    for (char c : field) {
        if (c == '"')
            line += '"';
        line += c;
    }
    line += '"';
}

void appendCsvNumber(std::string& line, double value, bool isNull)
{
    if (isNull)
        return;
    char buffer[400];
    // Fixed notation: plain digits and a point, never the locale's comma or an exponent.
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (result.ec == std::errc())
        line.append(buffer, result.ptr);
}

bool parseTargetList(const std::string& text, std::vector<int>& targets)
{
    targets.clear();
    size_t at = 0;
    // The loop runs while at is at most the size, so the empty piece after a trailing comma is
    // seen and rejected: "0,2," fails, as does "". "0, 2" fails on the space because from_chars
    // must end at the comma; duplicates are accepted.
    while (at <= text.size()) {
        size_t end = text.find(',', at);
        if (end == std::string::npos)
            end = text.size();
        int value = -1;
        const auto result = std::from_chars(text.data() + at, text.data() + end, value);
        if (end == at || result.ec != std::errc() || result.ptr != text.data() + end || value < 0 ||
            value >= 48)
            return false;
        targets.push_back(value);
        at = end + 1;
    }
    return !targets.empty();
}

std::string exportRangeEnd(std::string_view time)
{
    std::string end = normaliseIsoTime(time);
    constexpr size_t DATE_LENGTH = 10; // YYYY-MM-DD
    // Only an input of exactly 10 characters counts as a date alone; everything of the normalised
    // form after its eleventh character is replaced by 23:59:59.999.
    if (!end.empty() && time.size() == DATE_LENGTH)
        end.replace(DATE_LENGTH + 1, std::string::npos, "23:59:59.999");
    return end;
}

std::vector<std::string> journalCameras(const std::string& journalPath)
{
    std::vector<std::string> cameras;
    std::error_code missing;
    if (!std::filesystem::exists(journalPath, missing))
        return cameras;
    ReadOnlyDb db(journalPath);
    // measurements_camera_time leads with the camera: one seek finds the first camera and one
    // more hops from each to the next, where DISTINCT would walk every entry of the index
    // (seconds for a month of rows).
    sqlite3_stmt* first = nullptr;
    sqlite3_stmt* next = nullptr;
    if (!db.get() ||
        sqlite3_prepare_v2(db.get(), "SELECT min(camera) FROM measurements", -1, &first, nullptr) !=
            SQLITE_OK ||
        sqlite3_prepare_v2(db.get(), "SELECT min(camera) FROM measurements WHERE camera > ?1", -1,
                           &next, nullptr) != SQLITE_OK) {
        LOGF(LOG_ERR, "cannot list the cameras in %s: %s\n", journalPath.c_str(),
             db.get() ? sqlite3_errmsg(db.get()) : db.error().c_str());
        // Finalising a null statement does nothing, so this is harmless whichever prepare failed.
        sqlite3_finalize(first);
        return cameras;
    }
    // The loop takes the smallest camera, then the smallest one above the last found, and stops
    // when min() returns NULL because no larger camera exists.
    for (sqlite3_stmt* step = first;
         sqlite3_step(step) == SQLITE_ROW && sqlite3_column_type(step, 0) != SQLITE_NULL;
         step = next) {
        cameras.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(step, 0)));
        sqlite3_reset(next);
        // SQLITE_TRANSIENT copies the text, because the next emplace_back may reallocate the
        // vector and move the string that was bound.
        sqlite3_bind_text(next, 1, cameras.back().data(), static_cast<int>(cameras.back().size()),
                          SQLITE_TRANSIENT);
    }
    sqlite3_finalize(first);
    sqlite3_finalize(next);
    return cameras;
}

std::string defaultExportName()
{
    const std::time_t now = std::time(nullptr);
    std::tm clock{};
    // localtime_r writes into a local tm instead of shared static storage.
    localtime_r(&now, &clock);
    char name[64];
    std::strftime(name, sizeof name, "export-%Y%m%d-%H%M%S.csv", &clock);
    return name;
}

ExportOutcome exportCsv(const std::string& journalPath, const ExportQuery& query,
                        const std::string& file, const std::atomic<bool>* cancel,
                        const std::function<void(uint64_t, uint64_t)>& progress)
{
    std::error_code missing;
    if (!std::filesystem::exists(journalPath, missing))
        return failed("no measurement history at " + journalPath);
    ReadOnlyDb db(journalPath);
    if (!db.get())
        return failed(journalPath + ": " + db.error());

    const std::string where = whereClause(query);
    uint64_t total = 0;
    // The total only feeds the progress; a second pass over the rows is not paid without one.
    if (progress) {
        sqlite3_stmt* count = nullptr;
        const std::string sql = "SELECT count(*) FROM measurements" + where;
        if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &count, nullptr) != SQLITE_OK)
            return failed(journalPath + ": " + sqlite3_errmsg(db.get()));
        bindRange(count, query);
        if (sqlite3_step(count) == SQLITE_ROW)
            total = static_cast<uint64_t>(sqlite3_column_int64(count, 0));
        sqlite3_finalize(count);
    }

    sqlite3_stmt* select = nullptr;
    const std::string sql = "SELECT station, camera, measured_at, target, retcode, offset_x_mm, "
                            "offset_y_mm, best_x_mm, best_y_mm, circle_d, circle_s "
                            "FROM measurements" +
                            where + " ORDER BY measured_at, station, camera, target";
    if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &select, nullptr) != SQLITE_OK)
        return failed(journalPath + ": " + sqlite3_errmsg(db.get()));
    bindRange(select, query);

    // On every early return below, the destructor of out discards the temporary file.
    CsvExportFile out(file);
    if (!out.open()) {
        sqlite3_finalize(select);
        return failed(out.error());
    }

    ExportOutcome outcome;
    // Lines gather in one buffer that goes out in large writes.
    constexpr size_t FLUSH_BYTES = 1 << 16;
    std::string line;
    // The headroom past the flush threshold lets one more row be appended without growing the
    // buffer.
    line.reserve(FLUSH_BYTES + 512);
    line.append(CSV_HEADER).append("\r\n");
    bool ok = true;
    // Once a write fails, ok stays false, later buffers are dropped without writing, and the loop
    // condition ends the reading.
    const auto flush = [&] {
        ok = ok && out.write(line);
        line.clear();
    };
    int step = SQLITE_DONE;
    while (ok && (step = sqlite3_step(select)) == SQLITE_ROW) {
        // Columns 0 to 2 are text, 3 and 4 integers and 5 to 10 decimals; 16 bytes hold any int,
        // whose longest form is 11 characters.
        for (int column = 0; column <= 2; ++column) {
            appendText(line, select, column);
            line += ',';
        }
        for (int column = 3; column <= 4; ++column) {
            char digits[16];
            const auto r =
                std::to_chars(digits, digits + sizeof digits, sqlite3_column_int(select, column));
            line.append(digits, r.ptr);
            line += ',';
        }
        for (int column = 5; column <= 10; ++column) {
            if (column > 5)
                line += ',';
            appendCsvNumber(line, sqlite3_column_double(select, column),
                            sqlite3_column_type(select, column) == SQLITE_NULL);
        }
        line.append("\r\n");
        if (line.size() >= FLUSH_BYTES)
            flush();
        if (++outcome.rows % CHECK_EVERY_ROWS == 0) {
            if (cancel && cancel->load())
                break;
            if (progress)
                progress(outcome.rows, total);
        }
    }
    flush();
    // The flag is read again after the loop, so a cancel that arrives after the last check still
    // discards the file.
    const bool cancelled = cancel && cancel->load();
    // step is still SQLITE_ROW when the loop ended by a break or a failed write, which is not a
    // read error.
    const bool readOk = cancelled || step == SQLITE_DONE || step == SQLITE_ROW;
    const std::string readError = readOk ? std::string() : sqlite3_errmsg(db.get());
    sqlite3_finalize(select);

    if (cancelled) {
        out.discard();
        LOGF(LOG_MSG, "export to %s cancelled\n", file.c_str());
        outcome.result = ExportResult::Cancelled;
        return outcome;
    }
    if (!readOk) {
        out.discard();
        return failed(journalPath + ": " + readError);
    }
    if (!ok || !out.commit())
        return failed(out.error());
    // The last progress call reports the final row count, which can fall short of multiples of
    // 1024.
    if (progress)
        progress(outcome.rows, total);
    outcome.result = ExportResult::Done;
    return outcome;
}
