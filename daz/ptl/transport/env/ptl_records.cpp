#include "ptl/transport/env/ptl_records.h"

namespace PTL {

uint32_t PtlConnectResultOf(int error, uint32_t connectionType, uint32_t connectStrategy) {
  if (connectionType == kPtlConnectionTcp && connectStrategy == kPtlStrategyDirect) return 7;
  switch (error) {
    case 100:
    case 101:
    case 102:
      return 2;
    case 203:
      return 3;
    case 204:
      return 4;
    case 206:
    case 207:
      return 5;
    case 205:
    case 208:
      return 6;
    case 209:
    case 300:
      return 7;
    default:
      return 1;
  }
}

PtlGlobalStat::PtlGlobalStat()
    : netInfo(new PtlNetInfoStat{}),
      natCheck(new PtlNatCheckStat{}),
      upnp(new PtlUPnPStat{}),
      pingServer(new PtlPingServerStat{}),
      ipv4PingSN(new PtlPingSNStat{}),
      ipv6PingSN(new PtlPingSNStat{}) {}

PtlGlobalStat::~PtlGlobalStat() {
  delete netInfo;
  delete natCheck;
  delete upnp;
  delete pingServer;
  delete ipv4PingSN;
  delete ipv6PingSN;
}

}  // namespace PTL
