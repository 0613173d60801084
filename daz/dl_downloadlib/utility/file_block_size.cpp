#include "utility/file_block_size.h"

#include "utility/slog.h"

namespace {
// The block size has always been logged as the download file's choice
// (its log id and the function's name); log filters and readers of the
// logs look for it there.
SLogId s_logId("DownloadFile");
}  // namespace

uint64_t GetBlockSizeFromFileSize(uint64_t size) {
  uint64_t block = 2097152;
  if (size <= 134217728) {
    block = 262144;
  } else if (size <= 268435456) {
    block = 524288;
  } else if (size <= 536870912) {
    block = 1048576;
  }
  SLOG_INFO(s_logId, "compute_block_size, get blockSize:%llu from filesize %llu .",
            static_cast<unsigned long long>(block), static_cast<unsigned long long>(size));
  return block;
}
