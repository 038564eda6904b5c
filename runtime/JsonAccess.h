#pragma once

// The one way camera JSON is parsed and its typed members read. Failures print their line on
// the standard output (not the log) and never throw.

#include <cstdint>
#include <string>

#include <json/json.h>

// Parses length - 1 bytes of text (the last byte is the packet's trailing NUL).
bool json_parse(const char* text, int length, Json::Value& out);

bool json_get_value_str(const Json::Value& object, const char* name, char* buffer, int size);
bool json_get_value_int(const Json::Value& object, const char* name, int32_t& out);
bool json_get_value_uint(const Json::Value& object, const char* name, uint32_t& out);
bool json_get_value_float(const Json::Value& object, const char* name, float& out);

// The line every failed read of a camera member prints: "<getter> invalid item:<name>!".
void reportInvalidItem(const char* getter, const char* name);

// Where an item's data (a frame, an image) lies in its packet's payload.
struct PayloadSpan {
    uint32_t offset = 0;
    uint32_t bytes = 0;
};
enum class SpanRead { Unreadable, Outside, Inside };
// Reads item's "offset" and "bytes" (a failed read prints its getter's line: Unreadable) and
// checks that the span lies inside the payloadLen bytes at payload and fits an int; a span that
// does not prints "json_get_value_uint invalid item:bytes!" (Outside). span holds what was read
// either way. A null payload holds only empty spans.
SpanRead readPayloadSpan(const Json::Value& item, const uint8_t* payload, uint32_t payloadLen,
                         PayloadSpan& span);

// Lenient conversions for members read "as the library converts them": a number converts as
// JsonCpp would, anything that would make JsonCpp throw (a text, an object, out of range)
// reads as 0. Use these wherever a member is read without a type check.
int32_t jsonInt(const Json::Value& value);
uint32_t jsonUInt(const Json::Value& value);
double jsonDouble(const Json::Value& value);
float jsonFloat(const Json::Value& value);

// Member name of object, or a null value when object is not an object or lacks the member.
// Unlike operator[], it never throws (an array or a number asked for a member does) and never
// adds the member. The client's one way to take a member from JSON that came from outside; the
// typed reads above go through it too.
const Json::Value& jsonField(const Json::Value& object, const char* name);

// Styled text of a value (three-blank indentation, sorted keys), as the logs show it.
std::string jsonStyled(const Json::Value& value);
