// The play-acceleration service's reply package, and its copy into the
// plain record the callback receives.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "query/omni_play_codec.h"
#include "query/protocol_omni_play.h"
#include "support/fuzz_checks.h"

namespace {

int32_t Check(int32_t code, const OMNI_PLAY_QUERY_RESPONSE* r, void*) {
  FUZZ_CHECK(code == 0 && r != nullptr);
  // The text must end exactly at its stated length: with a length of 3, index 3 holds the
  // terminator. An empty text still needs a readable pointer, since index 0 is read.
  FUZZ_CHECK(r->szAccToken[r->nAccTokenLen] == '\0');
  FUZZ_CHECK(r->szCloudUrl[r->nCloudUrlLen] == '\0');
  FUZZ_CHECK(r->szUrl[r->nUrlLen] == '\0');
  FUZZ_CHECK(r->szGCID[r->nGCIDLen] == '\0');
  // A null array is accepted only with a count of zero, because the loop below dereferences it.
  FUZZ_CHECK(r->nStageCount == 0 || r->pStages != nullptr);
  for (uint32_t i = 0; i < r->nStageCount; ++i) {
    FUZZ_CHECK(r->pStages[i].szAccToken[r->pStages[i].nAccTokenLen] == '\0');
    FUZZ_CHECK(r->pStages[i].szUrl[r->pStages[i].nUrlLen] == '\0');
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The 1 MiB cap also keeps the narrowing of size to 32 bits lossless.
  if (size > (1u << 20)) return 0;
  RCPtr<OmniPlayQueryResp> response(new OmniPlayQueryResp);
  const int32_t ret = omniplay::ParseReplyPackage(data, static_cast<uint32_t>(size), *response);
  if (ret != 0) return 0;
  // Bounds the stage count by the input length, so a count field alone cannot inflate the list.
  FUZZ_CHECK(response->stages.size() <= size);
  ProtocolOmniPlay play(nullptr);
  play.SetCallback(&Check, nullptr);
  play.OnSuccess(response.get());
  return 0;
}
