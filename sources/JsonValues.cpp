// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/JsonValues.h"

#include "base/TextUtils.h"

#include <algorithm>
#include <charconv>
#include <memory>

namespace clipvane
{

bool ParseJson(std::string_view text, Json::Value& root)
{
    Json::CharReaderBuilder builder;
    // Comments are dropped and nesting is capped at 200 levels, so a deeply nested payload fails
    // the parse instead of recursing without bound.
    builder["collectComments"] = false;
    builder["stackLimit"] = 200;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    // Half an emoji in a cut title must not cost the whole video.
    const std::string repaired = ReplaceLoneSurrogateEscapes(text);
    try
    {
        return reader->parse(repaired.data(), repaired.data() + repaired.size(), &root, &errors);
    }
    catch (const std::exception&)
    {
        return false; // jsoncpp throws on nesting past its limit
    }
}

const Json::Value& Member(const Json::Value& value, const char* name)
{
    // A static null lets a reference be returned even when value is no object.
    static const Json::Value kNull;
    return value.isObject() ? value[name] : kNull;
}

std::string StringOf(const Json::Value& value)
{
    return value.isString() ? value.asString() : std::string();
}

int64_t IntegerOf(const Json::Value& value)
{
    if (value.isInt64())
    {
        return value.asInt64();
    }
    // A double is accepted only within ±9e15 and is truncated toward zero, so 12.9 gives 12.
    if (value.isDouble() && value.asDouble() >= -9.0e15 && value.asDouble() <= 9.0e15)
    {
        return static_cast<int64_t>(value.asDouble());
    }
    if (value.isString())
    {
        const std::string text = value.asString();
        int64_t number = 0;
        // The whole string must be a number in from_chars form: "42" and "-42" convert, but
        // "42px", " 42" and "+42" give 0.
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (error == std::errc() && end == text.data() + text.size())
        {
            return number;
        }
    }
    return 0;
}

int32_t Int32Of(const Json::Value& value)
{
    // A negative number becomes 0, and anything above INT32_MAX saturates to INT32_MAX.
    return static_cast<int32_t>(std::clamp<int64_t>(IntegerOf(value), 0, INT32_MAX));
}

} // namespace clipvane
