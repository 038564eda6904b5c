// Rows made from records, the time texts they carry, and the operator's inputs (connection
// strings, target lists).

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "HistoryTestSupport.h"
#include "history/ConnInfo.h"
#include "history/CsvExport.h"
#include "history/HistoryRows.h"

namespace {

TEST(HistoryTime, CameraAndOperatorTimesNormalise)
{
    struct Case {
        const char* text;
        const char* camera;    // isoFromCameraTime
        const char* operator_; // normaliseIsoTime
    };
    const Case cases[] = {
        {"2021-03-04 05:06:07.089", "2021-03-04T05:06:07.089", "2021-03-04T05:06:07.089"},
        {"2021-03-04T05:06:07", "2021-03-04T05:06:07.000", "2021-03-04T05:06:07.000"},
        {"2021-03-04 05:06:07.5", "2021-03-04T05:06:07.500", "2021-03-04T05:06:07.500"},
        // Finer digits are cut, never rounded into the next millisecond.
        {"2021-03-04 05:06:07.0899999", "2021-03-04T05:06:07.089", "2021-03-04T05:06:07.089"},
        {"2021-03-04", "", "2021-03-04T00:00:00.000"},
        {"2021-03-04 05:06", "", "2021-03-04T05:06:00.000"},
        {"2024-02-29 00:00:00", "2024-02-29T00:00:00.000", "2024-02-29T00:00:00.000"},
        {"2023-02-29 00:00:00", "", ""},
        {"2021-13-01 00:00:00", "", ""},
        {"2021-03-04 24:00:00", "", ""},
        {"2021-03-04 05:60:00", "", ""},
        {"2021-03-04 05:06:07.", "", ""},
        {"2021-03-04 05:06:07 ", "", ""},
        {"2021/03/04 05:06:07", "", ""},
        {"yesterday", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isoFromCameraTime(c.text), c.camera) << c.text;
        EXPECT_EQ(normaliseIsoTime(c.text), c.operator_) << c.text;
    }
}

// Every text that reaches the journal is valid UTF-8 (the server refuses anything else); the
// bytes of a time that did not parse stay readable and distinct in time_raw.
TEST(HistoryText, InvalidUtf8BecomesReplacementCharacters)
{
    struct Case {
        std::string text;
        std::string clean;
    };
    const std::string fffd = "\xef\xbf\xbd";
    const Case cases[] = {
        {"2026-01-01 10:00:00.250", "2026-01-01 10:00:00.250"},
        {"\xe7\x9b\xb8\xe6\x9c\xba 1", "\xe7\x9b\xb8\xe6\x9c\xba 1"}, // two CJK characters
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},                     // four bytes, U+1F600
        {"10:00\xff", "10:00" + fffd},
        {"a\xe7\x9b", "a" + fffd + fffd},                // cut-off sequence
        {"\xc0\x80", fffd + fffd},                       // overlong NUL
        {"\xed\xa0\x80", fffd + fffd + fffd},            // surrogate
        {"\xf4\x90\x80\x80", fffd + fffd + fffd + fffd}, // above U+10FFFF
        {std::string("a\0b", 3), "a" + fffd + "b"},      // NUL, refused in server text
        {"\x80x", fffd + "x"},                           // lone continuation byte
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(replaceInvalidUtf8(text), c.text != c.clean) << escapedBytes(c.text);
        EXPECT_EQ(text, c.clean) << escapedBytes(c.text);
        EXPECT_TRUE(isValidUtf8(text)) << escapedBytes(c.text);
    }

    struct TimeCase {
        std::string time;
        CameraTime columns;
    };
    const TimeCase times[] = {
        {"2026-01-01 10:00:00.250", {"2026-01-01 10:00:00.250", "", "2026-01-01T10:00:00.250"}},
        {"garbled-time", {"garbled-time", "garbled-time", ""}},
        {"2026-01-01 10:00:00\xff", {"2026-01-01 10:00:00" + fffd, "2026-01-01 10:00:00\\xff", ""}},
        {"2026-01-01 10:00:00\xfe", {"2026-01-01 10:00:00" + fffd, "2026-01-01 10:00:00\\xfe", ""}},
        {"a\\xff\n", {"a\\xff\n", "a\\x5cxff\\x0a", ""}}, // the escape's own backslash escaped
        {"", {"", "", ""}},
    };
    for (const TimeCase& c : times) {
        const CameraTime columns = cameraTimeColumns(c.time);
        EXPECT_EQ(columns.text, c.columns.text) << c.columns.raw;
        EXPECT_EQ(columns.raw, c.columns.raw);
        EXPECT_EQ(columns.iso, c.columns.iso) << c.columns.raw;
    }
}

TEST(HistoryRows, RecordOf48TargetsGivesOneRowPerTarget)
{
    Json::Value record = historytest::measurementRecord("2026-01-01 10:00:00.250", 48);
    record["targets"][5]["Retcode"] = 3; // lost: kept, with its retcode
    MeasurementRecord rows;
    measurementFromRecord(record, "st1", "192.168.1.100", rows);
    ASSERT_EQ(rows.targets.size(), 48u);
    EXPECT_EQ(rows.station, "st1");
    EXPECT_EQ(rows.camera, "192.168.1.100");
    EXPECT_EQ(rows.measuredAt, "2026-01-01T10:00:00.250");
    EXPECT_EQ(rows.timeText, "2026-01-01 10:00:00.250");
    EXPECT_EQ(rows.receivedAt.size(), 24u);
    EXPECT_EQ(rows.receivedAt.back(), 'Z');
    EXPECT_EQ(rows.targets[47].target, 47);
    EXPECT_DOUBLE_EQ(rows.targets[47].offsetX, 0.47);
    EXPECT_DOUBLE_EQ(rows.targets[47].offsetY, -0.47);
    EXPECT_DOUBLE_EQ(rows.targets[47].bestX, 0.047);
    EXPECT_DOUBLE_EQ(rows.targets[47].circleD, 30.5);
    EXPECT_DOUBLE_EQ(rows.targets[47].circleS, 0.25);
    EXPECT_EQ(rows.targets[5].retcode, 3);
    EXPECT_DOUBLE_EQ(rows.targets[5].offsetX, 0.05);
}

TEST(HistoryRows, ValuesThatAreNotFiniteNumbersBecomeNull)
{
    Json::Value record = historytest::measurementRecord("not a time", 1);
    Json::Value& entry = record["targets"][0];
    entry["offset"]["x"] = std::numeric_limits<double>::infinity();
    entry["offset"]["y"] = std::numeric_limits<double>::quiet_NaN();
    entry["offset_best"]["x"] = "0.5"; // text is not a number
    entry["offset_best"].removeMember("y");
    entry["circ"] = "round";
    MeasurementRecord rows;
    measurementFromRecord(record, "st", "cam", rows);
    ASSERT_EQ(rows.targets.size(), 1u);
    const TargetMeasurement& row = rows.targets[0];
    for (double value : {row.offsetX, row.offsetY, row.bestX, row.bestY, row.circleD, row.circleS})
        EXPECT_FALSE(hasValue(value));
    EXPECT_EQ(rows.measuredAt, "");
    EXPECT_EQ(rows.timeText, "not a time");
}

TEST(ConnInfo, PasswordsAreMaskedInEveryForm)
{
    struct Case {
        const char* given;
        const char* masked;
        const char* identity;
    };
    const Case cases[] = {
        {"postgresql://ops:s3cret@db.site:5432/history",
         "postgresql://ops:***@db.site:5432/history", "postgresql://ops@db.site:5432/history"},
        {"postgres://ops@db/history?password=s3cret&sslmode=require",
         "postgres://ops@db/history?password=***&sslmode=require",
         "postgres://ops@db/history?password=&sslmode=require"},
        {"postgresql://ops@db/history", "postgresql://ops@db/history",
         "postgresql://ops@db/history"},
        {"host=db user=ops password=s3cret dbname=history",
         "host=db user=ops password=*** dbname=history",
         "host=db user=ops password= dbname=history"},
        {"host=db password = 'a b\\' s3cret' dbname=x", "host=db password = *** dbname=x",
         "host=db password =  dbname=x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(maskPassword(c.given), c.masked) << c.given;
        EXPECT_EQ(serverIdentity(c.given), c.identity) << c.given;
        EXPECT_EQ(maskPassword(c.given).find("s3cret"), std::string::npos) << c.given;
    }
}

TEST(CsvFields, TargetListsAndQuoting)
{
    std::vector<int> targets;
    EXPECT_TRUE(parseTargetList("0,2,47", targets));
    EXPECT_EQ(targets, (std::vector<int>{0, 2, 47}));
    for (const char* bad : {"", "1,", ",1", "48", "-1", "1;2", "a", "1, 2"})
        EXPECT_FALSE(parseTargetList(bad, targets)) << bad;

    struct Field {
        const char* in;
        const char* out;
    };
    for (const Field& f : {Field{"plain", "plain"}, Field{"a,b", "\"a,b\""},
                           Field{"say \"hi\"", "\"say \"\"hi\"\"\""},
                           Field{"two\nlines", "\"two\nlines\""}, Field{"", ""}}) {
        std::string line;
        appendCsvField(line, f.in);
        EXPECT_EQ(line, f.out);
    }
    struct Number {
        double value;
        const char* out;
    };
    for (const Number& n :
         {Number{1.5, "1.5"}, Number{-0.019, "-0.019"}, Number{0.00001, "0.00001"},
          Number{1000, "1000"}, Number{0.1 + 0.2, "0.30000000000000004"}}) {
        std::string line;
        appendCsvNumber(line, n.value, false);
        EXPECT_EQ(line, n.out);
    }
}

} // namespace
