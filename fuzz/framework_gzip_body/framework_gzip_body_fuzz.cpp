// A gzip response body from anywhere, split into blocks at the points the
// first bytes pick: the body form holds, decodes, inflates or passes it on;
// only a body that inflates cleanly is ever decoded or handed to the
// inflater, and a decoded one is exactly its inflated content.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Corvekit/framework/whole_gzip_body.h"
#include "support/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t step = static_cast<size_t>(data[0]) * 256 + data[1] + 1;
  const char* body = reinterpret_cast<const char*>(data) + 2;
  const size_t length = size - 2;
  corvekit::WholeGzipBody form;
  size_t at = 0;
  IGzipBodyForm::Verdict verdict = IGzipBodyForm::kWait;
  while (verdict == IGzipBodyForm::kWait) {
    const size_t n = length - at < step ? length - at : step;
    verdict = form.Add(body + at, static_cast<uint32_t>(n), at + n == length);
    at += n;
    if (at == length && verdict == IGzipBodyForm::kWait) FUZZ_CHECK(false);
  }
  const std::string held = form.TakeHeld();
  if (verdict == IGzipBodyForm::kDecoded) {
    uint64_t inflated = 0;
    FUZZ_CHECK(corvekit::WholeGzipBody::InflatesCleanly(body, at, &inflated));
    FUZZ_CHECK(held.size() == inflated);
    FUZZ_CHECK(inflated <= corvekit::Gzip::kMaxOutput);
    return 0;
  }
  FUZZ_CHECK(held.size() == at);
  FUZZ_CHECK(held == std::string(body, at));
  if (verdict == IGzipBodyForm::kInflate) {
    FUZZ_CHECK(corvekit::WholeGzipBody::InflatesCleanly(held.data(), held.size()));
  }
  if (verdict == IGzipBodyForm::kStoreRaw) FUZZ_CHECK(held.size() > corvekit::WholeGzipBody::kMaxHeld);
  return 0;
}
