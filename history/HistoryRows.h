#pragma once

// The rows a measurement record leaves in the history, and the time texts they carry. Built on
// the record thread, so a record becomes one compact object with a single allocation for its
// targets.

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <json/json.h>

// A value that is NULL in the database: missing, not a number, or not finite.
inline constexpr double NO_VALUE = std::numeric_limits<double>::quiet_NaN();
inline bool hasValue(double value)
{
    return std::isfinite(value);
}

struct TargetMeasurement {
    int32_t target = 0;
    int32_t retcode = 0;
    double offsetX = NO_VALUE;
    double offsetY = NO_VALUE;
    double bestX = NO_VALUE;
    double bestY = NO_VALUE;
    double circleD = NO_VALUE;
    double circleS = NO_VALUE;
};

// One record's rows of the measurements table, one per target (lost ones too).
struct MeasurementRecord {
    std::string station;
    std::string camera;
    std::string timeText;   // the record's "time" as valid UTF-8 (see CameraTime)
    std::string timeRaw;    // its bytes escaped when it did not parse; empty otherwise
    std::string measuredAt; // ISO 8601 with milliseconds; empty (NULL) when "time" did not parse
    std::string receivedAt; // UTC, ISO 8601 with milliseconds and "Z"
    std::vector<TargetMeasurement> targets;
};

enum class ImageOutcome { Stored, Existed, Failed };
const char* imageOutcomeName(ImageOutcome outcome);

// One row of the images table: what became of one image of a record.
struct ImageEvent {
    std::string station;
    std::string camera;
    std::string timeText;
    std::string timeRaw;
    std::string measuredAt; // empty: NULL
    int32_t trgsrc = 0;
    std::string fileName;
    uint64_t bytes = 0;
    std::string storedAt; // UTC, when the outcome was known
    ImageOutcome outcome = ImageOutcome::Stored;
    std::string reason; // why it failed; empty otherwise
};

// One row of the alarms table: an alarm as it is after its latest change (raised, cleared or
// acknowledged). Times are local ISO 8601; empty ones are NULL.
struct AlarmRow {
    std::string station;
    std::string camera;
    std::string raisedAt;
    std::string clearedAt;
    std::string acknowledgedAt;
    std::string kind;    // limit, lost, silent, storage
    int32_t target = -1; // -1: the station as a whole
    std::string axis;    // x, y, total or empty
    double valueMm = NO_VALUE;
    double limitMm = NO_VALUE;
    std::string detail;
};

// One target's alarm limits (millimetres; NULL: not watched) as the operator set them.
struct LimitRow {
    std::string station;
    std::string camera;
    int32_t target = 0;
    double xMm = NO_VALUE;
    double yMm = NO_VALUE;
    double totalMm = NO_VALUE;
    int32_t count = 3;
    std::string changedAt;
    int64_t version = 0; // set by the journal, higher for every change of the target's limits
};

// What the writer commits in one transaction.
struct HistoryBatch {
    std::vector<MeasurementRecord> measurements;
    std::vector<ImageEvent> images;
    std::vector<AlarmRow> alarms;
    std::vector<LimitRow> limits;

    size_t rowCount() const;
    bool empty() const
    {
        return measurements.empty() && images.empty() && alarms.empty() && limits.empty();
    }
    void clear();
};

// Text as valid UTF-8: every byte that does not belong to a well-formed sequence, and NUL
// (which PostgreSQL refuses in text), becomes U+FFFD. Returns false when text was valid.
bool replaceInvalidUtf8(std::string& text);
bool isValidUtf8(std::string_view text);

// The bytes of text with printable ASCII kept and every other byte, and the backslash, as \xHH:
// one text per byte string, so two times that differ only in invalid bytes stay two keys.
std::string escapedBytes(std::string_view text);

// The columns a camera's "time" fills: text (valid UTF-8), raw (its bytes escaped when it did
// not parse as a time, so an untimed record keeps a key of its own), iso (measured_at).
struct CameraTime {
    std::string text;
    std::string raw;
    std::string iso;
};
CameraTime cameraTimeColumns(std::string_view time);

// The camera's clock text ("2021-03-04 05:06:07.089", also with "T", without or with fewer
// millisecond digits) as ISO 8601 with milliseconds ("2021-03-04T05:06:07.089"); empty when it
// is not a valid calendar time.
std::string isoFromCameraTime(std::string_view time);

// A time given by the operator (--from, --to, the export dialog): a date, or a date and time
// to the minute, second or millisecond, with "T" or a space. Normalised as above; empty when
// invalid.
std::string normaliseIsoTime(std::string_view time);

// Now (moved by offsetSeconds) in UTC, ISO 8601 with milliseconds and "Z".
std::string utcNowIso(int64_t offsetSeconds = 0);

// Now in local time, ISO 8601 with milliseconds, the form measured_at takes.
std::string localNowIso(int64_t offsetSeconds = 0);

// Fills out with the rows of a measurement record: one per entry of "targets", values that are
// missing or not finite numbers as NULL.
void measurementFromRecord(const Json::Value& record, const std::string& station,
                           const std::string& camera, MeasurementRecord& out);
