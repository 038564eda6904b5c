/*
 * Parses camera JSON text with one reader per thread and reads typed members through jsonField,
 * which never throws and never adds a member. Each failed typed read prints its getter and member
 * name to standard output and returns false. readPayloadSpan builds on the unsigned read to check
 * a data span against its payload. The lenient jsonInt-style conversions switch on the value's
 * type and return 0 for null, text, arrays, objects and out-of-range numbers.
 */
#include "runtime/JsonAccess.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>

#include "runtime/Text.h"

bool json_parse(const char* text, int length, Json::Value& out)
{
    // Making a reader costs as much as a small packet's parse (its settings are a JSON object
    // of their own), so every thread keeps one; a reader is not shared between threads.
    thread_local const std::unique_ptr<Json::CharReader> reader = [] {
        Json::CharReaderBuilder builder;
        builder["collectComments"] = false;
        return std::unique_ptr<Json::CharReader>(builder.newCharReader());
    }();
    const char* begin = text ? text : "";
    // Drops the trailing NUL: a length of 3 for "{}" plus its NUL parses the two bytes "{}". A
    // null text or a length of 0 or 1 hands the reader an empty range.
    const char* end = text && length > 1 ? text + (length - 1) : begin;
    std::string errors;
    bool ok = false;
    try {
        ok = reader->parse(begin, end, &out, &errors);
    } catch (const std::exception& error) {
        // Nesting beyond the reader's stack limit throws instead of failing.
        errors = error.what();
        ok = false;
    }
    // A failed parse and a thrown one both end here, printing the reader's errors or the exception
    // text.
    if (!ok) {
        std::printf("json_parse err:%s\n", errors.c_str());
        return false;
    }
    return true;
}

// Asking a non-object for a member would make the library throw; a missing member would be
// added by operator[].
const Json::Value& jsonField(const Json::Value& object, const char* name)
{
    // One shared null value, so a miss returns a reference that stays valid after the call.
    static const Json::Value null;
    if (!name || !object.isObject())
        return null;
    // find takes the name's bounds and looks the member up without creating it.
    const Json::Value* value = object.find(name, name + std::strlen(name));
    return value ? *value : null;
}

void reportInvalidItem(const char* getter, const char* name)
{
    std::printf("%s invalid item:%s!\n", getter ? getter : "", name ? name : "");
}

bool json_get_value_str(const Json::Value& object, const char* name, char* buffer, int size)
{
    const Json::Value& value = jsonField(object, name);
    if (!value.isString() || !buffer || size <= 0) {
        reportInvalidItem("json_get_value_str", name);
        return false;
    }
    // The buffer is cleared first, so bytes the copy leaves unwritten read as zeros, and a string
    // with no data leaves the buffer empty.
    std::memset(buffer, 0, size_t(size));
    const char* begin = nullptr;
    const char* end = nullptr;
    value.getString(&begin, &end);
    if (begin)
        copyUtf8(buffer, size_t(size), std::string_view(begin, size_t(end - begin)));
    return true;
}

bool json_get_value_int(const Json::Value& object, const char* name, int32_t& out)
{
    const Json::Value& value = jsonField(object, name);
    // Any value that fails isInt leaves out untouched.
    if (!value.isInt()) {
        reportInvalidItem("json_get_value_int", name);
        return false;
    }
    out = value.asInt();
    return true;
}

bool json_get_value_uint(const Json::Value& object, const char* name, uint32_t& out)
{
    const Json::Value& value = jsonField(object, name);
    if (!value.isUInt()) {
        reportInvalidItem("json_get_value_uint", name);
        return false;
    }
    out = value.asUInt();
    return true;
}

SpanRead readPayloadSpan(const Json::Value& item, const uint8_t* payload, uint32_t payloadLen,
                         PayloadSpan& span)
{
    // offset is read first. When that read fails, bytes is not read and span.bytes keeps the value
    // it had.
    if (!json_get_value_uint(item, "offset", span.offset) ||
        !json_get_value_uint(item, "bytes", span.bytes))
        return SpanRead::Unreadable;
    // In 64 bits: offset + bytes must not wrap around to a small number.
    if (uint64_t{span.offset} + span.bytes > payloadLen || (span.bytes > 0 && !payload) ||
        span.bytes > uint32_t{std::numeric_limits<int32_t>::max()}) {
        // Example: offset 0xFFFFFFF0 and bytes 0x20 sum to 0x10 in 32 bits but 0x100000010 in 64,
        // which exceeds any payloadLen. A bytes value above 2147483647 is rejected too, so an
        // Inside span's length fits an int.
        reportInvalidItem("json_get_value_uint", "bytes");
        return SpanRead::Outside;
    }
    return SpanRead::Inside;
}

bool json_get_value_float(const Json::Value& object, const char* name, float& out)
{
    const Json::Value& value = jsonField(object, name);
    if (!value.isNumeric()) {
        reportInvalidItem("json_get_value_float", name);
        return false;
    }
    // asFloat narrows the stored number to float, so a large integer such as 16777217 reads as
    // 16777216.
    out = value.asFloat();
    return true;
}

// The conversions below follow the library's as*() results case by case, returning 0 where
// the library would throw, without raising an exception at all.

int32_t jsonInt(const Json::Value& value)
{
    switch (value.type()) {
    case Json::intValue: {
        // Example: -3000000000 lies outside int32 and returns 0 rather than a wrapped value.
        Json::Int64 v = value.asInt64();
        return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max()
                   ? int32_t(v)
                   : 0;
    }
    case Json::uintValue: {
        Json::UInt64 v = value.asUInt64();
        return v <= Json::UInt64(std::numeric_limits<int32_t>::max()) ? int32_t(v) : 0;
    }
    case Json::realValue: {
        // A real is truncated toward zero: 2.9 gives 2 and -2.9 gives -2. NaN fails both
        // comparisons and gives 0.
        double v = value.asDouble();
        return v >= double(std::numeric_limits<int32_t>::min()) &&
                       v <= double(std::numeric_limits<int32_t>::max())
                   ? int32_t(v)
                   : 0;
    }
    case Json::booleanValue:
        // true reads as 1 and false as 0.
        return value.asBool() ? 1 : 0;
    // Null, strings, arrays and objects all read as 0.
    default:
        return 0;
    }
}

uint32_t jsonUInt(const Json::Value& value)
{
    switch (value.type()) {
    case Json::intValue: {
        Json::Int64 v = value.asInt64();
        // A negative integer such as -1 gives 0 rather than wrapping to 4294967295.
        return v >= 0 && v <= Json::Int64(std::numeric_limits<uint32_t>::max()) ? uint32_t(v) : 0;
    }
    case Json::uintValue: {
        Json::UInt64 v = value.asUInt64();
        return v <= std::numeric_limits<uint32_t>::max() ? uint32_t(v) : 0;
    }
    case Json::realValue: {
        double v = value.asDouble();
        // A real below 0 or above 4294967295 gives 0, and 7.8 truncates to 7.
        return v >= 0.0 && v <= double(std::numeric_limits<uint32_t>::max()) ? uint32_t(v) : 0;
    }
    case Json::booleanValue:
        return value.asBool() ? 1 : 0;
    default:
        return 0;
    }
}

double jsonDouble(const Json::Value& value)
{
    switch (value.type()) {
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
        // Each numeric type converts through asDouble, so integers beyond 2^53 may round.
        return value.asDouble();
    case Json::booleanValue:
        return value.asBool() ? 1.0 : 0.0;
    default:
        return 0.0;
    }
}

float jsonFloat(const Json::Value& value)
{
    // The double is narrowed to float here, after jsonDouble has mapped the non-numeric types to
    // 0.
    return float(jsonDouble(value));
}

std::string jsonStyled(const Json::Value& value)
{
    // Each call builds its own writer, so concurrent calls share no writer.
    Json::StyledWriter writer;
    return writer.write(value);
}
