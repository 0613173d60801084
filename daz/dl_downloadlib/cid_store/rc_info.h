// CRcInfo: one file this peer holds completely (or as a play cache file) and
// can offer to others, as the local-resource store keeps it.
//
// A plain value with no behaviour of its own, kept in a header of its own so
// that the file-system worker, which writes these records into the store's
// database, does not depend on the store itself.
#pragma once

#include <cstdint>
#include <string>

// Bytes of a CID or a GCID in binary form.
constexpr uint32_t kRcInfoHashLength = 20;

struct CRcInfo {
  uint64_t m_file_size = 0;                // bytes of the file
  uint8_t m_cid[kRcInfoHashLength] = {};   // binary CID
  uint8_t m_gcid[kRcInfoHashLength] = {};  // binary GCID, the record's key
  std::string m_path;                      // full path of the file
  uint8_t m_hub_type = 0;                  // 0 a completed download, 2 a play cache file
};
