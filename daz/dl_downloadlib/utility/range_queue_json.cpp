#include "utility/range_queue_json.h"

bool range_queue_from_json(const Json::Value& object, const char* key, RangeQueue& out) {
  out.Clear();
  if (key == nullptr || !object.isObject()) return false;
  const Json::Value* list = object.find(key, key + std::char_traits<char>::length(key));
  if (list == nullptr || !list->isArray()) return false;
  // Gathered first and made a set once: a file may list its ranges in any
  // order, and adding them one by one in falling order took time growing
  // with the square of their count.
  std::vector<range> members;
  members.reserve(list->size());
  for (Json::ArrayIndex i = 0; i < list->size(); ++i) {
    const Json::Value& element = (*list)[i];
    if (!element.isArray() || element.size() < 2) continue;
    const Json::Value& pos = element[0u];
    const Json::Value& len = element[1u];
    if (!pos.isUInt64() || !len.isUInt64()) continue;
    members.emplace_back(pos.asUInt64(), len.asUInt64());
  }
  out.Init(members);
  return true;
}

bool range_queue_to_json(Json::Value& object, const char* key, const RangeQueue& q) {
  if (key == nullptr || q.RangeQueueSize() == 0) return false;
  if (!object.isNull() && !object.isObject()) return false;
  Json::Value& list = object[key];
  if (!list.isNull() && !list.isArray()) return false;
  for (const range& m : q.Ranges()) {
    Json::Value pair(Json::arrayValue);
    pair.append(Json::Value(static_cast<Json::UInt64>(m.pos)));
    pair.append(Json::Value(static_cast<Json::UInt64>(m.len)));
    list.append(pair);
  }
  return true;
}
