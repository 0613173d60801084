/*
 * Builds a JSON object from member texts. Each public Put method turns its value into finished
 * JSON at once and stores it under its key; Text() sorts and joins the members without changing
 * them, so more can be put afterwards.
 */
#include "data_manager/config_document.h"

#include <algorithm>

#include "utility/json_helper.h"

namespace {
// Printable ASCII without a quote or a backslash: the compact writer puts
// such a string between quotes as it is.
bool Plain(const std::string& s) {
  // Unsigned, so that UTF-8 bytes compare above 0x7e and take the escaping path.
  for (unsigned char c : s)
    if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') return false;
  return true;
}
}  // namespace

// Keys are later written without escaping, so they must not need any.
void ConfigDocument::Put(const char* key, std::string text) {
  for (auto& member : m_members) {
    if (member.first == key) {
      member.second = std::move(text);
      return;
    }
  }
  m_members.emplace_back(key, std::move(text));
}

void ConfigDocument::PutUInt(const char* key, uint64_t value) { Put(key, std::to_string(value)); }

void ConfigDocument::PutInt(const char* key, int64_t value) { Put(key, std::to_string(value)); }

void ConfigDocument::PutBool(const char* key, bool value) { Put(key, value ? "true" : "false"); }

void ConfigDocument::PutString(const char* key, const std::string& value) {
  if (!Plain(value)) {
    Put(key, JsonHelper::CompactText(Json::Value(value)));
    return;
  }
  std::string text;
  text.reserve(value.size() + 2);
  text += '"';
  text += value;
  text += '"';
  Put(key, std::move(text));
}

void ConfigDocument::PutRanges(const char* key, const RangeQueue& q) {
  // Returns before Put, so a key put earlier keeps its old ranges.
  if (q.RangeQueueSize() == 0) return;
  std::string text = "[";
  for (const range& r : q.Ranges()) {
    // Only the opening bracket means no pair yet: {0,10} and {4096,7} give [[0,10],[4096,7]].
    if (text.size() > 1) text += ',';
    text += '[';
    text += std::to_string(r.pos);
    text += ',';
    text += std::to_string(r.len);
    text += ']';
  }
  text += ']';
  Put(key, std::move(text));
}

void ConfigDocument::PutMembers(const Json::Value& object) {
  if (!object.isObject()) return;
  for (auto it = object.begin(); it != object.end(); ++it)
    Put(it.name().c_str(), JsonHelper::CompactText(*it));
}

std::string ConfigDocument::Text() const {
  std::vector<const std::pair<std::string, std::string>*> sorted;
  sorted.reserve(m_members.size());
  size_t length = 2;
  for (const auto& member : m_members) {
    sorted.push_back(&member);
    // The 4 covers two quotes, a colon and a comma.
    length += member.first.size() + member.second.size() + 4;
  }
  // Byte order puts capitals first, "Url" before "rqWrited"; keys are unique, so no ties arise.
  std::sort(sorted.begin(), sorted.end(), [](auto* x, auto* y) { return x->first < y->first; });
  std::string text;
  text.reserve(length);
  text += '{';
  for (const auto* member : sorted) {
    if (text.size() > 1) text += ',';
    text += '"';
    text += member->first;
    text += "\":";
    text += member->second;
  }
  text += '}';
  return text;
}
