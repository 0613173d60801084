// The IPv6 gateway's replies to the held-resource commands: the 13-byte
// header and a ResNeedReportResp, ReportResResp or DeleteResResp; the first
// byte picks the command.
#include <cstddef>
#include <cstdint>

#include "query/local_res_commands.h"
#include "support/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const uint8_t pick = data[0] % 3;
  const uint8_t* reply = data + 1;
  const uint32_t length = static_cast<uint32_t>(size - 1);
  NeedReportIPv6RCListResponse need;
  const uint8_t commands[] = {11, 13, 15};
  const int32_t ret = localres::ParseGatewayReply(reply, length, commands[pick], pick == 0 ? &need : nullptr);
  FUZZ_CHECK(ret == 0 || ret == 115010);
  FUZZ_CHECK(ret != 0 || length >= 13);
  if (pick == 0 && ret == 0) FUZZ_CHECK(need.errcode == 0);
  return 0;
}
