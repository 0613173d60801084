#include "utility/json_text.h"

#include <exception>
#include <memory>

#include <json/reader.h>

bool ParseJsonText(const char* text, size_t length, Json::Value& out, std::string* errors) {
  std::string ignored;
  std::string& why = errors != nullptr ? *errors : ignored;
  if (text == nullptr) {
    if (length != 0) {
      why = "no text";
      return false;
    }
    text = "";
  }
  Json::CharReaderBuilder builder;
  builder["stackLimit"] = kJsonMaxDepth;
  Json::Value parsed;
  try {
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    if (!reader->parse(text, text + length, &parsed, &why)) return false;
  } catch (const std::exception& e) {
    // Nesting past the limit is thrown, not returned.
    why = e.what();
    return false;
  }
  out.swap(parsed);
  return true;
}

bool JsonNestingWithin(const char* text, size_t length, unsigned maxDepth) {
  unsigned depth = 0;
  bool inString = false;
  for (size_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > maxDepth) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}
