// App keys come from callers' settings and from the player's build: reading
// one must never overrun, and a key that reads must make the same key again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "qj_stat/product_service_id.h"
#include "support/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string key(reinterpret_cast<const char*>(data), size);
  std::string name;
  uint32_t number = 0;
  int kind = 0;
  if (!ProductServiceId::DecryptKey(key, name, number, kind)) {
    FUZZ_CHECK(number == 0);
    return 0;
  }
  FUZZ_CHECK(kind >= 1 && kind <= 3);
  FUZZ_CHECK(name.find('\0') == std::string::npos);
  if (!name.empty() && kind != 3) {
    // What read back reads again to the same fields.
    std::string again_name;
    uint32_t again_number = 0;
    int again_kind = 0;
    FUZZ_CHECK(ProductServiceId::DecryptKey(ProductServiceId::EncrypKey(name, number, kind), again_name,
                                            again_number, again_kind));
    FUZZ_CHECK(again_name == name && again_kind == kind && again_number == (number & 0xffff));
  }
  ProductServiceId::GetInstance().RegisterFromKey(key, name);
  ProductServiceId::GetInstance().ClearAll();
  return 0;
}
