// JSON text as the bridge reads and writes it.
//
// parseJson() is strict JSON: no comments, no trailing text, a top level
// that is an object or an array. JsonCpp keeps integers (intValue,
// uintValue), numbers with a fraction or exponent (realValue) and booleans
// apart, which the records rely on: a flag never comes from a number and a
// whole number never from 1.5.
//
// writeJson() writes compact JSON with UTF-8 left as it is. It refuses a
// value holding a number that is not finite (JSON has no form for it).
#pragma once

#include <json/json.h>

#include <optional>
#include <string>
#include <string_view>

namespace jv::bridge {

// The parsed value, or none with the parser's message in `error`.
std::optional<Json::Value> parseJson(std::string_view text, std::string* error = nullptr);

// Compact JSON text; none when the value holds a non-finite number.
std::optional<std::string> writeJson(const Json::Value& value);

// True for JSON integers (signed or unsigned), false for 1.0 and for flags.
inline bool isJsonInteger(const Json::Value& v) {
  return v.type() == Json::intValue || v.type() == Json::uintValue;
}

}  // namespace jv::bridge
