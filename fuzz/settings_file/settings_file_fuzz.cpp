// The engine settings file: Base64 of a JSON object, read at every start.
#include <cstddef>
#include <cstdint>

#include "setting/setting_manager.h"
#include "support/fuzz_checks.h"
#include "support/json_depth.h"
#include "utility/json_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Json::Value doc(7);
  if (SettingManager::ParseSettingFile(reinterpret_cast<const char*>(data), size, doc)) {
    FUZZ_CHECK(doc.isObject());
    FUZZ_CHECK(JsonDepth(doc) <= kJsonMaxDepth);
  } else {
    FUZZ_CHECK(doc == Json::Value(7));
  }
  return 0;
}
