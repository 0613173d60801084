// ConfigDocument: the compact JSON text of a task's config, written member
// by member instead of through a JSON tree. The text is the one the tree's
// compact writer gives for the same members: members in byte order of their
// keys, no spaces, an empty range list left out; strings that need escapes
// and members made as JSON values go through that writer one by one.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <json/json.h>

#include "utility/range_queue.h"

class ConfigDocument {
 public:
  void PutUInt(const char* key, uint64_t value);
  void PutInt(const char* key, int64_t value);
  void PutBool(const char* key, bool value);
  void PutString(const char* key, const std::string& value);
  // A list of [pos, len] pairs; nothing for an empty queue.
  void PutRanges(const char* key, const RangeQueue& q);
  // Every member of `object` (an object or null).
  void PutMembers(const Json::Value& object);
  // The document. A key put twice keeps its last value.
  std::string Text() const;

 private:
  void Put(const char* key, std::string text);
  std::vector<std::pair<std::string, std::string>> m_members;
};
