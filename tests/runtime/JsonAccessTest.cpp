/*
 * Tests the JSON helpers built on JsonCpp. json_parse takes a byte count that includes one
 * trailing byte. The typed json_get_value readers accept only values that fit their type and print
 * one failure line otherwise. readPayloadSpan checks an offset and a length against a payload. The
 * lenient jsonInt, jsonUInt, jsonDouble, jsonFloat and jsonField readers give zero or null where
 * JsonCpp would throw. Failures are reported on stdout, so most cases capture it and compare it
 * exactly.
 */
#include "runtime/JsonAccess.h"

#include <cmath>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

// Parses text that must be valid, counting its NUL in the length the way a received packet would.
Json::Value parsed(const std::string& text)
{
    Json::Value value;
    // The length counts the packet's trailing NUL.
    EXPECT_TRUE(json_parse(text.c_str(), int(text.size()) + 1, value)) << text;
    return value;
}

TEST(JsonParse, LengthCountsOneTrailingByteThatIsNotParsed)
{
    struct Case {
        const char* text;
        int length;
        bool ok;
    };
    // {"a":1} is 7 characters, so 8 counts its NUL; the commented case is 18 characters plus one,
    // which shows comments are accepted.
    const Case cases[] = {
        {"{\"a\":1}", 8, true}, {"[1]x", 4, true}, // the last byte is not part of the JSON
        {"[1]", 3, false},                         // so here the closing bracket is missing
        {"x", 1, false},                           // just the trailing byte
        {"", 0, false},         {"[1]", -4, false},
        {nullptr, 5, false},    {"{\"a\":1 /* note */}", 19, true},
    };
    for (const Case& c : cases) {
        // Each failure prints a line starting with json_parse err: to stdout, and a success prints
        // nothing.
        testing::internal::CaptureStdout();
        Json::Value value;
        bool ok = json_parse(c.text, c.length, value);
        std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ok, c.ok) << (c.text ? c.text : "(null)");
        if (c.ok)
            EXPECT_EQ(printed, "");
        else
            EXPECT_EQ(printed.rfind("json_parse err:", 0), 0u) << printed;
    }
}

TEST(JsonParse, DeepNestingFailsInsteadOfThrowing)
{
    // 100000 opening brackets: the parse must report failure rather than let an exception escape.
    std::string deep(100000, '[');
    Json::Value value;
    testing::internal::CaptureStdout();
    bool ok = true;
    EXPECT_NO_THROW(ok = json_parse(deep.c_str(), int(deep.size()) + 1, value));
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(ok);
    EXPECT_EQ(printed.rfind("json_parse err:", 0), 0u);
}

enum class Kind { Int, UInt, Float };

struct ReadCase {
    const char* json;
    const char* name;
    Kind kind;
    bool ok;
    double value;
};

TEST(JsonTypedRead, FollowsTheOneRule)
{
    // Whole numbers count as integers however they are written: 5.0 reads as int 5 but 5.5 does
    // not. 2147483648 is one past the int32 maximum while -2147483648 fits, and uint takes 0
    // through 4294967295. Strings, null and booleans never convert, and neither does a missing
    // name or a value that is not an object.
    const ReadCase cases[] = {
        {R"({"code": 0})", "code", Kind::Int, true, 0},
        {R"({"code": -7})", "code", Kind::Int, true, -7},
        {R"({"code": "0"})", "code", Kind::Int, false, 0},
        {R"({"code": null})", "code", Kind::Int, false, 0},
        {R"({"other": 1})", "code", Kind::Int, false, 0},
        {R"({"code": 5.0})", "code", Kind::Int, true, 5},
        {R"({"code": 5.5})", "code", Kind::Int, false, 0},
        {R"({"code": true})", "code", Kind::Int, false, 0},
        {R"({"code": 2147483648})", "code", Kind::Int, false, 0},
        {R"({"code": -2147483648})", "code", Kind::Int, true, -2147483648.0},
        {R"([1, 2])", "code", Kind::Int, false, 0},
        {R"(17)", "code", Kind::Int, false, 0},
        {R"({"offset": 2147483648})", "offset", Kind::UInt, true, 2147483648.0},
        {R"({"offset": 4294967295})", "offset", Kind::UInt, true, 4294967295.0},
        {R"({"offset": -1})", "offset", Kind::UInt, false, 0},
        {R"({"offset": 4294967296})", "offset", Kind::UInt, false, 0},
        {R"({"offset": "1"})", "offset", Kind::UInt, false, 0},
        {R"({"exceptional_value": 5})", "exceptional_value", Kind::Float, true, 5.0},
        {R"({"exceptional_value": 2.5})", "exceptional_value", Kind::Float, true, 2.5},
        {R"({"exceptional_value": -1})", "exceptional_value", Kind::Float, true, -1.0},
        {R"({"exceptional_value": "5"})", "exceptional_value", Kind::Float, false, 0},
        {R"({"exceptional_value": null})", "exceptional_value", Kind::Float, false, 0},
        {R"({"exceptional_value": false})", "exceptional_value", Kind::Float, false, 0},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.json);
        Json::Value object = parsed(c.json);
        testing::internal::CaptureStdout();
        bool ok = false;
        double value = 0;
        std::string failure;
        switch (c.kind) {
        case Kind::Int: {
            // 77 is a sentinel: a failed read must leave the out value as it was.
            int32_t out = 77;
            ok = json_get_value_int(object, c.name, out);
            value = out;
            failure = "json_get_value_int invalid item:";
            break;
        }
        case Kind::UInt: {
            uint32_t out = 77;
            ok = json_get_value_uint(object, c.name, out);
            value = out;
            failure = "json_get_value_uint invalid item:";
            break;
        }
        case Kind::Float: {
            float out = 77;
            ok = json_get_value_float(object, c.name, out);
            value = out;
            failure = "json_get_value_float invalid item:";
            break;
        }
        }
        std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
            EXPECT_EQ(printed, "");
        } else {
            EXPECT_EQ(value, 77) << "the out value is left untouched";
            // A failure prints exactly one line: the function's name, the item name and an
            // exclamation mark.
            EXPECT_EQ(printed, failure + c.name + "!\n");
        }
    }
}

TEST(JsonTypedRead, StringIsCutAtACharacterBoundaryAndTheBufferCleared)
{
    std::string chinese = "a";
    // One ASCII byte and 30 three-byte characters make 91 bytes, more than the buffer holds.
    for (int i = 0; i < 30; ++i)
        chinese += "\xe4\xb8\xad"; // 中
    Json::Value object;
    object["name"] = chinese;
    object["raw"] = std::string("ab\xff"
                                "c");
    object["number"] = 5;

    char buffer[64];
    // Filled with Z so the check below sees every byte after the string set to NUL.
    std::memset(buffer, 'Z', sizeof(buffer));
    ASSERT_TRUE(json_get_value_str(object, "name", buffer, sizeof(buffer)));
    // 1 + 20 * 3 bytes fit in 63; the 21st character would need bytes 62 to 64.
    EXPECT_EQ(std::strlen(buffer), 61u);
    EXPECT_EQ(std::string(buffer), chinese.substr(0, 61));
    for (size_t i = 61; i < sizeof(buffer); ++i)
        EXPECT_EQ(buffer[i], '\0') << i;

    // The invalid 0xff byte comes back as a question mark.
    ASSERT_TRUE(json_get_value_str(object, "raw", buffer, sizeof(buffer)));
    EXPECT_STREQ(buffer, "ab?c");

    testing::internal::CaptureStdout();
    // On failure the buffer is left as it was.
    std::strcpy(buffer, "keep");
    EXPECT_FALSE(json_get_value_str(object, "number", buffer, sizeof(buffer)));
    EXPECT_FALSE(json_get_value_str(object, "absent", buffer, sizeof(buffer)));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "json_get_value_str invalid item:number!\njson_get_value_str invalid item:absent!\n");
    EXPECT_STREQ(buffer, "keep");
}

TEST(JsonPayloadSpan, InsideThePayloadOrOneLinePrinted)
{
    const uint8_t payload[16] = {};
    const std::string outside = "json_get_value_uint invalid item:bytes!\n";
    struct Case {
        const char* json;
        const uint8_t* payload;
        uint32_t payloadLen;
        SpanRead read;
        const char* printed;
    };
    // A span fits when offset plus bytes is at most the payload length, so offset 16 with 0 bytes
    // fits a 16-byte payload but offset 17 does not. A null payload holds an empty span but not
    // one byte, and 2147483648 bytes is outside even against a 4294967295-byte payload. A value
    // that cannot be read as uint gives Unreadable with that item's failure line, with offset
    // checked before bytes.
    const Case cases[] = {
        {R"({"offset": 0, "bytes": 16})", payload, 16, SpanRead::Inside, ""},
        {R"({"offset": 16, "bytes": 0})", payload, 16, SpanRead::Inside, ""},
        {R"({"offset": 0, "bytes": 0})", nullptr, 0, SpanRead::Inside, ""},
        {R"({"offset": 1, "bytes": 16})", payload, 16, SpanRead::Outside, outside.c_str()},
        {R"({"offset": 17, "bytes": 0})", payload, 16, SpanRead::Outside, outside.c_str()},
        // 32 bits would wrap 0xffffffff + 2 to 1, inside the payload.
        {R"({"offset": 4294967295, "bytes": 2})", payload, 16, SpanRead::Outside, outside.c_str()},
        {R"({"offset": 0, "bytes": 1})", nullptr, 16, SpanRead::Outside, outside.c_str()},
        {R"({"offset": 0, "bytes": 2147483648})", payload, 4294967295u, SpanRead::Outside,
         outside.c_str()},
        {R"({"bytes": 1})", payload, 16, SpanRead::Unreadable,
         "json_get_value_uint invalid item:offset!\n"},
        {R"({"offset": 0, "bytes": -1})", payload, 16, SpanRead::Unreadable,
         "json_get_value_uint invalid item:bytes!\n"},
        {R"([1])", payload, 16, SpanRead::Unreadable, "json_get_value_uint invalid item:offset!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        PayloadSpan span;
        testing::internal::CaptureStdout();
        const SpanRead read = readPayloadSpan(parsed(c.json), c.payload, c.payloadLen, span);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_EQ(read, c.read);
    }
    PayloadSpan span;
    ASSERT_EQ(readPayloadSpan(parsed(R"({"offset": 3, "bytes": 5})"), payload, 16, span),
              SpanRead::Inside);
    // An inside span is also written to the out struct.
    EXPECT_EQ(span.offset, 3u);
    EXPECT_EQ(span.bytes, 5u);
}

// What JsonCpp's own conversion gives, with 0 where it throws.
template <typename T, typename F> T libraryOrZero(F convert)
{
    try {
        return convert();
    } catch (const std::exception&) {
        return T(0);
    }
}

TEST(JsonLenient, ConvertsLikeTheLibraryAndReadsZeroWhereItWouldThrow)
{
    struct Case {
        Json::Value value;
        int32_t asInt;
        uint32_t asUInt;
        double asDouble;
    };
    // Numbers are truncated toward zero, and negatives read 0 as uint. Out-of-range values such as
    // 1e20 and -5000000000 read 0. Strings read 0 even when they hold digits like 12, true reads
    // 1, and null, objects and arrays read 0.
    const Case cases[] = {
        {Json::Value(5), 5, 5, 5.0},
        {Json::Value(-1), -1, 0, -1.0},
        {Json::Value(3.7), 3, 3, 3.7},
        {Json::Value(-3.7), -3, 0, -3.7},
        {Json::Value(1e20), 0, 0, 1e20},
        {Json::Value(4294967295u), 0, 4294967295u, 4294967295.0},
        {Json::Value(Json::Int64(-5000000000)), 0, 0, -5000000000.0},
        {Json::Value("x"), 0, 0, 0.0},
        {Json::Value("12"), 0, 0, 0.0},
        {Json::Value(true), 1, 1, 1.0},
        {Json::Value(), 0, 0, 0.0},
        {Json::Value(Json::objectValue), 0, 0, 0.0},
        {Json::Value(Json::arrayValue), 0, 0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toStyledString());
        EXPECT_EQ(jsonInt(c.value), c.asInt);
        EXPECT_EQ(jsonUInt(c.value), c.asUInt);
        EXPECT_EQ(jsonDouble(c.value), c.asDouble);
        EXPECT_EQ(jsonFloat(c.value), float(c.asDouble));
        // The lenient readers agree with JsonCpp wherever JsonCpp does not throw.
        EXPECT_EQ(jsonInt(c.value), libraryOrZero<int32_t>([&] { return c.value.asInt(); }));
        EXPECT_EQ(jsonUInt(c.value), libraryOrZero<uint32_t>([&] { return c.value.asUInt(); }));
    }
    // NaN is in range of neither type and reads 0.
    EXPECT_EQ(jsonInt(Json::Value(std::nan(""))), 0);
    EXPECT_EQ(jsonUInt(Json::Value(std::nan(""))), 0u);
}

TEST(JsonLenient, RecordWithATextRetcodeDoesNotThrow)
{
    // A text Retcode is a value that JsonCpp's asInt and asUInt reject by throwing.
    Json::Value record = parsed(R"({"method": "record", "Retcode": "x", "targets": [1]})");
    EXPECT_NO_THROW({
        EXPECT_EQ(jsonInt(jsonField(record, "Retcode")), 0);
        EXPECT_EQ(jsonUInt(jsonField(record, "Retcode")), 0u);
        EXPECT_EQ(jsonFloat(jsonField(record, "Retcode")), 0.0f);
        // Asking an array or a number for a member gives null instead of throwing.
        EXPECT_TRUE(jsonField(record["targets"], "x").isNull());
        EXPECT_TRUE(jsonField(record["method"], "x").isNull());
        EXPECT_TRUE(jsonField(record, "absent").isNull());
    });
    EXPECT_FALSE(record.isMember("absent")) << "jsonField adds nothing";
}

TEST(JsonStyled, IndentsByThreeBlanksWithSortedKeys)
{
    // Keys come out sorted, each level indents three more blanks, short arrays stay on one line
    // and the text ends with a newline.
    Json::Value value = parsed(R"({"b": 1, "a": [1, 2], "c": {"d": "e"}})");
    EXPECT_EQ(
        jsonStyled(value),
        "{\n   \"a\" : [ 1, 2 ],\n   \"b\" : 1,\n   \"c\" : {\n      \"d\" : \"e\"\n   }\n}\n");
}

} // namespace
