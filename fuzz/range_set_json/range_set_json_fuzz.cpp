// Range sets are read back from task configuration files that a damaged disk
// or another program may have written.
#include <cstddef>
#include <cstdint>

#include "support/fuzz_checks.h"
#include "support/json_depth.h"
#include "utility/json_text.h"
#include "utility/range_queue_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Json::Value parsed;
  if (!ParseJsonText(reinterpret_cast<const char*>(data), size, parsed)) return 0;
  FUZZ_CHECK(JsonDepth(parsed) <= kJsonMaxDepth);
  Json::Value object(Json::objectValue);
  if (parsed.isObject()) {
    object = parsed;
  } else {
    object["r"] = parsed;
  }
  RangeQueue q;
  if (!range_queue_from_json(object, "r", q)) return 0;
  // The set's promises: sorted, apart, never touching, never empty.
  const auto& members = q.Ranges();
  for (size_t i = 0; i < members.size(); ++i) {
    FUZZ_CHECK(!members[i].empty());
    if (i > 0) FUZZ_CHECK(members[i - 1].end() < members[i].pos);
  }
  // What is saved reads back as the same set.
  Json::Value saved;
  if (range_queue_to_json(saved, "r", q)) {
    RangeQueue again;
    FUZZ_CHECK(range_queue_from_json(saved, "r", again));
    FUZZ_CHECK(again.Ranges() == members);
  } else {
    FUZZ_CHECK(members.empty());
  }
  return 0;
}
