/*
 * Reads network-shaped JSON and coerces it in place, so JsonCpp accessors never meet a value of
 * the wrong kind.
 */
#include "config/ConfigJson.h"

#include "runtime/JsonAccess.h"

const Json::Value& objectOrEmpty(const Json::Value& value)
{
    // Static, so the returned reference stays valid after the call.
    static const Json::Value empty(Json::objectValue);
    return value.isObject() ? value : empty;
}

const Json::Value& elementOrNull(const Json::Value& value, Json::ArrayIndex index)
{
    static const Json::Value null;
    return value.isArray() && index < value.size() ? value[index] : null;
}

std::string textOrEmpty(const Json::Value& object, const char* name)
{
    const Json::Value& member = jsonField(object, name);
    return member.isString() ? member.asString() : std::string();
}

Json::Value& asObject(Json::Value& value)
{
    if (!value.isObject())
        value = Json::Value(Json::objectValue);
    return value;
}

Json::Value& objectMember(Json::Value& object, const char* name)
{
    // Coerces both levels: a string object becomes {}, then {"name":{}}.
    return asObject(asObject(object)[name]);
}

Json::Value& objectElement(Json::Value& array, Json::ArrayIndex index)
{
    if (!array.isArray())
        array = Json::Value(Json::arrayValue);
    // Indexing past the end grows the array with nulls, and only the indexed element becomes an
    // object: an empty array at index 1 gives [null, {}].
    return asObject(array[index]);
}
