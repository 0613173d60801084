// QSTP URLs as the framework build reads them (see support/qstp_url_input.h
// for what an input stands for).
#include <cstddef>
#include <cstdint>
#include <string>

#include "Corvekit/framework/framework_qstp_url.h"
#include "utility/uri.h"
#include "support/fuzz_checks.h"
#include "support/qstp_url_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string rest, url;
  if (!qstp_fuzz::InputUrl(data, size, rest, url)) return 0;
  Uri uri;
  if (!Uri::ParseUrl(url, uri)) return 0;
  uint64_t fileSize = 0;
  std::string host;
  uint16_t port = 0;
  uint8_t keyType = 0, keyIndex = 0;
  const bool qstp = corvekit::ParseQstpURL(uri, fileSize, host, port, keyType, keyIndex);
  if (qstp) FUZZ_CHECK(port != 0);
  FUZZ_CHECK(corvekit::IsQstpURL(uri) == qstp);
  FUZZ_CHECK(corvekit::IsQstpURL(url) == qstp);
  return 0;
}
