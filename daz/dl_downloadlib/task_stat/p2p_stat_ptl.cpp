// P2pStat's transport records: each new absolute record is set against the
// previous one, so a period counts only what the transport added since, and
// its addresses, ports and NAT type describe the latest state.
#include <cstring>

#include "ptl/ptl_global_stat.h"
#include "task_stat/p2p_stat.h"
#include "utility/pal_socket.h"
#include "utility/singleton_ex.h"

namespace {

enum Block { kLocal = 0, kNat = 1, kUpnp = 2, kPing = 3, kSnV4 = 4, kSnV6 = 5 };

std::string V4(uint32_t address) {
  char text[32] = {0};
  pal_inet_ntoa(address, text, sizeof(text));
  return text;
}

// The 16 bytes of an IPv6 address held in four fields from `first`.
std::string V6(const PtlGlobalStat* r, int block, int first) {
  uint8_t bytes[16];
  for (int i = 0; i < 4; ++i) {
    const uint32_t field = PtlField(r, block, first + i);
    std::memcpy(bytes + 4 * i, &field, 4);
  }
  char text[64] = {0};
  pal_inet6_ntop(bytes, text, sizeof(text));
  return text;
}

// Whether any counter of `now` is below the held record's: a new transport
// whose counts started again from 0.
bool Restarted(const PtlGlobalStat* now, const PtlGlobalStat* held) {
  const int counters[6] = {0, 9, 5, 3, 7, 7};
  for (int b = 1; b < 6; ++b)
    for (int f = 1; f <= counters[b]; ++f)
      if (PtlField(now, b, f) < PtlField(held, b, f)) return true;
  return false;
}

// 2 when any non-zero external view differs from `address`, else 1.
int64_t BehindAnother(uint32_t address, const uint32_t views[3]) {
  for (int i = 0; i < 3; ++i)
    if (views[i] != 0 && views[i] != address) return 2;
  return 1;
}

}  // namespace

void P2pStat::OnPtlGlobalStat(PTLInstance*, PtlGlobalStat* record, void* user) {
  if (user == nullptr) {
    PtlGlobalStatDestroy(record);
    return;
  }
  static_cast<P2pStat*>(user)->UpdatePtlGlobalStat(record);
}

void P2pStat::UpdatePtlGlobalStat(PtlGlobalStat* record) {
  if (record == nullptr) return;
  if (m_prevPtl != nullptr && Restarted(record, m_prevPtl)) {
    // The new transport's counts are all new; the old ones were taken.
    PtlGlobalStatDestroy(m_prevPtl);
    m_prevPtl = nullptr;
  }
  PtlGlobalStat* held = nullptr;
  if (m_prevPtl != nullptr) {
    PtlGlobalStatSub(record, m_prevPtl, m_prevPtl);
    held = m_prevPtl;
  } else {
    held = record;
  }
  m_prevPtl = held;
  UpdatePtlGlobalStatForCumulant(held);
  UpdatePtlGlobalStatForNoncumulant(held);
  if (held != record) {
    PtlGlobalStatDestroy(held);
    m_prevPtl = record;
  }
}

void P2pStat::UpdatePtlGlobalStatForCumulant(const PtlGlobalStat* r) {
  P2pStat* self = SingletonEx<P2pStat>::GetInstance();
  if (self == nullptr || r == nullptr) return;
  auto add = [&](const char* key, uint32_t value) {
    self->m_ints[key] += static_cast<int64_t>(value);
  };
  static const char* kNatKeys[] = {"NatCheckCount",        "NatCheckStep1Req",  "NatCheckStep1Resp",
                                   "NatCheckStep1Success", "NatCheckStep4Req",  "NatCheckStep4Resp",
                                   "NatCheckStep5Req",     "NatCheckStep5Resp", "NatCheckSuccess"};
  for (int i = 0; i < 9; ++i) add(kNatKeys[i], PtlField(r, kNat, i + 1));
  static const char* kUpnpKeys[] = {"UPnPCount", "UPnPGetIGDFailed", "UPnPGetExternalIPFailed",
                                    "UPnPMapFailed", "UPnPMapSuccess"};
  for (int i = 0; i < 5; ++i) add(kUpnpKeys[i], PtlField(r, kUpnp, i + 1));
  add("PingServerDNSReq", PtlField(r, kPing, 1));
  add("PingServerReq", PtlField(r, kPing, 2));
  add("PingServerResp", PtlField(r, kPing, 3));
  for (int b : {kSnV4, kSnV6}) {
    const std::string p = b == kSnV6 ? "IPv6" : "";
    add((p + "GetMySNDNSReq").c_str(), PtlField(r, b, 1));
    add((p + "GetMySnCount").c_str(), PtlField(r, b, 2));
    add((p + "GetMySnSuccess").c_str(), PtlField(r, b, 4));
    add((p + "GetMySnRespFailed").c_str(), PtlField(r, b, 3) - PtlField(r, b, 4));
    add((p + "GetMySnTimeoutCount").c_str(), PtlField(r, b, 2) - PtlField(r, b, 3));
    add((p + "MySnInvalidCount").c_str(), PtlField(r, b, 7));
    add((p + "PingSnCount").c_str(), PtlField(r, b, 5));
    add((p + "PingSnSuccess").c_str(), PtlField(r, b, 6));
    add((p + "PingSnFailed").c_str(), PtlField(r, b, 5) - PtlField(r, b, 6));
  }
}

void P2pStat::UpdatePtlGlobalStatForNoncumulant(const PtlGlobalStat* r) {
  P2pStat* self = SingletonEx<P2pStat>::GetInstance();
  if (self == nullptr || r == nullptr) return;
  IntMap& ints = self->m_ints;
  TextMap& texts = self->m_texts;
  const uint32_t local = PtlField(r, kLocal, 1);
  const uint32_t views[3] = {PtlField(r, kSnV4, 16), PtlField(r, kPing, 5), PtlField(r, kNat, 12)};
  texts["LocalIP"] = V4(local);
  if (local != 0) ints["IsPrivateIP"] = BehindAnother(local, views);
  const uint32_t gateway = PtlField(r, kUpnp, 6);
  if (gateway != 0) ints["IsMultiNat"] = BehindAnother(gateway, views);
  ints["IPv6Switch"] = 1;
  texts["LocalIPv6"] = V6(r, kLocal, 3);
  texts["NatCheckServerIP"] = V4(PtlField(r, kNat, 10));
  ints["NatCheckServerPort"] = PtlField(r, kNat, 11);
  texts["NatCheckExternalIP"] = V4(PtlField(r, kNat, 12));
  ints["NatType"] = PtlField(r, kNat, 13);
  texts["UPnPExternalIP"] = V4(PtlField(r, kUpnp, 6));
  texts["UPnPLocalIP"] = V4(PtlField(r, kUpnp, 7));
  texts["PingServerIP"] = V4(PtlField(r, kPing, 4));
  texts["PingServerExternalIP"] = V4(PtlField(r, kPing, 5));
  texts["NatServerIp"] = V4(PtlField(r, kSnV4, 9));
  ints["NatServerPort"] = PtlField(r, kSnV4, 14);
  texts["PingSNExternalIP"] = V4(PtlField(r, kSnV4, 16));
  texts["IPv6NatServerIp"] = V6(r, kSnV6, 9);
  ints["IPv6NatServerPort"] = PtlField(r, kSnV6, 14);
  texts["IPv6PingSNExternalIP"] = V6(r, kSnV6, 16);
}
