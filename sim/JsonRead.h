#pragma once

// Non-throwing reads of members that come from outside (requests, the state file). JsonCpp's
// asInt/asString throw on a value of another kind; these fall back instead.

#include <string>

#include <json/json.h>

namespace camsim {

// The member as an integer: a number is rounded toward zero and clamped to the int range,
// anything else (missing, text, object, non-object parent) gives fallback.
int intMember(const Json::Value& object, const char* name, int fallback);
double doubleMember(const Json::Value& object, const char* name, double fallback);
std::string stringMember(const Json::Value& object, const char* name, const std::string& fallback);
// The member itself when object is an object that has it, else a null value.
const Json::Value& member(const Json::Value& object, const char* name);

// Parses text (JsonCpp, comments not collected). False on any failure, never throws.
bool parseJson(const char* text, size_t length, Json::Value& out);

// Compact, single-line JSON text as the camera writes it.
std::string compactJson(const Json::Value& value);

} // namespace camsim
