// CRcInfo: one file this peer holds completely (or as a play cache file) and
// can offer to others, as the local-resource store keeps it; PeerRC: the
// same resource as the peer hub and the IPv6 gateway receive it.
//
// Plain values with no behaviour of their own, kept in a header of their own
// so that the file-system worker, which writes these records into the store's
// database, and the hub commands, which carry them, do not depend on the
// store itself.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

// Bytes of a CID or a GCID in binary form.
constexpr uint32_t kRcInfoHashLength = 20;

// Hub types of a record.
constexpr uint8_t kRcHubTypeComplete = 0;  // a completed download
constexpr uint8_t kRcHubTypeStash = 2;     // a play cache file, named by its GCID

struct CRcInfo {
  uint64_t m_file_size = 0;                // bytes of the file
  uint8_t m_cid[kRcInfoHashLength] = {};   // binary CID
  uint8_t m_gcid[kRcInfoHashLength] = {};  // binary GCID, the record's key
  std::string m_path;                      // full path of the file
  uint8_t m_hub_type = 0;                  // kRcHubTypeComplete or kRcHubTypeStash

  CRcInfo() = default;
  // `cid` and `gcid` must hold kRcInfoHashLength bytes.
  CRcInfo(uint64_t file_size, const std::string& cid, const std::string& gcid,
          const std::string& path, uint8_t hub_type)
      : m_file_size(file_size), m_path(path), m_hub_type(hub_type) {
    memcpy(m_cid, cid.data(), kRcInfoHashLength);
    memcpy(m_gcid, gcid.data(), kRcInfoHashLength);
  }

  // The binary ids as 20-byte strings; the GCID is the store's key.
  std::string Cid() const {
    return std::string(reinterpret_cast<const char*>(m_cid), kRcInfoHashLength);
  }
  std::string Gcid() const {
    return std::string(reinterpret_cast<const char*>(m_gcid), kRcInfoHashLength);
  }
};

struct PeerRC {
  std::string m_cid;  // 20 bytes; empty in everything sent to the IPv6 gateway
  uint64_t m_file_size = 0;
  std::string m_gcid;  // 20 bytes

  PeerRC() = default;
  PeerRC(std::string cid, uint64_t file_size, std::string gcid)
      : m_cid(std::move(cid)), m_file_size(file_size), m_gcid(std::move(gcid)) {}
  bool operator==(const PeerRC& o) const {
    return m_cid == o.m_cid && m_file_size == o.m_file_size && m_gcid == o.m_gcid;
  }
};
