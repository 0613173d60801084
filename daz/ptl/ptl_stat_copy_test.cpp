// The transport's statistics in the engine's record: every field lands in
// the block and word the engine's statistics read.
#include "ptl/ptl_stat_copy.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

uint32_t V4(const char* t) {
  in_addr a{};
  inet_pton(AF_INET, t, &a);
  return a.s_addr;
}

PTL::NetIP Ip6(const char* t, uint32_t scope) {
  PTL::NetIP ip;
  ip.family = AF_INET6;
  inet_pton(AF_INET6, t, ip.address);
  ip.scopeId = scope;
  return ip;
}

uint32_t Word(const PTL::NetIP& ip, int i) {
  uint32_t w;
  std::memcpy(&w, ip.address + 4 * i, 4);
  return w;
}

TEST(PtlStatCopyTest, EveryFieldLandsInItsWord) {
  PTL::PtlGlobalStat live;
  live.netInfo->localIPv4 = V4("192.0.2.7");
  live.netInfo->localIPv6 = Ip6("2001:db8::5", 3);
  live.natCheck->starts = 2;
  live.natCheck->finishedChecks = 9;
  live.natCheck->natType = 0xFFFFFFFDu;
  live.upnp->attempts = 4;
  live.upnp->localIPv4 = V4("192.168.1.2");
  live.pingServer->pingsSent = 6;
  live.pingServer->externalIPv4 = V4("203.0.113.9");
  live.ipv4PingSN->resolutions = 1;
  live.ipv4PingSN->pingSNTimeouts = 8;
  live.ipv4PingSN->natServer.family = AF_INET;
  uint32_t nat = V4("198.51.100.1");
  std::memcpy(live.ipv4PingSN->natServer.address, &nat, 4);
  live.ipv4PingSN->natServerPort = 8000;
  live.ipv4PingSN->external.family = AF_INET;
  uint32_t ext = V4("203.0.113.10");
  std::memcpy(live.ipv4PingSN->external.address, &ext, 4);
  live.ipv6PingSN->natServer = Ip6("2001:db8::1", 0);
  live.ipv6PingSN->natServerPort = 8001;
  live.ipv6PingSN->external = Ip6("2001:db8::99", 0);

  PtlGlobalStat* out = PtlGlobalStatCreate();
  ASSERT_NE(out, nullptr);
  PtlCopyTransportStat(live, out);
  const PTL::NetIP& v6 = live.netInfo->localIPv6;
  struct Row {
    int block, field;
    uint32_t value;
  } rows[] = {
      {0, 1, V4("192.0.2.7")},
      {0, 2, AF_INET6},
      {0, 3, Word(v6, 0)},
      {0, 6, Word(v6, 3)},
      {0, 7, 3},
      {1, 1, 2},
      {1, 9, 9},
      {1, 13, 0xFFFFFFFDu},
      {2, 1, 4},
      {2, 7, V4("192.168.1.2")},
      {3, 2, 6},
      {3, 5, V4("203.0.113.9")},
      {4, 1, 1},
      {4, 7, 8},
      {4, 8, AF_INET},
      {4, 9, nat},
      {4, 14, 8000},
      {4, 15, AF_INET},
      {4, 16, ext},
      {5, 8, AF_INET6},
      {5, 9, Word(live.ipv6PingSN->natServer, 0)},
      {5, 12, Word(live.ipv6PingSN->natServer, 3)},
      {5, 14, 8001},
      {5, 19, Word(live.ipv6PingSN->external, 3)},
  };
  for (const Row& r : rows)
    EXPECT_EQ(PtlField(out, r.block, r.field), r.value) << r.block << "/" << r.field;
  PtlGlobalStatDestroy(out);
}

}  // namespace
