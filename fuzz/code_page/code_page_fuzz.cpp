// File names from HTTP headers, URLs and hub answers come in no declared
// encoding: the engine guesses it and converts. The first byte picks the
// output area's capacity (small ones too, so a conversion that writes past
// its area is caught); the rest, up to its first NUL, is the text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/fuzz_checks.h"
#include "utility/pal_code_page.h"

namespace {

using Convert = int32_t (*)(const char*, int32_t, char*, int32_t*);
using SpecialConvert = int32_t (*)(const char*, int32_t, int32_t, char*, int32_t*);

void CheckOutput(int32_t capacity, int32_t out_len) { FUZZ_CHECK(out_len >= 0 && out_len <= capacity); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 65536) return 0;
  const int32_t capacity = data[0] % 2 == 0 ? static_cast<int32_t>(data[0]) : static_cast<int32_t>(4 * size + 16);
  const std::string text(reinterpret_cast<const char*>(data + 1), strnlen(reinterpret_cast<const char*>(data + 1), size - 1));
  if (text.empty()) return 0;
  const int32_t length = static_cast<int32_t>(text.size());
  (void)pal_conjecture_code_page(text.c_str());
  (void)pal_is_acp_page_code(text.c_str(), length);
  (void)pal_is_support_charset(text.c_str());

  for (Convert convert : {pal_any_format_to_gbk, pal_any_format_to_utf8}) {
    std::vector<char> out(static_cast<size_t>(capacity));
    int32_t out_len = capacity;
    if (convert(text.c_str(), length, capacity > 0 ? out.data() : nullptr, &out_len) == 0 && capacity > 0) {
      CheckOutput(capacity, out_len);
    }
  }
  {
    std::vector<uint16_t> out(static_cast<size_t>(capacity));
    int32_t out_len = capacity;
    if (pal_any_format_to_unicode(text.c_str(), length, capacity > 0 ? out.data() : nullptr, &out_len) == 0 &&
        capacity > 0) {
      CheckOutput(capacity, out_len);
    }
  }
  for (SpecialConvert convert : {pal_special_format_to_gbk, pal_special_format_to_utf8, pal_special_format_to_big5}) {
    for (int32_t page : {CODE_PAGE_NONE, CODE_PAGE_GBK, CODE_PAGE_UTF8, CODE_PAGE_BIG5}) {
      std::vector<char> out(static_cast<size_t>(capacity) + 1);
      int32_t out_len = capacity;
      if (convert(text.c_str(), length, page, out.data(), &out_len) == 0) CheckOutput(capacity, out_len);
    }
  }
  return 0;
}
