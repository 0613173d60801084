// The first bytes of a scrambled datagram or stream: recognition never
// reads past what it was given, and a recognised prefix unscrambles the
// rest in place.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "ptl/transport/core/obscure_algorithm.h"

using namespace PTL;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  ObscureAlgorithm::Recognition r = ObscureAlgorithm::CreateAlgorithm(data, size);
  std::unique_ptr<ObscureAlgorithm::Algorithm> alg(r.algorithm);
  if (alg) {
    if (r.length < 5 || r.length > 12 || r.length > size) std::abort();
    std::vector<uint8_t> rest(data + r.length, data + size);
    alg->Decrypt(rest.data(), rest.data(), static_cast<unsigned>(rest.size()));
  }
  if (size >= 5) {
    unsigned char version = ObscureAlgorithm::VersionBits(data);
    ObscureAlgorithm::AdjustAlgorithm4ObscureVersion(version, data, size);
    std::unique_ptr<ObscureAlgorithm::Algorithm> byVersion(ObscureAlgorithm::CreateAlgorithm(version));
    unsigned length = 0;
    if (byVersion && byVersion->CreateKey(data, static_cast<unsigned>(size), nullptr, length) && length > size)
      std::abort();
  }
  return 0;
}
