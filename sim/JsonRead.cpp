/*
 * Reads members of JSON that comes from outside with fallbacks instead of exceptions, and wraps
 * JsonCpp parsing and compact writing. member is the shared lookup under the typed readers, and
 * each typed reader accepts only its own kind of value.
 */
#include "sim/JsonRead.h"

#include <cmath>
#include <limits>
#include <memory>

namespace camsim {

const Json::Value& member(const Json::Value& object, const char* name)
{
    // A static null returned by reference, so a miss allocates nothing and the reference stays
    // valid after return.
    static const Json::Value null;
    if (!object.isObject())
        return null;
    // find with an explicit end looks up the name's exact length.
    const Json::Value* found = object.find(name, name + std::char_traits<char>::length(name));
    return found ? *found : null;
}

double doubleMember(const Json::Value& object, const char* name, double fallback)
{
    const Json::Value& value = member(object, name);
    // Booleans and non-numbers give fallback, and so do NaN and the infinities.
    if (!value.isNumeric() || value.isBool())
        return fallback;
    const double number = value.asDouble();
    return std::isfinite(number) ? number : fallback;
}

int intMember(const Json::Value& object, const char* name, int fallback)
{
    const Json::Value& value = member(object, name);
    if (!value.isNumeric() || value.isBool())
        return fallback;
    if (value.isInt())
        return value.asInt();
    // Other numbers, such as large unsigned or fractional values, are truncated toward zero and
    // clamped: 3.9 gives 3, -3.9 gives -3 and 1e12 gives INT_MAX.
    const double number = std::trunc(value.asDouble());
    if (!std::isfinite(number))
        return fallback;
    if (number >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (number <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(number);
}

std::string stringMember(const Json::Value& object, const char* name, const std::string& fallback)
{
    const Json::Value& value = member(object, name);
    return value.isString() ? value.asString() : fallback;
}

bool parseJson(const char* text, size_t length, Json::Value& out)
{
    Json::CharReaderBuilder builder;
    // Comments in the text are still accepted; they are only not kept.
    builder["collectComments"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    try {
        // Malformed text makes parse return false; the error text is discarded.
        return reader->parse(text, text + length, &out, &errors);
    } catch (const std::exception&) {
        // Nesting deeper than the reader's stack limit throws.
        out = Json::Value();
        return false;
    }
}

std::string compactJson(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    // Empty indentation makes the writer produce single-line output.
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

} // namespace camsim
