/*
 * Turns camera and operator time texts into ISO 8601 with milliseconds, stamps the current time,
 * and makes time texts storable by repairing or escaping bytes that are not well-formed UTF-8.
 * measurementFromRecord ties these together. It splits the record's "time" into text, raw and iso
 * columns through cameraTimeColumns, stamps receivedAt in UTC, and walks "targets" with readTarget
 * and readLetters. Any member that is not a finite number stays NO_VALUE. HistoryBatch's row count
 * and clearing sit beside this.
 */
#include "history/HistoryRows.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "runtime/JsonAccess.h"

namespace {

bool isDigits(std::string_view text, size_t from, size_t count)
{
    // Bounds are checked before any byte is read, so callers can probe past the end of a short
    // text and simply get false.
    if (from + count > text.size())
        return false;
    for (size_t i = from; i < from + count; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

int number(std::string_view text, size_t from, size_t count)
{
    int value = 0;
    // Assumes isDigits has already accepted the span; "2021" gives 2021.
    for (size_t i = from; i < from + count; ++i)
        value = value * 10 + (text[i] - '0');
    return value;
}

int daysInMonth(int year, int month)
{
    static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian rule: 2000 is a leap year, 1900 is not. The caller checks that month is 1–12
    // before calling, because DAYS is indexed by month - 1.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : DAYS[month - 1];
}

struct TimeParts {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0;
};

std::string formatIso(const TimeParts& t)
{
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second, t.millis);
    return text;
}

// "YYYY-MM-DD" then optionally [T ]HH:MM[:SS[.f{1,9}]]; requireSeconds for camera times.
std::string parseTime(std::string_view text, bool requireSeconds)
{
    TimeParts t;
    // The four-digit check and the length check come before text[4] and text[7] are read, so no
    // index runs past the end.
    if (!isDigits(text, 0, 4) || text.size() < 10 || text[4] != '-' || !isDigits(text, 5, 2) ||
        text[7] != '-' || !isDigits(text, 8, 2))
        return {};
    t.year = number(text, 0, 4);
    t.month = number(text, 5, 2);
    t.day = number(text, 8, 2);
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > daysInMonth(t.year, t.month))
        return {};
    size_t at = 10;
    // A bare date is midnight for operator input ("2021-03-04" → "2021-03-04T00:00:00.000") but is
    // rejected as a camera time.
    if (at == text.size())
        return requireSeconds ? std::string() : formatIso(t);
    if (text[at] != 'T' && text[at] != ' ')
        return {};
    ++at;
    // Once at + 5 fits, text[at + 2] is in range.
    if (!isDigits(text, at, 2) || at + 5 > text.size() || text[at + 2] != ':' ||
        !isDigits(text, at + 3, 2))
        return {};
    t.hour = number(text, at, 2);
    t.minute = number(text, at + 3, 2);
    at += 5;
    if (at < text.size() && text[at] == ':') {
        if (!isDigits(text, at + 1, 2))
            return {};
        t.second = number(text, at + 1, 2);
        at += 3;
        if (at < text.size() && text[at] == '.') {
            size_t digits = 0;
            while (at + 1 + digits < text.size() && isDigits(text, at + 1 + digits, 1))
                ++digits;
            // ".5" gives 500 ms. ".0899" gives 089.
            if (digits == 0 || digits > 9)
                return {};
            // Milliseconds: the first three digits, padded; finer digits are cut, not rounded,
            // so a time never moves into the next millisecond.
            for (size_t i = 0; i < 3; ++i)
                t.millis = t.millis * 10 + (i < digits ? text[at + 1 + i] - '0' : 0);
            at += 1 + digits;
        }
    } else if (requireSeconds) {
        return {};
    }
    // Anything left over, such as a zone suffix "Z" or "+01:00", rejects the whole text. Hour and
    // minute ranges are checked only here, after parsing.
    if (at != text.size() || t.hour > 23 || t.minute > 59 || t.second > 59)
        return {};
    return formatIso(t);
}

std::string formatNow(bool utc, int64_t offsetSeconds)
{
    using namespace std::chrono;
    // The offset moves the instant before it is split, so the milliseconds and the calendar fields
    // always describe the same moment. The local form has no zone suffix, matching measured_at.
    const auto now = system_clock::now() + seconds(offsetSeconds);
    const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    const std::time_t seconds = system_clock::to_time_t(now);
    std::tm clock{};
    if (utc)
        gmtime_r(&seconds, &clock);
    else
        localtime_r(&seconds, &clock);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%s", clock.tm_year + 1900,
                  clock.tm_mon + 1, clock.tm_mday, clock.tm_hour, clock.tm_min, clock.tm_sec,
                  static_cast<int>(millis), utc ? "Z" : "");
    return text;
}

// A number, or NULL: JSON text, objects and values that overflowed to infinity never become a
// stored number.
double numberOrNull(const Json::Value& value)
{
    if (!value.isNumeric())
        return NO_VALUE;
    const double number = value.asDouble();
    return std::isfinite(number) ? number : NO_VALUE;
}

std::string_view nameOf(const Json::Value::const_iterator& it)
{
    const char* end = nullptr;
    const char* begin = it.memberName(&end);
    // The end pointer allows names containing NUL bytes. A null begin gives an empty name, which
    // every caller skips.
    return begin ? std::string_view(begin, static_cast<size_t>(end - begin)) : std::string_view();
}

// Members named by one letter ("x", "y", "d", "s") into the slots of letters; others ignored.
// One pass over the members instead of a map look-up per name: this runs 48 times a record
// on the record thread.
void readLetters(const Json::Value& object, const char* letters, double* const* slots)
{
    // A member that is not an object leaves the slots untouched, so they keep their NO_VALUE
    // defaults.
    if (!object.isObject())
        return;
    for (auto it = object.begin(), end = object.end(); it != end; ++it) {
        const std::string_view name = nameOf(it);
        if (name.size() != 1)
            continue;
        // letters is NUL-terminated and needs one slot per letter. When a name repeats, the last
        // member wins.
        for (int i = 0; letters[i]; ++i)
            if (name[0] == letters[i])
                *slots[i] = numberOrNull(*it);
    }
}

void readTarget(const Json::Value& entry, TargetMeasurement& row)
{
    if (!entry.isObject())
        return;
    for (auto it = entry.begin(), end = entry.end(); it != end; ++it) {
        const std::string_view name = nameOf(it);
        // Unknown members are ignored. Without "Retcode", retcode stays 0.
        if (name == "offset") {
            double* const slots[] = {&row.offsetX, &row.offsetY};
            readLetters(*it, "xy", slots);
        } else if (name == "offset_best") {
            double* const slots[] = {&row.bestX, &row.bestY};
            readLetters(*it, "xy", slots);
        } else if (name == "circ") {
            double* const slots[] = {&row.circleD, &row.circleS};
            readLetters(*it, "ds", slots);
        } else if (name == "Retcode") {
            row.retcode = jsonInt(*it);
        }
    }
}

} // namespace

const char* imageOutcomeName(ImageOutcome outcome)
{
    switch (outcome) {
    case ImageOutcome::Stored:
        return "stored";
    case ImageOutcome::Existed:
        return "existed";
    case ImageOutcome::Failed:
        return "failed";
    }
    // Reached only for a value outside the enumerators.
    return "failed";
}

size_t HistoryBatch::rowCount() const
{
    size_t rows = images.size() + alarms.size() + limits.size();
    // A measurement record yields one row per target, so each target counts once.
    for (const MeasurementRecord& record : measurements)
        rows += record.targets.size();
    return rows;
}

void HistoryBatch::clear()
{
    measurements.clear();
    images.clear();
    alarms.clear();
    limits.clear();
}

namespace {

// The length of the well-formed UTF-8 sequence at text[at] (RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF), 0 when there is none. NUL counts as not well-formed.
size_t sequenceLength(std::string_view text, size_t at)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    // NUL (0x00) falls through to the final branch and is rejected, like C0, C1 and F5–FF as lead
    // bytes.
    if (lead >= 0x01 && lead <= 0x7f)
        return 1;
    size_t length;
    // Narrowing the second byte excludes forms that would otherwise pass. E0 needs A0 or above,
    // which stops overlong forms. ED stops at 9F, so "\xed\xa0\x80" (U+D800, a surrogate) is
    // rejected. F0 needs 90, and F4 stops at 8F, which caps the value at U+10FFFF.
    unsigned char low = 0x80, high = 0xbf; // the range of the second byte
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0)
            low = 0xa0;
        else if (lead == 0xed)
            high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0)
            low = 0x90;
        else if (lead == 0xf4)
            high = 0x8f;
    } else {
        return 0;
    }
    // The length is checked before any continuation byte is read.
    if (at + length > text.size() || byte(1) < low || byte(1) > high)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xbf)
            return 0;
    return length;
}

constexpr std::string_view REPLACEMENT = "\xef\xbf\xbd"; // U+FFFD

} // namespace

bool isValidUtf8(std::string_view text)
{
    for (size_t at = 0; at < text.size();) {
        const size_t length = sequenceLength(text, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

bool replaceInvalidUtf8(std::string& text)
{
    // Valid text returns without allocating.
    if (isValidUtf8(text))
        return false;
    std::string clean;
    clean.reserve(text.size() + 8);
    for (size_t at = 0; at < text.size();) {
        const size_t length = sequenceLength(text, at);
        // Only the one bad byte is replaced, and the scan resumes at the next byte. A truncated
        // "\xe2\x82" therefore becomes two U+FFFD.
        if (length == 0) {
            clean += REPLACEMENT;
            ++at;
        } else {
            clean.append(text, at, length);
            at += length;
        }
    }
    text = std::move(clean);
    return true;
}

std::string escapedBytes(std::string_view text)
{
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // The backslash is escaped too, so the output is unambiguous. Input bytes 01 become
        // "\x01", while the literal text "\x01" becomes "\x5cx01".
        if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
            out += c;
        } else {
            out += "\\x";
            out += HEX[byte >> 4];
            out += HEX[byte & 0xf];
        }
    }
    return out;
}

CameraTime cameraTimeColumns(std::string_view time)
{
    CameraTime columns;
    columns.iso = isoFromCameraTime(time);
    columns.text = time;
    // raw escapes the original bytes, not the repaired text, so two times that differ only in
    // invalid bytes repair to the same text but keep different raw values. parseTime accepts ASCII
    // only, so a time with invalid bytes never parses and always gets a raw value.
    if (columns.iso.empty())
        columns.raw = escapedBytes(time);
    replaceInvalidUtf8(columns.text);
    return columns;
}

std::string isoFromCameraTime(std::string_view time)
{
    return parseTime(time, true);
}

std::string normaliseIsoTime(std::string_view time)
{
    return parseTime(time, false);
}

std::string utcNowIso(int64_t offsetSeconds)
{
    return formatNow(true, offsetSeconds);
}

std::string localNowIso(int64_t offsetSeconds)
{
    return formatNow(false, offsetSeconds);
}

void measurementFromRecord(const Json::Value& record, const std::string& station,
                           const std::string& camera, MeasurementRecord& out)
{
    out.station = station;
    out.camera = camera;
    const Json::Value& time = jsonField(record, "time");
    // A missing or non-string "time" becomes empty text with empty raw and iso.
    CameraTime columns = cameraTimeColumns(time.isString() ? time.asString() : std::string());
    out.timeText = std::move(columns.text);
    out.timeRaw = std::move(columns.raw);
    out.measuredAt = std::move(columns.iso);
    // Taken per record from this machine's UTC clock, independent of the camera's clock.
    out.receivedAt = utcNowIso();
    // Cleared so that a reused out holds no earlier targets. Without a "targets" array the record
    // has no rows.
    out.targets.clear();
    const Json::Value& targets = jsonField(record, "targets");
    if (!targets.isArray())
        return;
    out.targets.reserve(targets.size());
    // Iterated, not indexed: an index is a map look-up in the JSON library.
    int32_t index = 0;
    for (const Json::Value& entry : targets) {
        TargetMeasurement row;
        // The target number is the array position. An entry that is not an object still takes its
        // number and gives a row whose values are all NULL.
        row.target = index++;
        readTarget(entry, row);
        out.targets.push_back(row);
    }
}
