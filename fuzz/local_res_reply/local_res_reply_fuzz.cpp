// The framing B replies of the held-resource and cid-data commands and of
// the DCDN upload statistics: the first byte picks the command (IsRCOnline
// 52, NeedSyncLocalRes 102, QueryLocalRes 104, DcdnUploadStat 94), the rest
// is the plain reply, run through the common-field check and the body
// reader as the command runs them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "query/dcdn_upload_stat.h"
#include "query/hub_package.h"
#include "query/local_res_commands.h"
#include "support/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const uint8_t pick = data[0] % 4;
  const uint8_t* reply = data + 1;
  const int32_t length = static_cast<int32_t>(size - 1);
  const uint8_t* walk = reply;
  int32_t remain = length;
  PlainPackCommonField common;
  switch (pick) {
    case 0: {
      if (ParsePlainPackCommonField(walk, remain, 52, &common, kParseZeroIsOk) != 0) return 0;
      FUZZ_CHECK(remain >= 0 && walk + remain == reply + length);
      IsRCOnlineResponse out;
      const int32_t ret = localres::ParseIsRCOnlineBody(walk, remain, out);
      FUZZ_CHECK(ret == 0 || ret == 115016);
      break;
    }
    case 1: {
      if (ParsePlainPackCommonField(walk, remain, 102, &common, 0) != 0 || remain <= 0) return 0;
      NeedSyncLocalResResponse out;
      if (localres::ParseNeedSyncBody(walk, remain, out) == 0) {
        FUZZ_CHECK(out.m_host.size() + 12 <= static_cast<size_t>(remain));
      }
      break;
    }
    case 2: {
      if (ParsePlainPackCommonField(walk, remain, 104, &common, 0) != 0 || remain <= 0) return 0;
      QueryLocalResResponse out;
      std::string peer;
      if (localres::ParseQueryLocalResBody(walk, remain, peer, out) == 0) {
        FUZZ_CHECK(peer.size() + out.blob.size() + 9 <= static_cast<size_t>(remain));
      }
      break;
    }
    default: {
      const int32_t ret = ProtocolDcdnUploadStat::ParseReply(nullptr, reply, static_cast<uint32_t>(length));
      FUZZ_CHECK(ret != 0 || length >= 13);
      break;
    }
  }
  return 0;
}
