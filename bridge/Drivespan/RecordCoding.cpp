/*
 * Moves optional fields between C++ values and a JSON object. The reader's methods share one
 * error: after the first failure later reads do nothing, so a caller can read all fields and check
 * once. The writer collects fields and hands the object out in finish().
 */
#include "bridge/Drivespan/RecordCoding.h"

#include <cmath>

namespace jv::bridge {

// A missing key, an explicit null and an earlier failure all give nullptr, and the caller's output
// keeps its value.
const Json::Value* FieldReader::present(const char* key) {
  if (!ok()) return nullptr;
  const Json::Value* v = object_.find(key, key + std::char_traits<char>::length(key));
  if (!v || v->isNull()) return nullptr;
  return v;
}

void FieldReader::fail(const char* key, const std::string& why) {
  if (ok()) error_ = std::string("\"") + key + "\": " + why;
}

void FieldReader::text(const char* key, std::optional<std::string>& out) {
  if (const Json::Value* v = present(key)) {
    if (!v->isString()) return fail(key, "expected a string");
    out = v->asString();
  }
}

void FieldReader::flag(const char* key, std::optional<bool>& out) {
  if (const Json::Value* v = present(key)) {
    if (!v->isBool()) return fail(key, "expected true or false");
    out = v->asBool();
  }
}

void FieldReader::requiredFlag(const char* key, bool& out) {
  if (!ok()) return;
  // Goes through an optional so that an absent or null flag can be told from false.
  std::optional<bool> value;
  flag(key, value);
  if (!ok()) return;
  if (!value) return fail(key, "required flag missing");
  out = *value;
}

void FieldReader::integer(const char* key, std::optional<std::int64_t>& out) {
  if (const Json::Value* v = present(key)) {
    // The range counts too: 9223372036854775808 is an integer but one too large for int64, so it
    // fails.
    if (!isJsonInteger(*v) || !v->isInt64()) return fail(key, "expected a 64-bit integer");
    out = v->asInt64();
  }
}

void FieldReader::number(const char* key, std::optional<double>& out) {
  if (const Json::Value* v = present(key)) {
    if (!v->isNumeric() || v->isBool()) return fail(key, "expected a number");
    out = v->asDouble();
  }
}

void FieldReader::textMap(const char* key, std::optional<std::map<std::string, std::string>>& out) {
  if (const Json::Value* v = present(key)) {
    if (!v->isObject()) return fail(key, "expected an object");
    // Filled aside, so {"a":"x","b":1} fails without passing on "a". An empty object gives an
    // empty map, not an absent one.
    std::map<std::string, std::string> map;
    for (auto it = v->begin(); it != v->end(); ++it) {
      if (!it->isString()) return fail(key, "expected string values");
      map[it.name()] = it->asString();
    }
    out = std::move(map);
  }
}

void FieldWriter::text(const char* key, const std::optional<std::string>& value) {
  if (value) object_[key] = *value;
}

void FieldWriter::number(const char* key, const std::optional<double>& value) {
  if (!value) return;
  // JSON has no form for NaN or infinity. One such number makes finish() withhold the whole
  // object.
  if (!std::isfinite(*value)) finite_ = false;
  object_[key] = *value;
}

void FieldWriter::textMap(const char* key,
                          const std::optional<std::map<std::string, std::string>>& value) {
  if (!value) return;
  // Starts as an object, so an empty map is written as {} and not as null.
  Json::Value map(Json::objectValue);
  for (const auto& [k, v] : *value) map[k] = v;
  object_[key] = map;
}

std::optional<Json::Value> FieldWriter::finish() const {
  if (!finite_) return std::nullopt;
  return object_;
}

}  // namespace jv::bridge
