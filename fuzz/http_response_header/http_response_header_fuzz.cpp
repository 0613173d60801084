// A response header as a server sends it: parse it and ask every accessor,
// the file name (which must never name another folder) included.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "data_pipe/http_request_info.h"
#include "data_pipe/http_response_header.h"
#include "data_pipe/response_header_probe.h"

namespace {

class FuzzRequest : public IHttpRequestInfo {
 public:
  std::string Domain() override { return "site.test"; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzRequest info;
  auto* h = new HttpResponseHeader(&info, reinterpret_cast<const char*>(data), static_cast<uint32_t>(size));
  h->addReference();
  if (ProbeResponseHeader(*h).find('/') != std::string::npos) std::abort();
  h->removeReference();
  return 0;
}
