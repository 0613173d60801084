// CidStoreTransfer: the block of bytes in which the local-resource store and
// the cid-data hub exchange a whole record list.
//
// Plain form, every integer little-endian:
//   check value  2  CRC-16/X-25 of the body (complemented, as stored by CRC)
//   version      2  0x0100 (written, never tested)
//   N            4  body length
//   body         N  record count (4), then per record: file size (8),
//                   GCID (20), hub type (1), CID (20), path length L (4),
//                   path (L, no terminator)
// Bytes after the last record, inside N, are not read. Format 0 is the
// plain form, format 2 the plain form compressed whole as one gzip stream.
//
// The blob comes from the network: UnMarshal trusts no length in it beyond
// the bounds it checks, and builds only records whose bytes are present.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "utility/rc_info.h"
#include "utility/qj_errno.h"

class CidStoreTransfer {
 public:
  // Result codes.
  static constexpr int32_t kErrNoMemory = QJ_ERR_NO_BUFFER_MEMORY;
  static constexpr int32_t kErrParse =
      QJ_ERR_RQ_PACK_PLAIN_ERROR;  // a writer or reader ran out of room
  static constexpr int32_t kErrFormat = QJ_ERR_CID_BLOB_FORMAT;  // unknown format, or too short
  static constexpr int32_t kErrTooLarge = QJ_ERR_CID_BLOB_TOO_LARGE;  // over 16 MiB
  static constexpr int32_t kErrLength = QJ_ERR_CID_BLOB_LENGTH;       // plain blob not 8 + N bytes
  static constexpr int32_t kErrCrc = QJ_ERR_CID_BLOB_CRC;
  static constexpr int32_t kErrInflate = QJ_ERR_CID_BLOB_INFLATE;
  static constexpr int32_t kErrDeflate = QJ_ERR_CID_BLOB_DEFLATE;

  static constexpr uint8_t kFormatPlain = 0;
  static constexpr uint8_t kFormatGzip = 2;

  static constexpr uint32_t kHeaderSize = 8;
  static constexpr uint32_t kRecordFixedSize = 53;
  static constexpr uint32_t kMaxBlobSize = 16777216;  // 16 MiB, header included

  // Packs `records` in the given format into `out` (set only on success).
  // 0 or one of the codes above.
  static int32_t Marshal(uint8_t format, const std::vector<CRcInfo>& records, std::string& out);

  // Unpacks `blob`, appending its records to `records`. 0 or one of the codes
  // above; after a failure the records appended must not be used.
  static int32_t UnMarshal(uint8_t format, const std::string& blob, std::vector<CRcInfo>& records);
};
