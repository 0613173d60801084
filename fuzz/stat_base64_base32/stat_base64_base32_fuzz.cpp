// App keys, statistics texts and stored records reach the kit's decoders
// from files and callers it does not control: every decoder must stay in
// its output room, and whatever it accepts must encode back to a text that
// decodes to the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qj_stat/stat_coder.h"
#include "support/fuzz_checks.h"
#include "utility/dl_crypto.h"

namespace {

using Decoder = int (*)(const char*, uint32_t, unsigned char*, uint32_t*);
using Encoder = int (*)(const unsigned char*, uint32_t, char*, uint32_t*);

void RoundTrip(const char* text, uint32_t size, Decoder dec, Encoder enc) {
  // A guard byte past the room catches writes beyond it.
  std::vector<unsigned char> out(size + 1, 0xa5);
  uint32_t len = size;
  if (dec(text, size, out.data(), &len) != kCoderOk) {
    FUZZ_CHECK(out[size] == 0xa5);
    return;
  }
  FUZZ_CHECK(len <= size && out[size] == 0xa5);
  uint32_t room = 0;
  FUZZ_CHECK(enc(out.data(), len, nullptr, &room) == kCoderNoRoom);
  std::string again(room, '\0');
  FUZZ_CHECK(enc(out.data(), len, again.data(), &room) == kCoderOk);
  std::vector<unsigned char> back(len + 8);
  uint32_t back_len = static_cast<uint32_t>(back.size());
  FUZZ_CHECK(dec(again.data(), room, back.data(), &back_len) == kCoderOk);
  FUZZ_CHECK(back_len == len && std::equal(out.begin(), out.begin() + len, back.begin()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  const char* text = reinterpret_cast<const char*>(data);
  const auto n = static_cast<uint32_t>(size);
  RoundTrip(text, n, base64_decode, base64_encode);
  RoundTrip(text, n, base64_strict_decode, base64_encode);
  RoundTrip(text, n, base64url_decode, base64url_encode);
  RoundTrip(text, n, base64url_strict_decode, base64url_strict_encode);
  {
    std::vector<unsigned char> out(size + 1, 0xa5);
    uint32_t len = n;
    base32_decode(text, n, out.data(), &len);  // round trip not kept: trailing zeros drop
    FUZZ_CHECK(out[size] == 0xa5);
  }
  DlCrypto::Base64 b64(data, size);
  std::vector<unsigned char> out(b64.decOutLen() + 1, 0xa5);
  FUZZ_CHECK(b64.decodeTo(out.data()) <= b64.decOutLen() && out.back() == 0xa5);
  DlCrypto::Base64URL url(data, size);
  std::vector<unsigned char> out2(url.decOutLen() + 1, 0xa5);
  FUZZ_CHECK(url.decodeTo(out2.data()) <= url.decOutLen() && out2.back() == 0xa5);
  return 0;
}
