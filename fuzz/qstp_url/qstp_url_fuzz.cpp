// QSTP URLs (see support/qstp_url_input.h for what an input stands for),
// parsed and decrypted by the engine.
#include <cstddef>
#include <cstdint>
#include <string>

#include "data_pipe/qstp_decryptor.h"
#include "utility/uri.h"
#include "support/fuzz_checks.h"
#include "support/qstp_url_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string rest, url;
  if (!qstp_fuzz::InputUrl(data, size, rest, url)) return 0;
  Uri uri;
  if (!Uri::ParseUrl(url, uri)) return 0;
  QstpDecryptor::QstpUrlInfo info;
  if (QstpDecryptor::ParseQstpURL(uri, info)) {
    FUZZ_CHECK(info.port != 0);
    FUZZ_CHECK(!info.host.empty());
    FUZZ_CHECK(info.host.size() <= rest.size() + url.size());
  }
  QstpDecryptor d;
  d.Init(uri, url, false);
  FUZZ_CHECK(d.KeyLength() == 0 || d.KeyLength() == 16 || d.KeyLength() == 32);
  return 0;
}
