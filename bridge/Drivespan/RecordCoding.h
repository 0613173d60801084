// Field-by-field decoding and encoding of the bridge's JSON records.
//
// Decoding: fields are read in the order the record lists them and the
// first failure stops the record. An absent or null key leaves an optional
// field empty; a present key of another JSON type fails: text only from
// strings, flags only from true/false, whole numbers only from JSON
// integers that fit 64 bits, numbers from any JSON number.
//
// Encoding: one key per non-empty field; empty fields are left out, never
// written as null.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/Drivespan/BridgeResult.h"
#include "bridge/transport/json_text.h"

namespace jv::bridge {

class FieldReader {
 public:
  explicit FieldReader(const Json::Value& object) : object_(object) {}

  void text(const char* key, std::optional<std::string>& out);
  void flag(const char* key, std::optional<bool>& out);
  void requiredFlag(const char* key, bool& out);
  void integer(const char* key, std::optional<std::int64_t>& out);
  void number(const char* key, std::optional<double>& out);
  void textMap(const char* key, std::optional<std::map<std::string, std::string>>& out);

  template <class R>
  void record(const char* key, std::optional<R>& out) {
    const Json::Value* v = present(key);
    if (!v) return;
    std::string why;
    auto r = v->isObject() ? R::decode(*v, &why) : std::nullopt;
    if (!r) return fail(key, why.empty() ? "not an object" : why);
    out = std::move(*r);
  }

  template <class R>
  void records(const char* key, std::optional<std::vector<R>>& out) {
    const Json::Value* v = present(key);
    if (!v) return;
    std::string why;
    auto list = decodeArray<R>(*v, &why);
    if (!list) return fail(key, why);
    out = std::move(*list);
  }

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  // The record when every field read well; else none and the first failure.
  template <class R>
  std::optional<R> result(R record, std::string* error) const {
    if (ok()) return record;
    if (error) *error = error_;
    return std::nullopt;
  }

  // Every element an object that decodes; null elements fail.
  template <class R>
  static std::optional<std::vector<R>> decodeArray(const Json::Value& v, std::string* why) {
    if (!v.isArray()) {
      if (why) *why = "not an array";
      return std::nullopt;
    }
    std::vector<R> list;
    for (const Json::Value& item : v) {
      auto r = item.isObject() ? R::decode(item, why) : std::nullopt;
      if (!r) {
        if (why && why->empty()) *why = "element is not an object";
        return std::nullopt;
      }
      list.push_back(std::move(*r));
    }
    return list;
  }

 private:
  // The value under `key`, or null when absent, JSON null or after a failure.
  const Json::Value* present(const char* key);
  void fail(const char* key, const std::string& why);

  const Json::Value& object_;
  std::string error_;
};

class FieldWriter {
 public:
  void text(const char* key, const std::optional<std::string>& value);
  void number(const char* key, const std::optional<double>& value);
  void textMap(const char* key, const std::optional<std::map<std::string, std::string>>& value);
  // The object, or none when a number was not finite.
  std::optional<Json::Value> finish() const;

 private:
  Json::Value object_{Json::objectValue};
  bool finite_ = true;
};

// Decodes a whole reply text into one record (an object) or a list (an array).
template <class R>
Result<R> decodeRecord(std::string_view text) {
  std::string why;
  auto root = parseJson(text, &why);
  if (!root) return decodingError("not JSON: " + why);
  if (!root->isObject()) return decodingError("not a JSON object");
  auto r = R::decode(*root, &why);
  if (!r) return decodingError(why);
  return std::move(*r);
}

template <class R>
Result<std::vector<R>> decodeRecordList(std::string_view text) {
  std::string why;
  auto root = parseJson(text, &why);
  if (!root) return decodingError("not JSON: " + why);
  auto list = FieldReader::decodeArray<R>(*root, &why);
  if (!list) return decodingError(why);
  return std::move(*list);
}

}  // namespace jv::bridge
