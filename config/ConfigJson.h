#pragma once

// Walking and changing camera objects whose shape comes from the network, for the device
// commands and the dialogs. JsonCpp throws when a member or element is taken from a value of the
// wrong kind; these never do.

#include <string>

#include <json/json.h>

// value itself when it is an object, else an empty object (so typed reads report the member
// as missing instead of throwing).
const Json::Value& objectOrEmpty(const Json::Value& value);
// Element index of value when value is an array holding it, else null.
const Json::Value& elementOrNull(const Json::Value& value, Json::ArrayIndex index);
// The member's text when it is a string, else the empty text.
std::string textOrEmpty(const Json::Value& object, const char* name);

// object (made an object first if it is not one) member name, made an object if it is not
// one: a member of another kind cannot carry the keys the dialog writes.
Json::Value& objectMember(Json::Value& object, const char* name);
// Element index of array (made an array first), made an object if it is not one.
Json::Value& objectElement(Json::Value& array, Json::ArrayIndex index);
// value, made an object if it is not one.
Json::Value& asObject(Json::Value& value);
