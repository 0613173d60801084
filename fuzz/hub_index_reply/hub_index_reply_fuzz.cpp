// The index hub's plain replies: the common-field check, then the reply
// parser of the resource-info (2022), mirror (2024) or block-id (2004)
// command behind it. The first byte picks the command (and, for mirrors,
// the request's server limit); the rest is the reply.
#include <cstddef>
#include <cstdint>

#include "query/hub_package.h"
#include "query/index_query_protocols.h"
#include "query/p2sp_hub_commands.h"
#include "support/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t pick = data[0];
  const uint8_t* walk = data + 1;
  int32_t remain = static_cast<int32_t>(size - 1);
  const uint32_t expected = pick % 3 == 0 ? 2022 : pick % 3 == 1 ? 2024 : 2004;
  PlainPackCommonField common;
  const int32_t ret =
      ParsePlainPackCommonField(walk, remain, expected, &common, kParseFramingA | kParseRetryFields);
  FUZZ_CHECK(remain >= 0 && walk >= data + 1 && walk + remain <= data + size);
  if (ret != 0) return 0;
  if (expected == 2022) {
    QueryResInfoResponse out;
    if (ProtocolQueryResInfo::ParseReply(walk, remain, (pick & 8) != 0, out) == 0) {
      FUZZ_CHECK(out.cid.size() <= static_cast<size_t>(remain) && out.bcid.size() <= static_cast<size_t>(remain));
      FUZZ_CHECK(!((pick & 8) != 0 && out.gcidLevel == 100));
    }
  } else if (expected == 2024) {
    QueryServerResResponse out;
    const uint32_t limit = pick >> 2;
    if (ProtocolQueryServerRes::ParseReply(walk, remain, limit, out) == 0) {
      FUZZ_CHECK(out.servers.size() <= out.serverResNum);
      FUZZ_CHECK(out.serverResNum <= 1000 || out.serverResNum < 10ull * limit);
    }
  } else {
    QueryBcidResponse out;
    ProtocolQueryBcid::ParseReply(walk, remain, out);
  }
  return 0;
}
