// CompleteFileStorage: the local-resource store as the upload side sees it,
// to find the file it serves for a GCID and to forget a record.
#pragma once

#include <cstdint>
#include <string>

#include "utility/rc_info.h"

class CompleteFileStorage {
 public:
  // Whether the store's database is open.
  virtual bool IsOpened() = 0;
  // Adds (or replaces) the record of its GCID.
  virtual void InsertRes(const CRcInfo& info) = 0;
  // Copies the record of the 20-byte GCID; false when there is none.
  virtual bool QueryByGcid(const std::string& gcid, CRcInfo& out) = 0;
  // The first record, in GCID order, with exactly this path and size.
  virtual bool QueryByPathAndSize(const std::string& path, uint64_t file_size, std::string& cid,
                                  std::string& gcid, uint8_t& hub_type) = 0;
  // Forgets the record in memory only; false when there is none.
  virtual bool DeleteFileRecordByGcid(const std::string& gcid) = 0;

 protected:
  virtual ~CompleteFileStorage() = default;
};
