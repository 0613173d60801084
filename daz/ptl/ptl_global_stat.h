// PtlGlobalStat: the peer-to-peer transport's global statistics record, six
// owned blocks of unsigned 32-bit fields: local addresses (7), NAT check
// (13), UPnP (7), ping server (6), IPv4 super node (20) and IPv6 super node
// (20). Counters are cumulative over one transport's life; the statistics
// take the increase between two records.
#pragma once

#include <cstdint>

struct PtlGlobalStat {
  uint32_t* local;       // 1 IPv4, 3-6 IPv6
  uint32_t* natCheck;    // 1-9 counters, 10 server IPv4, 11 port, 12 external IPv4, 13 NAT type
  uint32_t* upnp;        // 1-5 counters, 6 gateway's external IPv4, 7 local IPv4
  uint32_t* pingServer;  // 1-3 counters, 4 server IPv4, 5 external IPv4
  uint32_t* snV4;        // 1-7 counters, 9-12 super node, 14 port, 16-19 external address
  uint32_t* snV6;        // the same with IPv6 addresses
};

constexpr uint32_t kPtlBlockSizes[6] = {7, 13, 7, 6, 20, 20};

// A record with every field 0; null when memory runs out.
PtlGlobalStat* PtlGlobalStatCreate();
// Copies every field of `from` into `to` (both complete records).
void PtlGlobalStatCopy(const PtlGlobalStat* from, PtlGlobalStat* to);
// out's counters become a - b (modulo 2^32), its other fields a's; out may
// be b. Nothing when a pointer is null.
void PtlGlobalStatSub(const PtlGlobalStat* a, const PtlGlobalStat* b, PtlGlobalStat* out);
void PtlGlobalStatDestroy(PtlGlobalStat* record);
// Field `field` (counted from 1) of block `block` (0 .. 5).
inline uint32_t& PtlField(PtlGlobalStat* r, int block, int field) {
  uint32_t* blocks[6] = {r->local, r->natCheck, r->upnp, r->pingServer, r->snV4, r->snV6};
  return blocks[block][field - 1];
}
inline uint32_t PtlField(const PtlGlobalStat* r, int block, int field) {
  return PtlField(const_cast<PtlGlobalStat*>(r), block, field);
}
