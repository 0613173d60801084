/*
 * Wraps JsonCpp for reading and writing JSON text, turning failures into empty optionals. Both
 * functions set up their own reader or writer on each call, so no state is shared.
 */
#include "bridge/transport/json_text.h"

#include <cmath>
#include <memory>

namespace jv::bridge {
namespace {

// Walks arrays and objects depth first and stops at the first infinity or NaN; only reals can hold
// one.
bool allFinite(const Json::Value& v) {
  switch (v.type()) {
    case Json::realValue:
      return std::isfinite(v.asDouble());
    case Json::arrayValue:
    case Json::objectValue:
      for (const Json::Value& item : v) {
        if (!allFinite(item)) return false;
      }
      return true;
    default:
      return true;
  }
}

}  // namespace

std::optional<Json::Value> parseJson(std::string_view text, std::string* error) {
  Json::CharReaderBuilder builder;
  // Must come before the two settings below, because strictMode() would overwrite them.
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  // With repeated keys the last one wins: {"a":1,"a":2} gives 2.
  builder.settings_["rejectDupKeys"] = false;
  builder.settings_["stackLimit"] = 256;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string message;
  bool parsed = false;
  try {
    parsed = reader->parse(text.data(), text.data() + text.size(), &value, &message);
  } catch (const Json::Exception& e) {
    // Nesting beyond the stack limit is thrown, not reported.
    message = e.what();
  }
  if (!parsed) {
    // `message` can be empty, so a fixed text makes sure the caller gets a reason.
    if (error) *error = message.empty() ? "not JSON" : message;
    return std::nullopt;
  }
  return value;
}

std::optional<std::string> writeJson(const Json::Value& value) {
  if (!allFinite(value)) return std::nullopt;
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}

}  // namespace jv::bridge
