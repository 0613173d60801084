// Nesting depth of a parsed JSON value, for the targets that check the
// reader's depth limit on what it accepted.
#pragma once

#include <utility>
#include <vector>

#include <json/value.h>

// Deepest nesting of arrays and objects in `root` (a scalar is 0), counted
// without recursion.
inline unsigned JsonDepth(const Json::Value& root) {
  unsigned deepest = 0;
  std::vector<std::pair<const Json::Value*, unsigned>> pending{{&root, 0}};
  while (!pending.empty()) {
    auto [value, depth] = pending.back();
    pending.pop_back();
    if (!value->isArray() && !value->isObject()) continue;
    if (depth + 1 > deepest) deepest = depth + 1;
    for (const Json::Value& child : *value) pending.push_back({&child, depth + 1});
  }
  return deepest;
}
