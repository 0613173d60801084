// A scrambled TCP stream cut into reads of random sizes: the receiving
// socket hands out exactly the sender's bytes, whatever the cut, and a
// stream of arbitrary first bytes never makes it read past what arrived.
//
// Input: one byte picking the sender (plain, a version, or the input as
// raw wire bytes), four bytes seeding the cut and the owner's buffer sizes,
// then the payload.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "ptl/transport/core/obscure_algorithm.h"
#include "ptl/transport/tcp/tcp_obscure_test_rig.h"

using namespace PTL;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5 || size > 4096 + 5) return 0;
  static const int kVersions[] = {0, 1, 2, 3, 41, 42, 43, -1};
  int version = kVersions[data[0] % 8];
  uint32_t seed = data[1] | (data[2] << 8) | (data[3] << 16) | (static_cast<uint32_t>(data[4]) << 24);
  std::vector<uint8_t> payload(data + 5, data + size);
  std::vector<uint8_t> wire;
  if (version > 0) {
    std::unique_ptr<ObscureAlgorithm::Algorithm> alg(ObscureAlgorithm::CreateAlgorithm(version));
    wire.resize(12 + payload.size());
    unsigned k = 0;
    if (!alg->CreateKey(nullptr, 0, wire.data(), k)) std::abort();
    alg->Encrypt(payload.data(), wire.data() + k, static_cast<unsigned>(payload.size()));
    wire.resize(k + payload.size());
  } else {
    wire = payload;
  }
  ObscureRig rig(0);
  if (!rig.ok) return 0;
  std::mt19937 rng(seed);
  rig.allocSize = 1 + rng() % 64;
  rig.StartOwnerRecv();
  for (size_t at = 0; at < wire.size();) {
    size_t n = std::min<size_t>(wire.size() - at, 1 + rng() % 40);
    rig.Feed(wire.data() + at, n);
    at += n;
    if (rng() % 8 == 0) rig.allocSize = 1 + rng() % 64;
  }
  if (rig.got.size() > wire.size()) std::abort();
  // A plain payload whose first bytes happen to read as a prefix is not
  // plain on the wire; only the scrambled senders are checked whole.
  if (version > 0 && rig.got != payload) std::abort();
  return 0;
}
